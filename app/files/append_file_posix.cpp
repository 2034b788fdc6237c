#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "append_file.h"

namespace kolva {

AppendFile::~AppendFile() {
  close();
}

void AppendFile::close() {
  if (fd_ >= 0) ::close(fd_);  // also drops the lock
  fd_ = -1;
}

std::error_code AppendFile::open(const std::filesystem::path& path) {
  // Without blocking: a FIFO put in the file's place would otherwise wait here
  // for a reader that never comes.
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) return last_errno();
  // Advisory, but every writer of the tool takes it: a record cut back after a
  // full disk is then never another writer's.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    return error == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy)
                                : std::error_code(error, std::generic_category());
  }
  return {};
}

long long AppendFile::write_some(std::string_view bytes) {
  return ::write(fd_, bytes.data(), bytes.size());
}

long long AppendFile::size_now() {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::error_code AppendFile::truncate(std::uintmax_t size) {
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? std::error_code{} : last_errno();
}

std::error_code AppendFile::sync() {
  return ::fsync(fd_) == 0 ? std::error_code{} : last_errno();
}

}  // namespace kolva
