/*
 * Turns a setting's stored byte into the name shown on the terminal or in JSON, and typed text
 * back into that byte. The lookups go to shared setting functions.
 */
#include "setting_text.h"

#include <iomanip>
#include <ostream>

#include "setting_names.h"

namespace kolva::cli {

std::optional<std::uint8_t> parse_value(const SettingInfo& setting, std::string_view text) {
  return setting_value_of_name(setting, text);
}

std::optional<std::string> value_name(const SettingInfo& setting, std::uint8_t value) {
  return setting_value_name(setting, value);
}

std::string value_text(const SettingInfo& setting, std::uint8_t value) {
  return setting_value_text(setting, value);
}

nlohmann::json value_json(const SettingInfo& setting, std::uint8_t value) {
  const auto name = value_name(setting, value);
  return {{"name", name ? nlohmann::json(*name) : nlohmann::json(nullptr)}, {"value", value}};
}

void show_settings(const std::vector<SettingValue>& values, std::ostream& text,
                   nlohmann::json& json) {
  for (const SettingValue& v : values) {
    // setw pads just the item that follows it, so "brake" gets eight spaces and the value none; a
    // name of 13 characters would touch its value.
    text << std::left << std::setw(kLabelWidth) << v.setting->name
         << value_text(*v.setting, v.value) << '\n';
    json[std::string(v.setting->name)] = value_json(*v.setting, v.value);
  }
}

}  // namespace kolva::cli
