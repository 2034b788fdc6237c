#pragma once
// The names of a setting's stored values, as backups, the command line and
// the station's audit log write them: "lipo", "soft", "12.3".
#include <cstdint>
#include <optional>
#include <string>

#include "settings_table.h"

namespace kolva {

// The item's name for a stored value; nothing when no item has that value.
std::optional<std::string> setting_value_name(const SettingInfo& setting, std::uint8_t value);
// The same, or "no such item (value 7)".
std::string setting_value_text(const SettingInfo& setting, std::uint8_t value);

}  // namespace kolva
