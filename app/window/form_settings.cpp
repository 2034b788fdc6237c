// The settings panel: one list per row of the settings table, each the
// device's value of one parameter. A pick is written and read back; the list
// shows what the device reports.
#include "form.h"
#include "settings_transfer.h"
#include "settings_view.h"

namespace kolva {

// A failed read selects nothing: showing the first item would claim a value
// the device does not hold. A value without an item also selects nothing.
void TForm1::select_value(std::size_t row, std::optional<std::uint8_t> value) {
  set_item_index(s_.setting_lists[row],
                 value ? static_cast<int>(*value) - kSettings[row].offset : -1);
}

// A list beside another can be used only while that list shows its item.
void TForm1::enable_lists_beside(std::size_t row) {
  for (std::size_t other = 0; other < kSettingViews.size(); ++other)
    if (kSettingViews[other].beside == kSettings[row].name)
      set_enabled(s_.setting_lists[other],
                  s_.setting_lists[row].item_index == kSettingViews[other].used_while);
}

void TForm1::read_settings() {
  for (std::size_t row = 0; row < kSettings.size(); ++row)
    if (!kSettingViews[row].has_own_line()) set_enabled(s_.setting_lists[row], false);
  const SettingsRead read = kolva::read_settings(com_, all_settings(), ReadFault::kGoOn);
  for (std::size_t row = 0; row < kSettings.size(); ++row)
    select_value(row, read.reads[row].reply.value_or_none());
  for (std::size_t row = 0; row < kSettings.size(); ++row)
    if (kSettingViews[row].has_own_line()) enable_lists_beside(row);
}

// The change handler of every settings list (the design's `combo_cutoffChange`,
// `combo_brakeChange`, ...): the list already shows the user's pick.
void TForm1::setting_changed(std::size_t row) {
  const SettingInfo& setting = kSettings[row];
  const ItemList& list = s_.setting_lists[row];
  const SettingValue picked{&setting, static_cast<std::uint8_t>(list.item_index + setting.offset)};
  const SettingsWriteReport report = kolva::write_settings(com_, std::span(&picked, 1));
  select_value(row, report.writes.front().read_back.value_or_none());
  enable_lists_beside(row);
}

}  // namespace kolva
