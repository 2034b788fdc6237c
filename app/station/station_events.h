#pragma once
// Hands the station's events to the front end on a thread of its own, in the
// order they came, so that no cable ever waits for the front end: a terminal
// stopped with Ctrl-S or a pipe nobody reads holds up only this thread.
// While the front end is behind, an event of which only the newest counts
// (a block sent, a port found without a cable at each rescan) replaces that
// port's event of the same sort that the front end has not had yet, so that a
// front end stuck for hours costs no more memory than the units it missed.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "unit_record.h"

namespace kolva {

class StationEvents {
 public:
  explicit StationEvents(std::function<void(const StationEvent&)> on_event);
  // Hands over what is left first: it waits for the front end.
  ~StationEvents();
  StationEvents(const StationEvents&) = delete;
  StationEvents& operator=(const StationEvents&) = delete;

  // Never waits for the front end.
  void post(StationEvent event);
  // Until every event posted so far has been handed over.
  void wait_delivered();

 private:
  void deliver();

  const std::function<void(const StationEvent&)> on_event_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<StationEvent> queue_;
  bool handing_over_ = false;  // an event is with the front end
  bool ending_ = false;
  std::thread thread_;  // last: it starts once the rest is set up
};

}  // namespace kolva
