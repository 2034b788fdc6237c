#pragma once
// The device's five settings: the parameter each is stored in, the offset
// between a list's item index and the stored value, and the names the command
// line gives the items. The window and the command line read the same table.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "protocol.h"

namespace kolva {

inline constexpr int kCutoffInVolts = 3;      // preset item that hands the cutoff to parameter 5
inline constexpr int kUserCutoffOffset = 55;  // item 0 is 5.5 V: values are tenths of a volt
inline constexpr int kUserCutoffItems = 126;  // 5.5 V to 18.0 V

struct SettingInfo {
  std::string_view name;  // on the command line and in backups
  DeviceParam param;
  int offset;  // stored value = item index + offset
  int items;
  // One name per item; empty for the cutoff voltage, whose items are the
  // voltages themselves ("5.5" to "18.0").
  std::span<const std::string_view> item_names;
};

inline constexpr std::array<std::string_view, 4> kCutoffNames = {"nixx", "lifepo", "lipo", "volts"};
inline constexpr std::array<std::string_view, 3> kBrakeNames = {"off", "soft", "hard"};
inline constexpr std::array<std::string_view, 3> kTimingNames = {"7", "15", "22"};
inline constexpr std::array<std::string_view, 2> kDirectionNames = {"forward", "backward"};

// In the order the window reads them.
inline constexpr std::array<SettingInfo, 5> kSettings = {{
    {"cutoff", PARAM_CUTOFF, 0, 4, kCutoffNames},
    {"brake", PARAM_BRAKE, 0, 3, kBrakeNames},
    {"timing", PARAM_TIMING, 0, 3, kTimingNames},
    {"direction", PARAM_DIRECTION, 0, 2, kDirectionNames},
    {"user-cutoff", PARAM_USER_CUTOFF, kUserCutoffOffset, kUserCutoffItems, {}},
}};

}  // namespace kolva
