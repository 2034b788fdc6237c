/*
 * Passes events from the posting threads to on_event_ through one queue, guarded by mutex_. post
 * fills the queue, or overwrites a waiting event; deliver, on thread_, empties it from the front.
 * changed_ serves both deliver and wait_delivered, so it is signalled with notify_all.
 */
#include "station_events.h"

#include <algorithm>

namespace kolva {

namespace {

// The sorts of event of which only a port's newest counts.
enum class Newest { kEvery, kBlockSent, kNoCable };

Newest sort_of(const StationEvent& event) {
  if (event.kind == StationEvent::Kind::kNoCable) return Newest::kNoCable;
  if (event.kind == StationEvent::Kind::kStateChanged && event.state == CableState::kFlashing &&
      event.block > 0)
    return Newest::kBlockSent;
  return Newest::kEvery;
}

}  // namespace

StationEvents::StationEvents(std::function<void(const StationEvent&)> on_event)
    : on_event_(std::move(on_event)), thread_([this] { deliver(); }) {}

StationEvents::~StationEvents() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void StationEvents::post(StationEvent event) {
  std::lock_guard lock(mutex_);
  const Newest sort = sort_of(event);
  if (sort != Newest::kEvery) {
    // Only the port's newest waiting event may be replaced, so that the
    // port's events keep their order.
    const auto newest = std::find_if(queue_.rbegin(), queue_.rend(),
                                     [&](const StationEvent& e) { return e.port == event.port; });
    // With block 3 of a port waiting last, block 4 takes its place; if that port's kUnitDone came
    // in between, block 4 is queued behind it.
    if (newest != queue_.rend() && sort_of(*newest) == sort) {
      *newest = std::move(event);
      // No signal is needed, as the queue was not empty before either.
      return;
    }
  }
  queue_.push_back(std::move(event));
  changed_.notify_all();
}

void StationEvents::wait_delivered() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: deliver takes the event off before on_event_ has had it.
  changed_.wait(lock, [&] { return queue_.empty() && !handing_over_; });
}

void StationEvents::deliver() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || ending_; });
    if (queue_.empty()) return;  // ending, with everything handed over
    const StationEvent event = std::move(queue_.front());
    queue_.pop_front();
    handing_over_ = true;
    // Held during the call, the lock would make post wait for the front end.
    lock.unlock();
    if (on_event_) on_event_(event);
    lock.lock();
    handing_over_ = false;
    changed_.notify_all();
  }
}

}  // namespace kolva
