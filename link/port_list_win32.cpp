// Serial port names on Windows: the COM devices the system lists, and the COM
// numbers the cable search tries.
#include <windows.h>
// windows.h first: SetupAPI's header needs its types.
#include <setupapi.h>

#include <map>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "port_list.h"
#include "utf16.h"

namespace kolva {
namespace {

inline constexpr int kHighestComPort = 100;
// The DOS device list rarely passes a few kilobytes; it is asked again with
// more room while it does not fit, up to this.
inline constexpr DWORD kMaxDeviceListBytes = 1 << 20;

const std::string kDevicePrefix = "\\\\.\\";

// "COM12" gives 12; anything else nothing.
std::optional<int> com_number(std::string_view device) {
  if (device.size() < 4 || device.size() > 6) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(device[i])) != "COM"[i]) return std::nullopt;
  int n = 0;
  for (char c : device.substr(3)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1) return std::nullopt;
  return n;
}

// Every DOS device name the system knows, as one list of NUL-ended names.
std::vector<std::string> dos_devices() {
  std::string buffer(16 * 1024, '\0');
  for (;;) {
    const DWORD length = QueryDosDeviceA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length != 0) {
      buffer.resize(length);
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= kMaxDeviceListBytes)
      return {};
    buffer.resize(buffer.size() * 2);
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < buffer.size();) {
    const std::size_t end = buffer.find('\0', at);
    if (end == std::string::npos || end == at) break;
    names.push_back(buffer.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// What the device name stands for, e.g. "\Device\Serial0" or "\Device\USBSER000".
std::string target_of(const std::string& device) {
  char target[MAX_PATH] = {};
  if (QueryDosDeviceA(device.c_str(), target, sizeof target) == 0) return {};
  return target;
}

// The Ports class of the device list, {4d36e978-e325-11ce-bfc1-08002be10318}.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// The device list's friendly names ("USB-SERIAL CH340 (COM3)") by COM number;
// the number is the one the name ends with.
std::map<int, std::string> friendly_names() {
  std::map<int, std::string> names;
  const HDEVINFO devices = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
    wchar_t buffer[256] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2,
                                           nullptr))
      continue;
    const std::string name = utf8_of(buffer);
    const std::size_t open = name.rfind("(COM");
    if (open == std::string::npos || name.back() != ')') continue;
    if (const auto n = com_number(name.substr(open + 1, name.size() - open - 2))) {
      std::string text = name.substr(0, open);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      names[*n] = text;
    }
  }
  SetupDiDestroyDeviceInfoList(devices);
  return names;
}

}  // namespace

// Read from the system's device names: no port is opened, so listing never
// disturbs a port another program is using.
std::vector<PortInfo> list_serial_ports() {
  std::vector<std::pair<int, PortInfo>> found;
  const std::map<int, std::string> friendly = friendly_names();
  for (const std::string& device : dos_devices()) {
    const auto n = com_number(device);
    if (!n) continue;
    // The adapter's own name where the device list has one, else the system's device.
    const auto name = friendly.find(*n);
    found.push_back({*n,
                     {kDevicePrefix + "COM" + std::to_string(*n),
                      name != friendly.end() ? name->second : target_of(device)}});
  }
  // Highest number first, as the cable search goes.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              found.end());
  std::vector<PortInfo> ports;
  for (auto& [n, info] : found) ports.push_back(std::move(info));
  return ports;
}

std::vector<std::string> cable_candidates() {
  std::vector<std::string> names;
  for (int n = kHighestComPort; n >= 1; --n)
    names.push_back(kDevicePrefix + "COM" + std::to_string(n));
  return names;
}

// A COM number is the port's lasting name: Windows keeps it for the adapter.
std::string stable_port_name(const std::string&, const std::filesystem::path&) {
  return {};
}

}  // namespace kolva
