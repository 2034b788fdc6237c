#pragma once
// The commands a simulated device logs for what the user did, named once, so
// that a test reads "identified, read the settings, wrote the brake" rather
// than spelling frames.
#include <initializer_list>
#include <string>
#include <vector>

namespace kolva::testing {

using Commands = std::vector<std::string>;

// The device asked who it is: presence, code, firmware version.
inline const Commands kIdentify = {"S", "R64", "R65", "R66"};
// Every setting read, in the settings' order.
inline const Commands kReadSettings = {"R1", "R2", "R3", "R4", "R5"};
// The firmware version read again (after an upload).
inline const Commands kReadVersion = {"R65", "R66"};

// One setting written and read back.
inline Commands write_setting(int id, int value) {
  return {"W" + std::to_string(id) + "=" + std::to_string(value), "R" + std::to_string(id)};
}

// The parts one after another.
inline Commands in_order(std::initializer_list<Commands> parts) {
  Commands all;
  for (const Commands& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What follows a finished upload: the new version, then every setting.
inline const Commands kAfterUpload = in_order({kReadVersion, kReadSettings});

}  // namespace kolva::testing
