#pragma once
// The device's five settings, one row each: the parameter it is stored in,
// the offset between a list's item index and the stored value, the names the
// command line and the backups give the items, and how the window shows it
// (the settings panel's list and its caption). The window, the command line
// and the settings files all read this table: a new setting is a new row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "protocol.h"
#include "texts.h"

namespace kolva {

inline constexpr int kCutoffInVolts = 3;      // preset item that hands the cutoff to parameter 5
inline constexpr int kUserCutoffOffset = 55;  // item 0 is 5.5 V: values are tenths of a volt
inline constexpr int kUserCutoffItems = 126;  // 5.5 V to 18.0 V

struct SettingInfo {
  std::string_view name;  // on the command line and in backups
  DeviceParam param;
  int offset = 0;  // stored value = item index + offset
  int items = 0;
  // One name per item; empty for the cutoff voltage, whose items are the
  // voltages themselves ("5.5" to "18.0").
  std::span<const std::string_view> item_names;

  // The window. Each setting is a drop-down list on the settings panel named
  // `list`, showing the texts (app/texts.h) whose keys are `item_captions`
  // (empty: the voltages, "5.5" to "18.0").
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

inline constexpr std::array<std::string_view, 4> kCutoffNames = {"nixx", "lifepo", "lipo", "volts"};
inline constexpr std::array<std::string_view, 3> kBrakeNames = {"off", "soft", "hard"};
inline constexpr std::array<std::string_view, 3> kTimingNames = {"7", "15", "22"};
inline constexpr std::array<std::string_view, 2> kDirectionNames = {"forward", "backward"};

// The keys of the items' texts in app/texts.h.
inline constexpr std::array<std::string_view, 4> kCutoffCaptions = {"cutoff_nixx", "cutoff_lifepo",
                                                                    "cutoff_lipo", "cutoff_volts"};
inline constexpr std::array<std::string_view, 3> kBrakeCaptions = {"brake_off", "brake_soft",
                                                                   "brake_hard"};
inline constexpr std::array<std::string_view, 3> kTimingCaptions = {"timing_7", "timing_15",
                                                                    "timing_22"};
inline constexpr std::array<std::string_view, 2> kDirectionCaptions = {"direction_forward",
                                                                       "direction_backward"};

// In the order the window reads them after an identification, which is also
// the order of the panel's lists for the keyboard.
inline constexpr std::array<SettingInfo, 5> kSettings = {{
    {.name = "cutoff",
     .param = PARAM_CUTOFF,
     .items = 4,
     .item_names = kCutoffNames,
     .list = "combo_cutoff",
     .item_captions = kCutoffCaptions,
     .caption_label = "cutoff_caption",
     .caption_width = 50},
    {.name = "brake",
     .param = PARAM_BRAKE,
     .items = 3,
     .item_names = kBrakeNames,
     .list = "combo_brake",
     .item_captions = kBrakeCaptions,
     .caption_label = "brake_caption",
     .caption_width = 46},
    {.name = "timing",
     .param = PARAM_TIMING,
     .items = 3,
     .item_names = kTimingNames,
     .list = "combo_timing",
     .item_captions = kTimingCaptions,
     .caption_label = "timing_caption",
     .caption_width = 52},
    {.name = "direction",
     .param = PARAM_DIRECTION,
     .items = 2,
     .item_names = kDirectionNames,
     .list = "combo_direction",
     .item_captions = kDirectionCaptions,
     .caption_label = "direction_caption",
     .caption_width = 61},
    {.name = "user-cutoff",
     .param = PARAM_USER_CUTOFF,
     .offset = kUserCutoffOffset,
     .items = kUserCutoffItems,
     .list = "combo_user_cutoff",
     .beside = "cutoff",
     .used_while = kCutoffInVolts},
}};

// The settings panel has room for this many lines (the designed window does
// not grow); a setting past them needs a new page of the panel, not a row.
inline constexpr std::size_t kSettingsPanelLines = 4;

// The row of the setting named `name`, or kSettings.size().
constexpr std::size_t setting_row(std::string_view name) {
  std::size_t row = 0;
  while (row < kSettings.size() && kSettings[row].name != name) ++row;
  return row;
}

namespace settings_table_checks {

constexpr bool rows_agree() {
  std::size_t lines = 0;
  for (const SettingInfo& s : kSettings) {
    if (s.items <= 0 || s.offset < 0 || s.offset + s.items - 1 > 255) return false;
    if (!s.item_names.empty() && s.item_names.size() != static_cast<std::size_t>(s.items))
      return false;
    if (s.item_names.size() != s.item_captions.size()) return false;
    for (std::string_view key : s.item_captions)
      if (find_text(key) == kTexts.size()) return false;
    if (s.list.empty()) return false;
    if (s.has_own_line()) {
      if (s.caption_label.empty() || s.caption_width <= 0) return false;
      if (find_text(s.caption_label) == kTexts.size()) return false;
      ++lines;
      continue;
    }
    // Beside a setting with a line of its own, gated by one of its items.
    const std::size_t host = setting_row(s.beside);
    if (host == kSettings.size() || !kSettings[host].has_own_line()) return false;
    if (s.used_while < 0 || s.used_while >= kSettings[host].items) return false;
    if (!s.caption_label.empty()) return false;
  }
  return lines <= kSettingsPanelLines;
}

constexpr bool one_beside_per_line() {
  for (std::size_t a = 0; a < kSettings.size(); ++a)
    for (std::size_t b = a + 1; b < kSettings.size(); ++b)
      if (!kSettings[a].has_own_line() && kSettings[a].beside == kSettings[b].beside) return false;
  return true;
}

}  // namespace settings_table_checks

static_assert(settings_table_checks::rows_agree(),
              "every setting needs a list, items named alike for the window and the command "
              "line, and a caption or a list beside one; the settings panel holds four lines");
static_assert(settings_table_checks::one_beside_per_line(),
              "a line of the settings panel has room for one list beside its own");

}  // namespace kolva
