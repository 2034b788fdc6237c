#pragma once
// The names of the settings and of their stored values, as backups, the
// command line and the station's audit log write them: "brake", "lipo",
// "soft", "12.3".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings_table.h"

namespace kolva {

// A setting and one of its stored values.
struct SettingValue {
  const SettingInfo* setting;
  std::uint8_t value;
};

// A voltage stored in tenths of a volt, as every list and report shows it:
// 123 is "12.3", 120 is "12.0".
std::string volts_text(int tenths);

// The setting of this name, or null.
const SettingInfo* find_setting(std::string_view name);
// "cutoff, brake, timing, direction, user-cutoff".
std::string setting_names();

// The item's name for a stored value; nothing when no item has that value.
std::optional<std::string> setting_value_name(const SettingInfo& setting, std::uint8_t value);
// The same, or "no such item (value 7)".
std::string setting_value_text(const SettingInfo& setting, std::uint8_t value);
// The stored value the text names ("lipo" is 2, "12.3" is 123); nothing when
// the text names no item.
std::optional<std::uint8_t> setting_value_of_name(const SettingInfo& setting,
                                                  std::string_view text);
// "nixx, lifepo, lipo or volts", or "5.5 to 18.0 in steps of 0.1".
std::string accepted_values(const SettingInfo& setting);

}  // namespace kolva
