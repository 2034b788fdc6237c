#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "append_file.h"

namespace kolva {

AppendFile::~AppendFile() {
  close();
}

void AppendFile::close() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
}

std::error_code AppendFile::open(const std::filesystem::path& path) {
  // The wide call keeps every name. Others may read the file but not write
  // it while it is open: a record cut back after a full disk is then never
  // another writer's.
  const errno_t error =
      _wsopen_s(&fd_, path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT, _SH_DENYWR,
                _S_IREAD | _S_IWRITE);
  if (error == 0) return {};
  fd_ = -1;
  if (_doserrno == ERROR_SHARING_VIOLATION)
    return std::make_error_code(std::errc::device_or_resource_busy);
  return {error, std::generic_category()};
}

long long AppendFile::write_some(std::string_view bytes) {
  return _write(fd_, bytes.data(), static_cast<unsigned>(bytes.size()));
}

long long AppendFile::size_now() {
  return _filelengthi64(fd_);
}

std::error_code AppendFile::truncate(std::uintmax_t size) {
  const errno_t error = _chsize_s(fd_, static_cast<long long>(size));
  return error == 0 ? std::error_code{} : std::error_code(error, std::generic_category());
}

std::error_code AppendFile::sync() {
  return _commit(fd_) == 0 ? std::error_code{} : last_errno();
}

}  // namespace kolva
