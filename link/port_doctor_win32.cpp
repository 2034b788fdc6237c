// What Windows shows about the ports: its device list tells the USB serial
// adapters that are plugged in and those that no driver serves. Windows does
// not say which program holds a port, so a port in use stays "another program".
#include <windows.h>
// windows.h first: SetupAPI's header needs its types.
#include <setupapi.h>

#include <cwctype>
#include <string>

#include "port_doctor.h"

namespace kolva::doctor_detail {
namespace {

// "USB\VID_1A86&PID_7523&REV_0254" gives 1a86 and 7523.
std::optional<std::pair<std::uint16_t, std::uint16_t>> usb_ids(const std::wstring& hardware_id) {
  const auto hex_after = [&](const wchar_t* key) -> std::optional<std::uint16_t> {
    const std::size_t at = hardware_id.find(key);
    if (at == std::wstring::npos) return std::nullopt;
    const std::size_t start = at + std::wcslen(key);
    if (hardware_id.size() < start + 4) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = start; i < start + 4; ++i) {
      const wchar_t c = static_cast<wchar_t>(std::towlower(hardware_id[i]));
      if (c >= L'0' && c <= L'9') {
        value = value * 16 + static_cast<unsigned>(c - L'0');
      } else if (c >= L'a' && c <= L'f') {
        value = value * 16 + static_cast<unsigned>(c - L'a' + 10);
      } else {
        return std::nullopt;
      }
    }
    return static_cast<std::uint16_t>(value);
  };
  const auto vendor = hex_after(L"VID_");
  const auto product = hex_after(L"PID_");
  if (!vendor || !product) return std::nullopt;
  return std::make_pair(*vendor, *product);
}

std::wstring property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD which) {
  wchar_t buffer[512] = {};
  if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, which, nullptr,
                                         reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2,
                                         nullptr))
    return {};
  return buffer;
}

}  // namespace

void inspect_system(Diagnosis& d, const SystemView&) {
  const HDEVINFO devices =
      SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
    const auto ids = usb_ids(property(devices, device, SPDRP_HARDWAREID));
    if (!ids) continue;
    const auto chip = usb_serial_chip(ids->first, ids->second);
    if (!chip) continue;
    d.usb_adapter_present = true;
    // A device that no driver serves has no service to run it.
    if (property(devices, device, SPDRP_SERVICE).empty())
      d.adapters_without_port.push_back({ids->first, ids->second, *chip, {}});
  }
  SetupDiDestroyDeviceInfoList(devices);
}

}  // namespace kolva::doctor_detail
