#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_read.h"

namespace kolva {

FileReader::~FileReader() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

FileStatus FileReader::open(const std::filesystem::path& path, std::uintmax_t limit_bytes) {
  // A look first, so that a device with the name is not even opened (opening
  // a serial port can change its lines); the check that counts is the one on
  // the opened file below, which no rename can slip past.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return failed_with_errno();
  if (!S_ISREG(named.st_mode)) return FileStatus::kNotAFile;

  // Without blocking: a FIFO put in the file's place since the look would
  // otherwise wait here for a writer that never comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failed_with_errno();
  handle_ = fd;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return failed_with_errno();
  if (!S_ISREG(opened.st_mode)) return FileStatus::kNotAFile;
  if (static_cast<std::uintmax_t>(opened.st_size) > limit_bytes) return FileStatus::kTooLarge;
  // A regular file never blocks; reads go on as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed_with_errno();
  return FileStatus::kRead;
}

FileStatus FileReader::failed_with_errno() {
  const int code = errno;
  return failed({code, std::generic_category()},
                code == ENOENT || code == ENOTDIR ? FileStatus::kMissing : FileStatus::kUnreadable);
}

std::ptrdiff_t FileReader::read(char* data, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(handle_), data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) failed_with_errno();
    return count;
  }
}

}  // namespace kolva
