/*
 * Turns a stored byte back into its item's name by taking off the setting's offset and checking
 * the index against the item count.
 */
#include "setting_names.h"

namespace kolva {
namespace {

constexpr int kTenthsPerVolt = 10;

}  // namespace

std::optional<std::string> setting_value_name(const SettingInfo& setting, std::uint8_t value) {
  const int index = static_cast<int>(value) - setting.offset;
  if (index < 0 || index >= setting.items) return std::nullopt;
  // The value itself is printed here, not the index: 123 gives "12.3".
  if (setting.item_names.empty())
    return std::to_string(value / kTenthsPerVolt) + "." + std::to_string(value % kTenthsPerVolt);
  return std::string(setting.item_names[static_cast<std::size_t>(index)]);
}

std::string setting_value_text(const SettingInfo& setting, std::uint8_t value) {
  return setting_value_name(setting, value)
      .value_or("no such item (value " + std::to_string(value) + ")");
}

}  // namespace kolva
