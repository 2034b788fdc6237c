/*
 * The append file on C runtime descriptors, opened in binary mode so that newlines are written
 * unchanged.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "append_file.h"

namespace kolva {

AppendFile::~AppendFile() {
  if (fd_ >= 0) _close(fd_);
}

// Without _O_CREAT a missing file is an error, and the permission argument goes unused.
std::error_code AppendFile::open(const std::filesystem::path& path) {
  // The wide call keeps every name.
  fd_ =
      _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  return fd_ < 0 ? last_errno() : std::error_code{};
}

long long AppendFile::write_some(std::string_view bytes) {
  return _write(fd_, bytes.data(), static_cast<unsigned>(bytes.size()));
}

std::error_code AppendFile::sync() {
  return _commit(fd_) == 0 ? std::error_code{} : last_errno();
}

}  // namespace kolva
