#pragma once
// The wire trace: every byte sent and received, in hex. Bytes that go the
// same way one after another share a line stamped with the time of the
// first, counted from the start of the run. The command line writes it on
// its error stream (`--trace`), the window into the file KOLVA_TRACE names.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <vector>

#include "comport.h"

namespace kolva {

class WireTrace {
 public:
  WireTrace(std::ostream& out, std::chrono::steady_clock::time_point start);
  ~WireTrace();
  WireTrace(const WireTrace&) = delete;
  WireTrace& operator=(const WireTrace&) = delete;

  void on_byte(TraceDirection direction, std::uint8_t b);
  // Prints the bytes held back (the run in progress).
  void flush();

 private:
  std::ostream& out_;
  std::chrono::steady_clock::time_point start_;
  TraceDirection direction_ = TraceDirection::kSent;
  std::chrono::steady_clock::time_point run_start_;
  std::vector<std::uint8_t> run_;
};

}  // namespace kolva
