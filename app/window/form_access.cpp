/*
 * Works out, from the window's state and the settings table, the keyboard order of the lists and
 * the names spoken for controls; each function reads the state without changing it.
 */
#include "form_access.h"

#include <algorithm>

#include "settings_view.h"

namespace kolva {

std::vector<const ItemList*> keyboard_order(const FormState& state) {
  std::vector<const ItemList*> lists = state.combos();
  // Tops must be equal to count as one line: (top 40, left 200), (40, 10), (70, 5) come out as
  // (40, 10), (40, 200), (70, 5).
  std::stable_sort(lists.begin(), lists.end(), [](const ItemList* a, const ItemList* b) {
    const Geometry &x = a->geometry, &y = b->geometry;
    return x.top != y.top ? x.top < y.top : x.left < y.left;
  });
  return lists;
}

std::vector<CaptionFor> captions_naming(const FormState& state) {
  std::vector<CaptionFor> named;
  for (const SettingView& view : kSettingViews) {
    // A list without its own line borrows the caption of the row it stands beside, one step only.
    const SettingView& line = view.has_own_line() ? view : kSettingViews[setting_row(view.beside)];
    named.push_back({line.caption_label, view.list});
  }
  named.push_back({state.fw_capt_device.name, state.fw_device_descript.name});
  named.push_back({state.fw_capt_cur.name, state.fw_lbl_cur_ver.name});
  named.push_back({state.fw_capt_av_ver.name, state.fw_lst_av_vers.name});
  return named;
}

std::optional<std::string> accessible_name(const FormState& state, std::string_view control) {
  // The three lamps lie on one spot; the one shown tells the state.
  if (control == state.led_red.name) return text("lamp_red", state.language);
  if (control == state.led_yellow.name) return text("lamp_yellow", state.language);
  if (control == state.led_green.name) return text("lamp_green", state.language);
  if (control == state.ProgressBar.name) return text("progress_name", state.language);
  return std::nullopt;
}

}  // namespace kolva
