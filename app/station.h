#pragma once
// The production station: programs unit after unit, the same firmware and
// settings for each, on one cable or several at once. Every cable has a
// worker thread of its own with its own port and protocol, so a fault on one
// cable never slows, stops or mixes up another. The station tells what
// happens as events and hands each finished unit to a record sink before that
// cable takes its next unit; it prints nothing, so any front end can drive it,
// and no cable waits for the front end (see station_events.h).
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comport.h"
#include "firmware_upload.h"
#include "firmware_version.h"
#include "settings_table.h"

namespace kolva {

// How often a cable is asked whether a unit is behind it.
inline constexpr std::chrono::milliseconds kPresenceInterval = 250ms;
// A unit counts as gone after this many presence checks in a row went
// unanswered (the cable still echoing).
inline constexpr int kGoneAfterSilentChecks = 2;
// How often the ports are looked at again for cables plugged in meanwhile.
inline constexpr std::chrono::milliseconds kRescanInterval = 2000ms;
// How often the station asks whether it should stop (Ctrl-C, SIGTERM).
inline constexpr std::chrono::milliseconds kStopPollInterval = 50ms;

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

struct StationConfig {
  PortOpener opener = open_serial_port;
  // The ports to watch, asked at the start and at every rescan: the ports
  // given by the user, or every serial port the system lists.
  std::function<std::vector<std::string>()> ports;
  std::optional<int> units;  // stop after this many units in all
  // Asked every kStopPollInterval: true stops the station; every cable ends
  // the frame on the wire first.
  std::function<bool()> stop_requested = [] { return false; };
  // Called one at a time, in the order the events came, from a thread of the
  // station's own, never from a cable's: a front end that is slow or stuck
  // holds up no cable. While it is behind, a port's progress (kFlashing with
  // block > 0) or kNoCable not yet handed over is replaced by a newer one.
  std::function<void(const StationEvent&)> on_event;
  // Records a unit durably before its cable goes on; called one at a time. An
  // error text stops the station.
  std::function<std::optional<std::string>(const UnitRecord&)> record;
  // Called on run()'s thread once every worker has ended and every unit is
  // recorded, before run() waits for on_event to have had every event: a
  // front end whose output is stuck for good can end the process from here.
  std::function<void(const StationSummary&)> on_work_done;
};

class Station {
 public:
  Station(StationRecipe recipe, StationConfig config);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Runs on the calling thread until the units asked for are done, a stop is
  // requested, a unit could not be recorded, or (at the start) no cable
  // answers. Every cable's worker has ended when it returns, and on_event
  // has had every event.
  StationSummary run();

 private:
  struct Shared;
  class Cable;
  std::unique_ptr<Shared> shared_;
};

// "Zetlin Kolva 20 (code 72)".
std::string station_device_name(std::uint8_t code);

}  // namespace kolva
