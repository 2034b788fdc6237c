#pragma once
// The device's five settings, one row each: the parameter it is stored in,
// the offset between an item's index and the stored value, and the names the
// command line and the backups give the items. The window, the command line
// and the settings files all read this table: a new setting is a new row
// (and, for the window, a row of app/window/settings_view.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "protocol.h"

namespace kolva {

inline constexpr int kCutoffInVolts = 3;      // cutoff item that hands the cutoff to parameter 5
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
};

inline constexpr std::array<std::string_view, 4> kCutoffNames = {"nixx", "lifepo", "lipo", "volts"};
inline constexpr std::array<std::string_view, 3> kBrakeNames = {"off", "soft", "hard"};
inline constexpr std::array<std::string_view, 3> kTimingNames = {"7", "15", "22"};
inline constexpr std::array<std::string_view, 2> kDirectionNames = {"forward", "backward"};

// In the order the window reads them after an identification.
inline constexpr std::array<SettingInfo, 5> kSettings = {{
    {.name = "cutoff", .param = PARAM_CUTOFF, .items = 4, .item_names = kCutoffNames},
    {.name = "brake", .param = PARAM_BRAKE, .items = 3, .item_names = kBrakeNames},
    {.name = "timing", .param = PARAM_TIMING, .items = 3, .item_names = kTimingNames},
    {.name = "direction", .param = PARAM_DIRECTION, .items = 2, .item_names = kDirectionNames},
    {.name = "user-cutoff",
     .param = PARAM_USER_CUTOFF,
     .offset = kUserCutoffOffset,
     .items = kUserCutoffItems},
}};

// The row of the setting named `name`, or kSettings.size().
constexpr std::size_t setting_row(std::string_view name) {
  std::size_t row = 0;
  while (row < kSettings.size() && kSettings[row].name != name) ++row;
  return row;
}

namespace settings_table_checks {

constexpr bool rows_agree() {
  for (std::size_t row = 0; row < kSettings.size(); ++row) {
    const SettingInfo& s = kSettings[row];
    if (s.name.empty() || setting_row(s.name) != row) return false;
    if (s.items <= 0 || s.offset < 0 || s.offset + s.items - 1 > 255) return false;
    if (!s.item_names.empty() && s.item_names.size() != static_cast<std::size_t>(s.items))
      return false;
  }
  return true;
}

}  // namespace settings_table_checks

static_assert(settings_table_checks::rows_agree(),
              "every setting needs a name of its own, its stored values in a byte, and a name "
              "for each item or none");

}  // namespace kolva
