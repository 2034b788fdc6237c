#pragma once
// `--trace`: every byte sent and received, in hex, on the error stream. Bytes
// that go the same way one after another share a line stamped with the time
// of the first, counted from the start of the run.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <vector>

#include "comport.h"

namespace kolva::cli {

class WireTrace {
 public:
  WireTrace(std::ostream& err, std::chrono::steady_clock::time_point start);
  ~WireTrace();
  WireTrace(const WireTrace&) = delete;
  WireTrace& operator=(const WireTrace&) = delete;

  void on_byte(TraceDirection direction, std::uint8_t b);
  // Prints the bytes held back (the run in progress).
  void flush();

 private:
  std::ostream& err_;
  std::chrono::steady_clock::time_point start_;
  TraceDirection direction_ = TraceDirection::kSent;
  std::chrono::steady_clock::time_point run_start_;
  std::vector<std::uint8_t> run_;
};

}  // namespace kolva::cli
