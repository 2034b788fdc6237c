// The station against several simulated cables at once, units swapped in
// turn on each as an operator would: each cable plays a script of units, and
// the test takes a unit away only once the station is done with it.
#include "station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "link_helpers.h"
#include "package_maker.h"
#include "scratch_state_home.h"
#include "simulator.h"
#include "station_events.h"
#include "station_log.h"

namespace kolva {
namespace {

using testing::wait_until;

constexpr int kBlocks = 3;
const FirmwareVersion kPackageVersion{1, 4};
const StationSetting kBrakeSoft{&kSettings[1], 1};
const StationSetting kTimingHigh{&kSettings[2], 2};

struct UnitScript {
  const char* what;
  sim::Options unit;
  UnitResult result;
  bool flashed;
  std::string message;   // a part of the record's message
  bool left_in = false;  // left plugged in after it was done
};

sim::Options unit(std::uint8_t code, sim::VersionPair version, sim::Faults faults = {}) {
  sim::Options o;
  o.device_code = code;
  o.version = version;
  o.version_after_upload = sim::VersionPair{kPackageVersion.major, kPackageVersion.minor};
  // A unit takes the package only whole: here, the recipe's short image.
  o.image_blocks = kBlocks;
  o.faults = std::move(faults);
  return o;
}

// Events as the station told them, for the test's thread to wait on.
class EventLog {
 public:
  void add(const StationEvent& e) {
    std::lock_guard lock(mutex_);
    events_.push_back({e.kind, e.port, e.state});
    if (e.record) records_.push_back(*e.record);
  }
  // The number of units done on `port`.
  int units_done(const std::string& port) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(events_.begin(), events_.end(), [&](const Seen& s) {
      return s.port == port && s.kind == StationEvent::Kind::kUnitDone;
    }));
  }
  // True once the station waits for a new unit on `port` after its n-th unit.
  bool waiting_after(const std::string& port, int n) const {
    std::lock_guard lock(mutex_);
    int done = 0;
    for (const Seen& s : events_) {
      if (s.port != port) continue;
      if (s.kind == StationEvent::Kind::kUnitDone) ++done;
      if (done == n && s.kind == StationEvent::Kind::kStateChanged &&
          s.state == CableState::kWaiting)
        return true;
    }
    return false;
  }
  std::vector<UnitRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  struct Seen {
    StationEvent::Kind kind;
    std::string port;
    CableState state;
  };
  mutable std::mutex mutex_;
  std::vector<Seen> events_;
  std::vector<UnitRecord> records_;
};

struct Cable {
  std::vector<UnitScript> units;
  std::shared_ptr<sim::Simulator> sim;  // made by the run
};

// Plays a cable's script: the next unit goes in once the station has seen
// the one before taken away.
void operate(Cable& cable, const EventLog& events) {
  const std::string port = cable.sim->port();
  for (std::size_t i = 0; i < cable.units.size(); ++i) {
    const int done = static_cast<int>(i) + 1;
    wait_until([&] { return events.units_done(port) >= done; });
    if (cable.sim->hung_up()) return;
    if (cable.units[i].left_in) {
      // Asked after, and never programmed again (checked by the frames).
      const std::size_t checks = cable.sim->commands("S").size();
      wait_until([&] { return cable.sim->commands("S").size() >= checks + 3; });
    }
    if (i + 1 == cable.units.size()) return;
    cable.sim->take_unit();
    wait_until([&] { return events.waiting_after(port, done); });
    cable.sim->put_unit(cable.units[i + 1].unit);
  }
}

std::vector<std::string> unit_commands(const sim::Simulator& sim, int unit,
                                       const std::string& letters) {
  std::vector<std::string> found;
  for (const sim::LogEntry& e : sim.log())
    if (e.unit == unit && letters.find(e.command) != std::string::npos)
      found.push_back(e.command == 'F' ? "F:" + e.outcome : std::string(1, e.command));
  return found;
}

class StationTest : public ::testing::Test {
 protected:
  StationRecipe recipe() const {
    StationRecipe r;
    r.device_code = 'H';
    r.firmware = StationFirmware{kPackageVersion, testing::test_image(kBlocks)};
    r.settings = {kBrakeSoft, kTimingHigh};
    return r;
  }

  // Runs the station until every cable's script is played (or `stop` says so).
  StationSummary run(
      std::vector<Cable>& cables, StationRecipe r,
      std::function<bool()> stop = [] { return false; }) {
    std::vector<std::string> ports;
    for (Cable& c : cables) {
      c.sim = std::make_shared<sim::Simulator>(c.units.front().unit);
      ports.push_back(c.sim->port());
    }
    std::atomic<std::size_t> played{0};
    StationConfig config;
    config.ports = [ports] { return ports; };
    config.stop_requested = [&] { return played == cables.size() || stop(); };
    config.on_event = [this](const StationEvent& e) { events.add(e); };
    Station station(std::move(r), config);
    std::vector<std::thread> operators;
    for (Cable& c : cables)
      operators.emplace_back([&c, &played, this] {
        operate(c, events);
        ++played;
      });
    const StationSummary summary = station.run();
    for (std::thread& t : operators) t.join();
    return summary;
  }

  EventLog events;
};

TEST_F(StationTest, UnitsSwappedOnSeveralCablesAreEachProgrammedOnceAndJudged) {
  const sim::Faults refuses_block_3{.reject_block = {{2, kBlockAttempts}}};
  // S, R64, R65, R66, then two blocks: the cable goes with the third.
  const sim::Faults pulled_in_block_3{.hang_up_after_commands = 6};
  std::vector<Cable> cables = {
      {{{"needs the firmware and the settings", unit('H', {1, 3}), UnitResult::kPassed, true, ""},
        {"of another code", unit('I', {1, 3}), UnitResult::kRefused, false,
         "the unit is Zetlin Kolva 40 (code 73), not Zetlin Kolva 20 (code 72)"},
        {"runs the version already, left in", unit('H', {1, 4}), UnitResult::kPassed, false, "",
         true}}},
      {{{"refuses block 3 ten times", unit('H', {1, 3}, refuses_block_3), UnitResult::kFailed, true,
         "block 3 of pass 1 was refused 10 times in a row"},
        {"without firmware", unit('H', {0, 0}), UnitResult::kPassed, true, ""}}},
      {{{"cable pulled mid-flash", unit('H', {1, 3}, pulled_in_block_3), UnitResult::kFailed, true,
         "the cable went away while sending block 3 of pass 1"}}},
  };
  const StationSummary summary = run(cables, recipe());
  EXPECT_EQ(summary.passed, 3);
  EXPECT_EQ(summary.failed, 2);
  EXPECT_EQ(summary.refused, 1);

  const std::vector<UnitRecord> records = events.records();
  const std::vector<Block> image = testing::test_image(kBlocks);
  for (Cable& cable : cables) {
    std::vector<UnitRecord> mine;
    for (const UnitRecord& r : records)
      if (r.port == cable.sim->port()) mine.push_back(r);
    ASSERT_EQ(mine.size(), cable.units.size()) << cable.units.front().what;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      const UnitScript& script = cable.units[i];
      const UnitRecord& r = mine[i];
      const int number = static_cast<int>(i);
      SCOPED_TRACE(script.what);
      EXPECT_EQ(r.result, script.result) << r.message;
      EXPECT_EQ(r.flashed, script.flashed);
      EXPECT_NE(r.message.find(script.message), std::string::npos) << r.message;
      EXPECT_EQ(r.device_code, script.unit.device_code);
      const auto written = unit_commands(*cable.sim, number, "W");
      const auto blocks = cable.sim->accepted_blocks(number);
      if (script.result == UnitResult::kPassed) {
        // The settings asked for were read back; the image went exactly twice.
        EXPECT_EQ(r.settings[1], kBrakeSoft.value);
        EXPECT_EQ(r.settings[2], kTimingHigh.value);
        EXPECT_EQ(written, (std::vector<std::string>{"W", "W"}));
        EXPECT_EQ(r.firmware_after, kPackageVersion);
        std::vector<Block> twice = script.flashed ? image : std::vector<Block>{};
        if (script.flashed) twice.insert(twice.end(), image.begin(), image.end());
        EXPECT_EQ(blocks.size(), twice.size());
        EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), twice.begin(), twice.end(),
                               [](const auto& a, const Block& b) {
                                 return std::equal(a.begin(), a.end(), b.begin());
                               }));
      } else {
        EXPECT_TRUE(written.empty());  // a unit that failed or was refused gets no settings
      }
    }
  }
  // Refused: identified, and nothing more than presence checks.
  EXPECT_EQ(unit_commands(*cables[0].sim, 1, "RWF"), (std::vector<std::string>{"R", "R", "R"}));
  // Refused ten times at block 3, and given up there.
  std::vector<std::string> refused = {"F:ack", "F:ack"};
  refused.insert(refused.end(), kBlockAttempts, "F:reject");
  EXPECT_EQ(unit_commands(*cables[1].sim, 0, "F"), refused);
  EXPECT_EQ(events.records().size(), 6u);
  // Pulled: the block in flight was the last frame.
  EXPECT_EQ(unit_commands(*cables[2].sim, 0, "F"), (std::vector<std::string>{"F:ack", "F:ack"}));
  EXPECT_TRUE(cables[2].sim->hung_up());
}

TEST_F(StationTest, AStopEndsTheFrameOnTheWireAndRecordsTheUnitAsFailed) {
  sim::Options paced = unit('H', {1, 3});
  paced.paced = true;
  paced.image_blocks = testing::kImageBlocks;
  std::vector<Cable> cables = {{{{"stopped mid-flash", paced, UnitResult::kFailed, true,
                                  "the station was stopped before block"}}}};
  std::atomic<bool> stop{false};
  StationRecipe r = recipe();
  r.firmware->image = testing::test_image();
  // Asked to stop once the first block is acknowledged.
  const StationSummary summary = run(cables, r, [&] {
    if (!stop && !cables[0].sim->accepted_blocks(0).empty()) stop = true;
    return stop.load();
  });
  EXPECT_TRUE(summary.stopped);
  const std::vector<UnitRecord> records = events.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, UnitResult::kFailed);
  EXPECT_NE(records[0].message.find("stopped before block"), std::string::npos);
  for (const sim::LogEntry& e : cables[0].sim->log()) EXPECT_TRUE(e.check_ok);  // whole frames
  EXPECT_LT(cables[0].sim->accepted_blocks(0).size(), 2u * testing::kImageBlocks);
}

TEST_F(StationTest, WithNoCableAnsweringItEndsAtOnce) {
  sim::Simulator silent({.faults = {.no_echo = true}});
  StationConfig config;
  config.ports = [&] { return std::vector<std::string>{silent.port(), "/dev/kolva-no-such-port"}; };
  std::vector<StationEvent::Kind> kinds;
  std::vector<std::optional<OpenFailure>> failures;
  config.on_event = [&](const StationEvent& e) {
    kinds.push_back(e.kind);
    failures.push_back(e.open_failure);
  };
  Station station(recipe(), config);
  const StationSummary summary = station.run();
  EXPECT_TRUE(summary.no_cable);
  EXPECT_EQ(summary.units(), 0);
  EXPECT_EQ(kinds, std::vector<StationEvent::Kind>(2, StationEvent::Kind::kNoCable));
  EXPECT_EQ(std::count(failures.begin(), failures.end(), OpenFailure::kMissing), 1);
}

// A front end that takes no events (its terminal stopped with Ctrl-S, its
// pipe unread) holds up no cable: both units are programmed and recorded
// while it is stuck in its first event, the stop still comes and the work is
// told done; once let go it gets every event in order, with each cable's
// progress while it was stuck merged into one.
TEST_F(StationTest, AStuckFrontEndHoldsUpNoCableAndNoStop) {
  using namespace std::chrono_literals;
  constexpr auto kGenerous = 30s;  // far beyond two units' time here
  sim::Simulator a(unit('H', {1, 3}));
  sim::Simulator b(unit('H', {1, 3}));
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;  // by the test, once both units are recorded
  bool gave_up = false;   // the first event waited out kGenerous
  int recorded = 0;
  int recorded_while_stuck = 0;
  std::vector<StationEvent> delivered;
  StationConfig config;
  config.ports = [&] { return std::vector<std::string>{a.port(), b.port()}; };
  config.on_event = [&](const StationEvent& e) {
    std::unique_lock lock(mutex);
    if (delivered.empty() && !released_cv.wait_for(lock, kGenerous, [&] { return released; }))
      gave_up = true;
    delivered.push_back(e);
  };
  config.record = [&](const UnitRecord&) -> std::optional<std::string> {
    std::lock_guard lock(mutex);
    ++recorded;
    if (!gave_up) ++recorded_while_stuck;
    return std::nullopt;
  };
  config.stop_requested = [&] {
    std::lock_guard lock(mutex);
    return recorded == 2;
  };
  // The work is over while the front end is still stuck: the front end is
  // let go from here, as a process whose output is stuck for good would end.
  bool told_while_stuck = false;
  config.on_work_done = [&](const StationSummary& s) {
    std::lock_guard lock(mutex);
    told_while_stuck = !gave_up && s.passed == 2;
    released = true;
    released_cv.notify_all();
  };
  StationRecipe r = recipe();
  r.settings.clear();
  Station station(r, config);
  const StationSummary summary = station.run();
  EXPECT_EQ(summary.passed, 2);
  EXPECT_TRUE(summary.stopped);
  std::lock_guard lock(mutex);
  EXPECT_EQ(recorded_while_stuck, 2) << "the cables waited for the front end";
  EXPECT_TRUE(told_while_stuck);

  const auto progress = [](const StationEvent& e) {
    return e.kind == StationEvent::Kind::kStateChanged && e.state == CableState::kFlashing &&
           e.block > 0;
  };
  for (const sim::Simulator* cable : {&a, &b}) {
    SCOPED_TRACE(cable->port());
    std::vector<const StationEvent*> mine;
    for (const StationEvent& e : delivered)
      if (e.port == cable->port()) mine.push_back(&e);
    std::vector<int> passes_begun;
    int done = 0;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      const StationEvent& e = *mine[i];
      if (i > 0) {
        EXPECT_FALSE(progress(e) && progress(*mine[i - 1])) << "progress not merged";
      }
      if (e.kind == StationEvent::Kind::kStateChanged && e.state == CableState::kFlashing &&
          e.block == 0)
        passes_begun.push_back(e.pass);
      if (e.kind == StationEvent::Kind::kUnitDone) {
        ++done;
        ASSERT_TRUE(e.record);
        EXPECT_EQ(e.record->port, cable->port());
        EXPECT_EQ(e.record->result, UnitResult::kPassed);
        EXPECT_EQ(passes_begun, (std::vector<int>{0, 1})) << "each pass told once, in order";
      }
    }
    EXPECT_EQ(done, 1);
  }
}

// While the front end is stuck, a port's newest block sent and newest
// "no cable" replace the ones it has not had yet, and nothing else does: each
// port's events keep their order.
TEST(StationEvents, WhatAStuckFrontEndMissesIsMergedPortByPort) {
  using Kind = StationEvent::Kind;
  const auto event = [](const char* port, Kind kind, int block = 0) {
    StationEvent e;
    e.kind = kind;
    e.port = port;
    e.state = CableState::kFlashing;
    e.block = block;
    return e;
  };
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  std::vector<std::pair<std::string, int>> delivered;  // port, block
  {
    StationEvents events([&](const StationEvent& e) {
      std::unique_lock lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      delivered.emplace_back(e.port + (e.kind == Kind::kNoCable       ? " no cable"
                                       : e.kind == Kind::kBlockFailed ? " failed"
                                                                      : ""),
                             e.block);
    });
    events.post(event("A", Kind::kCableTaken));
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return entered; });  // the front end is stuck in it now
    }
    events.post(event("A", Kind::kStateChanged, 1));
    events.post(event("A", Kind::kStateChanged, 2));
    events.post(event("B", Kind::kNoCable, 1));
    events.post(event("B", Kind::kNoCable, 2));
    events.post(event("A", Kind::kBlockFailed, 3));
    events.post(event("A", Kind::kStateChanged, 3));
    events.post(event("A", Kind::kStateChanged, 4));
    events.post(event("B", Kind::kNoCable, 3));
    events.post(event("B", Kind::kCableTaken));
    {
      std::lock_guard lock(mutex);
      released = true;
      changed.notify_all();
    }
  }  // every event handed over
  const std::vector<std::pair<std::string, int>> expected = {
      {"A", 0}, {"A", 2}, {"B no cable", 3}, {"A failed", 3}, {"A", 4}, {"B", 0}};
  EXPECT_EQ(delivered, expected);
}

// The log's time column, in UTC whatever the machine's zone: the first
// second, a leap day's last second, and a time just before a second ends.
TEST(StationLogTime, IsTheUtcSecondInIsoForm) {
  using namespace std::chrono;
  const struct {
    system_clock::time_point time;
    const char* text;
  } cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
      {sys_days{2024y / February / 29} + 23h + 59min + 59s, "2024-02-29T23:59:59Z"},
      {sys_days{2026y / December / 15} + 12h + 34min + 56s + 999ms, "2026-12-15T12:34:56Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_time_text(c.time), c.text);
}

}  // namespace
}  // namespace kolva
