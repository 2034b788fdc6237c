#pragma once
// The settings as the command line names them: "brake" is "soft", the cutoff
// voltage is "12.3". A value is always the one stored in the device.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setting_names.h"
#include "settings_table.h"

namespace kolva::cli {

// The width of the name column of "brake        soft" and its kin.
inline constexpr int kLabelWidth = 13;

using kolva::accepted_values;
using kolva::find_setting;
using kolva::setting_names;
using kolva::SettingValue;

// The stored value the text names ("lipo" is 2, "12.3" is 123); nothing when
// the text names no item.
std::optional<std::uint8_t> parse_value(const SettingInfo& setting, std::string_view text);

// The item's name for a stored value; nothing when no item has that value.
std::optional<std::string> value_name(const SettingInfo& setting, std::uint8_t value);
// value_name, or "no such item (value 7)" for the terminal.
std::string value_text(const SettingInfo& setting, std::uint8_t value);
// {"name": "lipo", "value": 2}, with a null name when no item has the value.
nlohmann::json value_json(const SettingInfo& setting, std::uint8_t value);

// One aligned line per setting ("brake        soft") and one JSON member each.
void show_settings(const std::vector<SettingValue>& values, std::ostream& text,
                   nlohmann::json& json);

}  // namespace kolva::cli
