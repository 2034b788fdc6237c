#pragma once
// A file opened for appending whole records: each record goes to the end in
// one write and is synced to the disk, and one that the disk took only part
// of, or could not sync, is cut off again, so a reader never finds part of a
// record left behind by a full disk. The file is held for one writer: a second
// opener, in this process or another, is refused while it is open. The
// opening is per platform (append_file_posix.cpp, append_file_win32.cpp).
#include <cstdint>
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

  // Opens an existing `path`; the system's error when it could not, and
  // std::errc::device_or_resource_busy when another writer holds it.
  std::error_code open(const std::filesystem::path& path);
  bool is_open() const { return fd_ >= 0; }
  void close();
  // Writes all of `bytes` at the end of the file in one write and syncs
  // them. When the system took none or only part of them, or the sync
  // failed, the file is cut back to where they began and the error is
  // returned (a write cut short means the disk or the file's size limit is
  // full: std::errc::no_space_on_device).
  std::error_code append(std::string_view bytes);
  // Cuts the file back to its first `size` bytes and syncs it.
  std::error_code cut_back(std::uintmax_t size);

 private:
  // One write at the end; the count written, or -1 with errno set.
  long long write_some(std::string_view bytes);
  // The file's size now, or -1 with errno set.
  long long size_now();
  std::error_code truncate(std::uintmax_t size);
  std::error_code sync();
  static std::error_code last_errno();

  int fd_ = -1;
};

}  // namespace kolva
