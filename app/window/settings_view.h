#pragma once
// How the window shows each of the device's settings (app/device/settings_table.h):
// the settings panel's list, its items' texts, and where it stands. One row
// per setting, in the settings table's order; the device's table knows
// nothing of the window.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "settings_table.h"
#include "texts.h"

namespace kolva {

struct SettingView {
  std::string_view setting;  // the setting's name in kSettings
  // A drop-down list on the settings panel named `list`, showing the texts
  // (app/texts/texts.h) whose keys are `item_captions` (empty: the values
  // themselves, as setting_value_text words them).
  std::string_view list;
  std::span<const std::string_view> item_captions;
  // A setting on a line of its own has its caption on the left of the line:
  // the label `caption_label`, `caption_width` wide, reading the text of the
  // same key.
  std::string_view caption_label;
  int caption_width = 0;
  // Otherwise its list stands beside the list of the setting named `beside`,
  // on that setting's line, and can be used only while that list shows the
  // item `used_while`.
  std::string_view beside;
  int used_while = -1;

  constexpr bool has_own_line() const { return beside.empty(); }
};

// The keys of the items' texts in app/texts/texts.h.
inline constexpr std::array<std::string_view, 4> kCutoffCaptions = {"cutoff_nixx", "cutoff_lifepo",
                                                                    "cutoff_lipo", "cutoff_volts"};
inline constexpr std::array<std::string_view, 3> kBrakeCaptions = {"brake_off", "brake_soft",
                                                                   "brake_hard"};
inline constexpr std::array<std::string_view, 3> kTimingCaptions = {"timing_7", "timing_15",
                                                                    "timing_22"};
inline constexpr std::array<std::string_view, 2> kDirectionCaptions = {"direction_forward",
                                                                       "direction_backward"};

// Row for row the settings of kSettings, which is also the order of the
// panel's lists for the keyboard.
inline constexpr std::array<SettingView, kSettings.size()> kSettingViews = {{
    {.setting = "cutoff",
     .list = "combo_cutoff",
     .item_captions = kCutoffCaptions,
     .caption_label = "cutoff_caption",
     .caption_width = 50},
    {.setting = "brake",
     .list = "combo_brake",
     .item_captions = kBrakeCaptions,
     .caption_label = "brake_caption",
     .caption_width = 46},
    {.setting = "timing",
     .list = "combo_timing",
     .item_captions = kTimingCaptions,
     .caption_label = "timing_caption",
     .caption_width = 52},
    {.setting = "direction",
     .list = "combo_direction",
     .item_captions = kDirectionCaptions,
     .caption_label = "direction_caption",
     .caption_width = 61},
    {.setting = "user-cutoff",
     .list = "combo_user_cutoff",
     .beside = "cutoff",
     .used_while = kCutoffInVolts},
}};

// The settings panel has room for this many lines (the designed window does
// not grow); a setting past them needs a new page of the panel, not a row.
inline constexpr std::size_t kSettingsPanelLines = 4;

// The row of the setting whose list is named `list`, or kSettings.size().
constexpr std::size_t setting_row_of_list(std::string_view list) {
  std::size_t row = 0;
  while (row < kSettingViews.size() && kSettingViews[row].list != list) ++row;
  return row;
}

// What the window calls the setting of `row` in its boxes: its line's
// caption, or for a list beside another the text that names it there.
inline std::string setting_title(std::size_t row, Language language) {
  const SettingView& view = kSettingViews[row];
  return view.has_own_line() ? text_of_key(view.caption_label, language)
                             : text("file_user_cutoff", language);
}

namespace settings_view_checks {

constexpr bool rows_agree() {
  std::size_t lines = 0;
  for (std::size_t row = 0; row < kSettings.size(); ++row) {
    const SettingInfo& setting = kSettings[row];
    const SettingView& v = kSettingViews[row];
    if (v.setting != setting.name || v.list.empty()) return false;
    if (v.item_captions.size() != setting.item_names.size()) return false;
    for (std::string_view key : v.item_captions)
      if (find_text(key) == kTexts.size()) return false;
    if (v.has_own_line()) {
      if (v.caption_label.empty() || v.caption_width <= 0) return false;
      if (find_text(v.caption_label) == kTexts.size()) return false;
      ++lines;
      continue;
    }
    // Beside a setting with a line of its own, gated by one of its items.
    const std::size_t host = setting_row(v.beside);
    if (host == kSettings.size() || !kSettingViews[host].has_own_line()) return false;
    if (v.used_while < 0 || v.used_while >= kSettings[host].items) return false;
    if (!v.caption_label.empty()) return false;
  }
  return lines <= kSettingsPanelLines;
}

constexpr bool one_beside_per_line() {
  for (std::size_t a = 0; a < kSettingViews.size(); ++a)
    for (std::size_t b = a + 1; b < kSettingViews.size(); ++b)
      if (!kSettingViews[a].has_own_line() && kSettingViews[a].beside == kSettingViews[b].beside)
        return false;
  return true;
}

}  // namespace settings_view_checks

static_assert(settings_view_checks::rows_agree(),
              "every setting needs a list, as many item captions as the setting has item "
              "names, and a caption or a list beside one; the settings panel holds four lines");
static_assert(settings_view_checks::one_beside_per_line(),
              "a line of the settings panel has room for one list beside its own");

}  // namespace kolva
