// The settings panel: five lists, each the device's value of one parameter.
// A pick is written and read back; the list shows what the device reports.
#include "form.h"
#include "settings_table.h"

namespace kolva {

// A failed read selects nothing: showing the first item would claim a value
// the device does not hold. A value without an item also selects nothing.
void TForm1::select_value(ItemList& list, std::optional<std::uint8_t> value, int offset) {
  set_item_index(list, value ? static_cast<int>(*value) - offset : -1);
}

void TForm1::enable_user_cutoff_by_preset() {
  set_enabled(s_.combo_user_cutoff, s_.combo_cutoff.item_index == kCutoffInVolts);
}

void TForm1::read_settings() {
  set_enabled(s_.combo_user_cutoff, false);
  select_value(s_.combo_cutoff, com_.com_read_param_checked(PARAM_CUTOFF).value_or_none(), 0);
  select_value(s_.combo_brake, com_.com_read_param_checked(PARAM_BRAKE).value_or_none(), 0);
  select_value(s_.combo_timing, com_.com_read_param_checked(PARAM_TIMING).value_or_none(), 0);
  select_value(s_.combo_direction, com_.com_read_param_checked(PARAM_DIRECTION).value_or_none(), 0);
  select_value(s_.combo_user_cutoff, com_.com_read_param_checked(PARAM_USER_CUTOFF).value_or_none(),
               kUserCutoffOffset);
  if (s_.combo_cutoff.item_index == kCutoffInVolts) set_enabled(s_.combo_user_cutoff, true);
}

void TForm1::setting_changed(ItemList& list, std::uint8_t param, int offset) {
  com_.com_write_param(param, static_cast<std::uint8_t>(list.item_index + offset));
  select_value(list, com_.com_read_param_checked(param).value_or_none(), offset);
}

void TForm1::combo_cutoffChange() {
  setting_changed(s_.combo_cutoff, PARAM_CUTOFF, 0);
  enable_user_cutoff_by_preset();
}
void TForm1::combo_user_cutoffChange() {
  setting_changed(s_.combo_user_cutoff, PARAM_USER_CUTOFF, kUserCutoffOffset);
}
void TForm1::combo_brakeChange() {
  setting_changed(s_.combo_brake, PARAM_BRAKE, 0);
}
void TForm1::combo_timingChange() {
  setting_changed(s_.combo_timing, PARAM_TIMING, 0);
}
void TForm1::combo_directionChange() {
  setting_changed(s_.combo_direction, PARAM_DIRECTION, 0);
}

}  // namespace kolva
