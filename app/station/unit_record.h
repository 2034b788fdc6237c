#pragma once
// What the station programs onto each unit, what it records of each, and
// what it tells while it works: the values the station, a unit's run and
// the front end's event queue share.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware_upload.h"
#include "firmware_version.h"
#include "settings_table.h"

namespace kolva {

// A package read and checked once: every unit gets exactly these blocks.
struct StationFirmware {
  FirmwareVersion version;
  std::vector<Block> image;
};

struct StationSetting {
  const SettingInfo* setting = nullptr;
  std::uint8_t value = 0;
};

// What every unit gets.
struct StationRecipe {
  std::uint8_t device_code = 0;  // every unit must report it
  std::optional<StationFirmware> firmware;
  std::vector<StationSetting> settings;  // written and read back, in this order
  bool reflash = false;                  // flash even a unit that runs the version
};

enum class UnitResult { kPassed, kFailed, kRefused };

// One unit as the audit log records it.
struct UnitRecord {
  std::chrono::system_clock::time_point time;  // when it was done with
  std::string port;
  std::optional<std::uint8_t> device_code;  // nothing when it was not read
  std::optional<FirmwareVersion> firmware_before;
  std::optional<FirmwareVersion> firmware_after;
  // The values read back at the end, in the order of kSettings; nothing for a
  // setting not read.
  std::array<std::optional<std::uint8_t>, kSettings.size()> settings{};
  bool flashed = false;
  int retries = 0;  // block attempts that failed, as `flash` counts them
  UnitResult result = UnitResult::kFailed;
  std::string message;  // what failed and what to try; empty when passed
  // Set by the station when the result is known: a random UUID, the unit's
  // one id wherever its row goes, and the station's name.
  std::string unit_id;
  std::string station;
};

// Where a cable stands.
enum class CableState {
  kWaiting,      // for a unit to appear
  kIdentifying,  // reading the unit's code and version
  kFlashing,     // pass, block and blocks say where
  kSettings,     // writing and reading back the settings
  kRemoval,      // done with the unit; waiting for it to be taken away
  kIdle,         // a unit is there but the station will take no more
};

struct StationEvent {
  enum class Kind {
    kCableTaken,    // a cable answered on the port; its worker starts
    kNoCable,       // the port opened, or not, but no cable answered (why: open_failure)
    kCableLost,     // the port went away; its worker ended
    kStateChanged,  // state (and pass, block, blocks) below
    kBlockFailed,   // an attempt at a block failed and is tried again (outcome)
    kUnitDone,      // record below; it has been through the record sink
  };
  Kind kind = Kind::kStateChanged;
  std::string port;
  CableState state = CableState::kWaiting;
  int pass = 0;                      // kFlashing, kBlockFailed
  int block = 0;                     // kFlashing: blocks sent in this pass; kBlockFailed: the block
  int blocks = 0;                    // kFlashing, kBlockFailed
  int attempt = 0;                   // kBlockFailed
  Outcome outcome = Outcome::kDone;  // kBlockFailed
  int units = 0;                     // units done on this cable so far
  std::optional<OpenFailure> open_failure;  // kNoCable: the port could not be opened
  int system_error = 0;                     // kNoCable: errno or GetLastError()
  std::optional<UnitRecord> record;         // kUnitDone
};

struct StationSummary {
  int passed = 0;
  int failed = 0;
  int refused = 0;
  bool no_cable = false;                    // no cable answered at the start
  bool stopped = false;                     // stop_requested ended it
  std::optional<std::string> record_error;  // a unit could not be recorded
  int units() const { return passed + failed + refused; }
};

}  // namespace kolva
