#pragma once
// A file opened for appending whole records: each write goes to the end, and
// sync() puts what was written on the disk. The opening is per platform
// (append_file_posix.cpp, append_file_win32.cpp).
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kolva {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens an existing `path`; the system's error when it could not.
  std::error_code open(const std::filesystem::path& path);
  bool is_open() const { return fd_ >= 0; }
  // Writes all of `bytes` at the end of the file, going on after an
  // interrupted write.
  std::error_code append(std::string_view bytes);
  std::error_code sync();

 private:
  // One write at the end; the count written, or -1 with errno set.
  long long write_some(std::string_view bytes);
  static std::error_code last_errno();

  int fd_ = -1;
};

}  // namespace kolva
