#include "station.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "station_events.h"
#include "station_unit.h"
#include "unit_id.h"

namespace kolva {

// What the supervisor and the cables' workers share; `mutex` guards the
// counts. The front end gets the events from `events`' own thread, never
// while a lock that a worker takes is held.
struct Station::Shared {
  Shared(StationRecipe r, StationConfig c)
      : recipe(std::move(r)), config(std::move(c)), events(config.on_event) {}

  // A unit may be begun: the station is not stopping and has units left.
  bool claim_unit() {
    std::lock_guard lock(mutex);
    if (stopping || (config.units && claimed >= *config.units)) return false;
    ++claimed;
    return true;
  }

  // Records the unit and counts it; false when it could not be recorded. The
  // record sink has a lock of its own, so that a slow disk holds up no other
  // cable's count or stop.
  bool finish_unit(UnitRecord& record, StationEvent done) {
    {
      std::lock_guard lock(record_mutex);
      record.time = std::chrono::system_clock::now();
      record.unit_id = new_unit_id();
      record.station = config.station_name;
      if (config.record) {
        if (auto error = config.record(record)) {
          std::lock_guard state(mutex);
          if (!summary.record_error) summary.record_error = std::move(error);
          stopping = true;
          wake.notify_all();
          return false;
        }
      }
    }
    {
      std::lock_guard lock(mutex);
      ++(record.result == UnitResult::kPassed   ? summary.passed
         : record.result == UnitResult::kFailed ? summary.failed
                                                : summary.refused);
      if (config.units && summary.units() >= *config.units) stopping = true;
      wake.notify_all();
    }
    done.record = record;
    events.post(std::move(done));
    return true;
  }

  // Waits `time`, or less when the station stops; false when it stops.
  bool pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, time, [&] { return stopping.load(); });
  }

  const StationRecipe recipe;
  const StationConfig config;
  std::mutex mutex;
  std::mutex record_mutex;  // taken before `mutex`, never after
  std::condition_variable wake;
  std::atomic<bool> stopping{false};
  int claimed = 0;
  StationSummary summary;
  StationEvents events;  // after `config`, whose on_event it calls
};

// One cable: its own port and protocol, on its own thread.
class Station::Cable {
 public:
  enum class Phase { kProbing, kHolding, kEnded };

  Cable(Shared& shared, std::string port)
      : shared_(shared),
        port_(std::move(port)),
        com_([this](const std::string& name, std::uint32_t baud) {
          OpenResult opened = shared_.config.opener(name, baud);
          if (!opened.port) open_failure_ = {opened.failure, opened.system_error};
          return opened;
        }) {
    com_.set_stop_request([this] { return shared_.stopping.load(); });
    thread_ = std::thread([this] { run(); });
  }
  ~Cable() { thread_.join(); }
  Cable(const Cable&) = delete;
  Cable& operator=(const Cable&) = delete;

  const std::string& port() const { return port_; }
  Phase phase() const { return phase_; }

 private:
  void run();
  void tell(StationEvent event) {
    event.port = port_;
    event.units = units_;
    shared_.events.post(std::move(event));
  }
  void state(CableState s) {
    StationEvent e;
    e.state = s;
    tell(e);
  }
  void end(Phase phase) {
    std::lock_guard lock(shared_.mutex);
    phase_ = phase;
    shared_.wake.notify_all();
  }

  Shared& shared_;
  const std::string port_;
  std::optional<std::pair<OpenFailure, int>> open_failure_;
  Comport com_;
  int units_ = 0;
  std::atomic<Phase> phase_{Phase::kProbing};
  std::thread thread_;
};

void Station::Cable::run() {
  if (com_.com_find_cable(std::span(&port_, 1)) == kNoCable) {
    StationEvent e;
    e.kind = StationEvent::Kind::kNoCable;
    if (open_failure_) {
      e.open_failure = open_failure_->first;
      e.system_error = open_failure_->second;
    }
    tell(e);
    end(Phase::kEnded);
    return;
  }
  end(Phase::kHolding);
  StationEvent taken;
  taken.kind = StationEvent::Kind::kCableTaken;
  tell(taken);
  state(CableState::kWaiting);

  bool unit_there = false;  // done with, and not yet taken away
  bool idle = false;        // there, but the station takes no more units
  int silent_checks = 0;
  bool lost = false;
  while (!shared_.stopping) {
    const Outcome presence = com_.com_check_device_checked();
    if (presence == Outcome::kCancelled) break;
    if (presence == Outcome::kPortGone) {
      lost = true;
      break;
    }
    if (presence == Outcome::kNoAnswer) {
      if ((unit_there || idle) && ++silent_checks >= kGoneAfterSilentChecks) {
        unit_there = idle = false;
        state(CableState::kWaiting);
      }
    } else {
      silent_checks = 0;
      if (presence == Outcome::kDone && !unit_there && !idle) {
        if (!shared_.claim_unit()) {
          idle = true;
          state(CableState::kIdle);
        } else {
          UnitRecord record =
              program_unit(com_, shared_.recipe, [this](StationEvent e) { tell(e); });
          record.port = port_;
          ++units_;
          StationEvent done;
          done.kind = StationEvent::Kind::kUnitDone;
          done.port = port_;
          done.units = units_;
          done.state = CableState::kRemoval;
          if (!shared_.finish_unit(record, done)) break;
          unit_there = true;
          continue;  // at once: a cable pulled during the unit is noticed now
        }
      }
    }
    if (!shared_.pause(kPresenceInterval)) break;
  }
  if (lost) {
    StationEvent e;
    e.kind = StationEvent::Kind::kCableLost;
    tell(e);
  }
  com_.com_close();
  end(Phase::kEnded);
}

Station::Station(StationRecipe recipe, StationConfig config)
    : shared_(std::make_unique<Shared>(std::move(recipe), std::move(config))) {}

Station::~Station() = default;

StationSummary Station::run() {
  Shared& s = *shared_;
  std::vector<std::unique_ptr<Cable>> cables;
  // Every listed port that no worker holds gets one; ended workers are let go.
  const auto scan = [&] {
    std::erase_if(cables, [](const auto& c) { return c->phase() == Cable::Phase::kEnded; });
    for (const std::string& port : s.config.ports()) {
      const bool held = std::any_of(cables.begin(), cables.end(),
                                    [&](const auto& c) { return c->port() == port; });
      if (!held) cables.push_back(std::make_unique<Cable>(s, port));
    }
  };
  const auto check_stop = [&] {
    if (!s.stopping && s.config.stop_requested()) {
      std::lock_guard lock(s.mutex);
      s.summary.stopped = true;
      s.stopping = true;
      s.wake.notify_all();
    }
  };

  scan();
  {
    // The first scan decides whether there is any cable at all.
    std::unique_lock lock(s.mutex);
    while (!s.stopping && std::any_of(cables.begin(), cables.end(), [](const auto& c) {
      return c->phase() == Cable::Phase::kProbing;
    })) {
      s.wake.wait_for(lock, kStopPollInterval);
      lock.unlock();
      check_stop();
      lock.lock();
    }
    if (!s.stopping && std::none_of(cables.begin(), cables.end(), [](const auto& c) {
          return c->phase() == Cable::Phase::kHolding;
        })) {
      s.summary.no_cable = true;
      s.stopping = true;
    }
  }

  auto next_scan = std::chrono::steady_clock::now() + kRescanInterval;
  while (!s.stopping) {
    check_stop();
    if (s.stopping) break;
    {
      std::unique_lock lock(s.mutex);
      s.wake.wait_for(lock, kStopPollInterval, [&] { return s.stopping.load(); });
    }
    if (!s.stopping && std::chrono::steady_clock::now() >= next_scan) {
      scan();
      next_scan = std::chrono::steady_clock::now() + kRescanInterval;
    }
  }
  {
    std::lock_guard lock(s.mutex);
    s.wake.notify_all();
  }
  cables.clear();  // joins every worker
  StationSummary summary;
  {
    std::lock_guard lock(s.mutex);
    summary = s.summary;
  }
  if (s.config.on_work_done) s.config.on_work_done(summary);
  s.events.wait_delivered();
  return summary;
}

}  // namespace kolva
