/*
 * Runs at most one timer thread, started by the first work_done() and woken early by
 * output_done(), which the destructor calls before joining so that it doesn't sit out the full
 * wait.
 */
#include "exit_watch.h"

#include <cstdlib>

namespace kolva::cli {

ExitWatch::~ExitWatch() {
  output_done();
  if (watch_.joinable()) watch_.join();
}

void ExitWatch::work_done(int code) {
  std::lock_guard lock(mutex_);
  // Once the output is done there is nothing left to watch, so a late call starts no thread.
  if (watch_.joinable() || output_done_) return;
  watch_ = std::thread([this, code] {
    std::unique_lock lock(mutex_);
    if (!output_went_.wait_for(lock, kOutputGrace, [&] { return output_done_; }))
      std::_Exit(code);  // no flush: the streams are what is stuck
  });
}

void ExitWatch::output_done() {
  {
    std::lock_guard lock(mutex_);
    output_done_ = true;
  }
  output_went_.notify_all();
}

}  // namespace kolva::cli
