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
#include "unit_record.h"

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

struct StationConfig {
  PortOpener opener = open_serial_port;
  // The ports to watch, asked at the start and at every rescan: the ports
  // given by the user, or every serial port the system lists.
  std::function<std::vector<std::string>()> ports;
  std::optional<int> units;  // stop after this many units in all
  std::string station_name;  // every record's station: the machine's name, unless given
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
