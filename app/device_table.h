#pragma once
// The devices the tool knows by the code they report in parameter 64.
#include <cstdint>
#include <string>

namespace kolva {

inline constexpr std::uint8_t kCardCode = 'F';  // the programming card
inline constexpr std::uint8_t kImageBlocks = 97;
inline const std::string kUnsupportedDevice = "Unsupported Device";

struct DeviceInfo {
  std::uint8_t code;
  const char* description;
};

inline constexpr DeviceInfo kDevices[] = {
    {'F', "Kolva Prog Card"}, {'G', "Kolva ESC"},       {'H', "Zetlin Kolva 20"},
    {'I', "Zetlin Kolva 40"}, {'J', "Zetlin Kolva 70"},
};

// The listed device with this code, or null.
inline const DeviceInfo* find_device(std::uint8_t code) {
  for (const DeviceInfo& d : kDevices)
    if (d.code == code) return &d;
  return nullptr;
}

// The firmware panel instead of the settings: the card, and any device without
// firmware (version 0.0; the sum is taken wide so only 0.0 counts).
inline bool needs_firmware_panel(std::uint8_t code, std::uint8_t major, std::uint8_t minor) {
  return code == kCardCode || static_cast<int>(major) + static_cast<int>(minor) == 0;
}

}  // namespace kolva
