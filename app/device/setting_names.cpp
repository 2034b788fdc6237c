/*
 * Turns a setting's stored byte into text and back by way of an item index, which is the stored
 * value less the row's offset. A row with item names uses the index to pick one; a row without
 * them treats the stored value as tenths of a volt. Both directions refuse an index outside the
 * row's items.
 */
#include "setting_names.h"

namespace kolva {
namespace {

constexpr int kTenthsPerVolt = 10;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "12", "12.0" or "12.3" in tenths; one decimal at most, nothing else.
std::optional<int> parse_tenths(std::string_view text) {
  const std::size_t dot = text.find('.');
  // Without a dot the count is npos, which takes the whole text.
  const std::string_view whole = text.substr(0, dot);
  const std::string_view tenth = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  // Three digits at most keep the result within 9999, so the sum below cannot overflow.
  if (whole.empty() || whole.size() > 3 || tenth.size() > 1) return std::nullopt;
  if (dot != std::string_view::npos && tenth.empty()) return std::nullopt;
  int value = 0;
  for (char c : whole) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // For "12.3", 12 becomes 120 here and the tenth makes it 123.
  value *= kTenthsPerVolt;
  if (!tenth.empty()) {
    if (!is_digit(tenth[0])) return std::nullopt;
    value += tenth[0] - '0';
  }
  return value;
}

}  // namespace

std::string volts_text(int tenths) {
  return std::to_string(tenths / kTenthsPerVolt) + "." + std::to_string(tenths % kTenthsPerVolt);
}

const SettingInfo* find_setting(std::string_view name) {
  for (const SettingInfo& s : kSettings)
    if (s.name == name) return &s;
  return nullptr;
}

std::string setting_names() {
  std::string names;
  for (const SettingInfo& s : kSettings) names += (names.empty() ? "" : ", ") + std::string(s.name);
  return names;
}

std::optional<std::string> setting_value_name(const SettingInfo& setting, std::uint8_t value) {
  // Computed as int because it can be negative: a stored 40 with offset 55 gives -15, which is
  // refused below.
  const int index = static_cast<int>(value) - setting.offset;
  if (index < 0 || index >= setting.items) return std::nullopt;
  if (setting.item_names.empty()) return volts_text(value);
  return std::string(setting.item_names[static_cast<std::size_t>(index)]);
}

std::string setting_value_text(const SettingInfo& setting, std::uint8_t value) {
  return setting_value_name(setting, value)
      .value_or("no such item (value " + std::to_string(value) + ")");
}

std::optional<std::uint8_t> setting_value_of_name(const SettingInfo& setting,
                                                  std::string_view text) {
  // Stays -1 when nothing matches, and the range check below then refuses it.
  int index = -1;
  if (setting.item_names.empty()) {
    const auto tenths = parse_tenths(text);
    if (tenths) index = *tenths - setting.offset;
  } else {
    for (std::size_t i = 0; i < setting.item_names.size(); ++i)
      if (setting.item_names[i] == text) index = static_cast<int>(i);
  }
  if (index < 0 || index >= setting.items) return std::nullopt;
  // "12.3" gives index 123 - 55 = 68, and adding 55 restores 123. The table's static_assert keeps
  // the sum within a byte.
  return static_cast<std::uint8_t>(index + setting.offset);
}

std::string accepted_values(const SettingInfo& setting) {
  if (setting.item_names.empty())
    return volts_text(setting.offset) + " to " + volts_text(setting.offset + setting.items - 1) +
           " in steps of 0.1";
  std::string text;
  for (std::size_t i = 0; i < setting.item_names.size(); ++i) {
    if (i > 0) text += i + 1 == setting.item_names.size() ? " or " : ", ";
    text += setting.item_names[i];
  }
  return text;
}

}  // namespace kolva
