#pragma once
// A full disk, as the kernel shows it to one process: while a FileSizeLimit
// lives, files of this process grow to `bytes` at most. A write that would
// pass the limit writes only the part below it and returns that count, as a
// write to a full disk does; one that starts at the limit fails (EFBIG).
// SIGXFSZ, which would end the process, is ignored meanwhile.
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <stdexcept>

namespace kolva::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uintmax_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &before_) != 0) throw std::runtime_error("getrlimit failed");
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit before_{};
  sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace kolva::testing
