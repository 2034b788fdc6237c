/*
 * Gathers bytes into a run and prints it as hex when the direction changes, on flush() or at
 * destruction; the time is taken at a run's first byte, so a late flush still shows when the run
 * began.
 */
#include "wire_trace.h"

#include <cstdio>

namespace kolva {
namespace {

constexpr std::size_t kBytesPerTraceLine = 24;

}  // namespace

WireTrace::WireTrace(std::ostream& out, std::chrono::steady_clock::time_point start)
    : out_(out), start_(start) {}

WireTrace::~WireTrace() {
  flush();
}

void WireTrace::on_byte(TraceDirection direction, std::uint8_t b) {
  if (!run_.empty() && direction != direction_) flush();
  if (run_.empty()) {
    direction_ = direction;
    run_start_ = std::chrono::steady_clock::now();
  }
  run_.push_back(b);
}

void WireTrace::flush() {
  if (run_.empty()) return;
  const double seconds = std::chrono::duration<double>(run_start_ - start_).count();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%9.4f] %s", seconds,
                direction_ == TraceDirection::kSent ? ">" : "<");
  for (std::size_t i = 0; i < run_.size(); ++i) {
    // A run of 30 bytes prints 24 on the stamped line and 6 below, indented by 13 spaces, the
    // stamp's usual width.
    if (i % kBytesPerTraceLine == 0) out_ << (i == 0 ? stamp : "\n             ");
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", run_[i]);
    out_ << hex;
  }
  out_ << '\n';
  // On the disk at once: a trace is read most when the program ended badly.
  out_.flush();
  run_.clear();
}

}  // namespace kolva
