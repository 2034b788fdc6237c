// Serial ports as Linux (sysfs) and macOS (/dev/cu.*) list them.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <tuple>

#include "first_line.h"
#include "port_list.h"

namespace kolva {
namespace fs = std::filesystem;
namespace {

// Trailing decimal number of a device name ("ttyUSB12" gives 12).
long trailing_number(const std::string& name) {
  std::size_t i = name.size();
  while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
  if (i == name.size()) return -1;
  // A number too long for a long only sorts: it is held at the largest one.
  constexpr long kLargest = std::numeric_limits<long>::max();
  long number = 0;
  for (; i < name.size(); ++i) {
    const int digit = name[i] - '0';
    number = number > (kLargest - digit) / 10 ? kLargest : number * 10 + digit;
  }
  return number;
}

// USB adapters first (the cable is one), then other ports; highest number first.
int kind_rank(const std::string& name) {
  if (name.find("USB") != std::string::npos || name.find("usbserial") != std::string::npos)
    return 0;
  if (name.find("ACM") != std::string::npos || name.find("usbmodem") != std::string::npos) return 1;
  return 2;
}

void sort_for_search(std::vector<PortInfo>& ports) {
  std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
    return std::make_tuple(kind_rank(a.name), -trailing_number(a.name), a.name) <
           std::make_tuple(kind_rank(b.name), -trailing_number(b.name), b.name);
  });
}

#ifdef __APPLE__
std::vector<PortInfo> system_ports() {
  std::vector<PortInfo> ports;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("cu.", 0) == 0) ports.push_back({entry.path().string(), ""});
  }
  return ports;
}
#else
// The USB product name, found on the USB device a few levels above the tty.
std::string usb_description(const fs::path& device_link) {
  std::error_code ec;
  fs::path dir = fs::canonical(device_link, ec);
  if (ec) return {};
  for (int level = 0; level < 4 && !dir.empty(); ++level, dir = dir.parent_path()) {
    if (fs::exists(dir / "product", ec)) {
      const std::string maker = read_first_line(dir / "manufacturer");
      const std::string product = read_first_line(dir / "product");
      return maker.empty() ? product : maker + " " + product;
    }
  }
  return {};
}

std::vector<PortInfo> system_ports() {
  std::vector<PortInfo> ports;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
    const fs::path device = entry.path() / "device";
    if (!fs::exists(device, ec)) continue;  // virtual terminals have no device
    const std::string name = entry.path().filename().string();
    // Legacy UART slots are listed whether or not hardware is there; type 0 is none.
    if (read_first_line(entry.path() / "type") == "0") continue;
    ports.push_back({"/dev/" + name, usb_description(device)});
  }
  return ports;
}
#endif

}  // namespace

std::vector<PortInfo> list_serial_ports() {
  auto ports = system_ports();
  sort_for_search(ports);
  return ports;
}

std::vector<std::string> cable_candidates() {
  std::vector<std::string> names;
  for (const PortInfo& port : list_serial_ports()) names.push_back(port.name);
  return names;
}

std::string stable_port_name(const std::string& port, const fs::path& root) {
  const auto in_root = [&](const std::string& path) {
    return root / fs::path(path).relative_path();
  };
  std::error_code ec;
  const fs::path device = fs::canonical(in_root(port), ec);
  if (ec) return {};
  const std::string links = "/dev/serial/by-id";
  std::vector<std::string> names;
  for (fs::directory_iterator it(in_root(links), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_error;
    if (fs::canonical(it->path(), link_error) == device && !link_error)
      names.push_back(links + "/" + it->path().filename().string());
  }
  // The same adapter may have several links (one per interface): the first by name.
  std::sort(names.begin(), names.end());
  return names.empty() ? std::string() : names.front();
}

}  // namespace kolva
