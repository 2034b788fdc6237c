#pragma once
// Ends the process when its work is over but its output is stuck for good: a
// pipe nobody reads, or a terminal stopped with Ctrl-S. A write blocked so
// never returns (a signal does not reach the thread that waits in it), and
// exit() would block again flushing it. So once the command has told its
// exit code, with all it keeps on disk, its output gets kOutputGrace to go
// out; after that the process ends with that code, without flushing.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kolva::cli {

inline constexpr std::chrono::milliseconds kOutputGrace{5000};

class ExitWatch {
 public:
  ExitWatch() = default;
  ~ExitWatch();  // stands down
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;

  // The work is over and the process is to end with `code`: the output has
  // kOutputGrace from now. Only the first call counts.
  void work_done(int code);
  // Every output has gone out: the process ends on its own.
  void output_done();

 private:
  std::mutex mutex_;
  std::condition_variable output_went_;
  bool output_done_ = false;
  std::thread watch_;
};

}  // namespace kolva::cli
