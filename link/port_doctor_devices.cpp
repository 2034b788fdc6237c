// The adapters among the devices Windows lists. Kept apart from the system
// calls that read the list, so that any list can be examined on any system.
#include <cctype>

#include "port_doctor.h"

namespace kolva::doctor_detail {
namespace {

// The four hex digits after `key` in a hardware id.
std::optional<std::uint16_t> hex_after(const std::string& hardware_id, const std::string& key) {
  std::string upper = hardware_id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::size_t at = upper.find(key);
  if (at == std::string::npos || upper.size() < at + key.size() + 4) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at + key.size(); i < at + key.size() + 4; ++i) {
    const char c = upper[i];
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value = value * 16 + static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

void add_listed_devices(Diagnosis& d, std::span<const ListedDevice> devices) {
  for (const ListedDevice& device : devices) {
    // "USB\VID_1A86&PID_7523&REV_0254" gives 1a86 and 7523.
    const auto vendor = hex_after(device.hardware_id, "VID_");
    const auto product = hex_after(device.hardware_id, "PID_");
    if (!vendor || !product) continue;
    const auto chip = usb_serial_chip(*vendor, *product);
    if (!chip) continue;
    d.usb_adapter_present = true;
    // A device that no driver serves has no service to run it; one whose
    // driver failed, or that was disabled, shows a problem code.
    if (device.problem != 0 || !device.has_service) {
      UsbAdapter adapter{.vendor = *vendor, .product = *product, .chip = *chip};
      adapter.problem = device.problem;
      d.adapters_without_port.push_back(std::move(adapter));
    }
  }
}

}  // namespace kolva::doctor_detail
