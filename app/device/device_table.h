#pragma once
// The devices the tool knows by the code they report in parameter 64.
#include <cstdint>
#include <string>

namespace kolva {

inline constexpr std::uint8_t kCardCode = 'F';  // the programming card
inline const std::string kUnsupportedDevice = "Unsupported Device";

struct DeviceInfo {
  std::uint8_t code;
  const char* description;
  // Blocks of 72 bytes in the device's whole firmware image: an upload sends
  // exactly this many, and the progress bar counts to it.
  std::uint8_t image_blocks;
};

inline constexpr DeviceInfo kDevices[] = {
    {'F', "Kolva Prog Card", 97}, {'G', "Kolva ESC", 97},       {'H', "Zetlin Kolva 20", 97},
    {'I', "Zetlin Kolva 40", 97}, {'J', "Zetlin Kolva 70", 97},
};

// The listed device with this code, or null.
inline const DeviceInfo* find_device(std::uint8_t code) {
  for (const DeviceInfo& d : kDevices)
    if (d.code == code) return &d;
  return nullptr;
}

// The description shown for a device code.
inline std::string device_description(std::uint8_t code) {
  const DeviceInfo* known = find_device(code);
  return known ? known->description : kUnsupportedDevice;
}

// Whether the device holds the settings: not the card, and not a device
// without firmware (version 0.0; the sum is taken wide so only 0.0 counts).
// Those get the firmware panel instead, and the command line refuses their
// settings.
inline bool holds_settings(std::uint8_t code, std::uint8_t major, std::uint8_t minor) {
  return code != kCardCode && static_cast<int>(major) + static_cast<int>(minor) != 0;
}

}  // namespace kolva
