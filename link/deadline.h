#pragma once
// One monotonic deadline, used by every bounded wait of the link.
#include <chrono>

namespace kolva {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(Clock::duration limit) : end_(Clock::now() + limit) {}

  bool expired() const { return Clock::now() >= end_; }

  // Whole milliseconds left, rounded up so that a wait never ends early.
  int remaining_ms() const {
    auto left = end_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }

 private:
  Clock::time_point end_;
};

}  // namespace kolva
