#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "append_file.h"

namespace kolva {

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code AppendFile::open(const std::filesystem::path& path) {
  // Without blocking: a FIFO put in the file's place would otherwise wait here
  // for a reader that never comes.
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  return fd_ < 0 ? last_errno() : std::error_code{};
}

long long AppendFile::write_some(std::string_view bytes) {
  return ::write(fd_, bytes.data(), bytes.size());
}

std::error_code AppendFile::sync() {
  return ::fsync(fd_) == 0 ? std::error_code{} : last_errno();
}

}  // namespace kolva
