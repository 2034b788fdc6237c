#pragma once
// Reading the small files the tool reads (packages, "KVAT.ini", settings
// backups): a file is opened without blocking and its kind and size checked
// on the opened file itself, so that a directory, a FIFO (which would block a
// plain open, also one renamed over the file a moment before) or a device
// with the name is refused, and one larger than the caller's limit is refused
// before it is loaded. The opening is per platform (file_read_posix.cpp,
// file_read_win32.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace kolva {

enum class FileStatus {
  kRead,
  kMissing,     // nothing has the name
  kNotAFile,    // a directory, FIFO, device or socket has the name
  kTooLarge,    // larger than the limit (also when it grew while being read)
  kUnreadable,  // it could not be opened or read
};

inline constexpr std::uintmax_t kNoSizeLimit = std::numeric_limits<std::uintmax_t>::max();

// One regular file opened for reading; closed with the object.
class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens `path` (a link is followed to its file) when it is a regular file
  // of at most `limit_bytes`.
  FileStatus open(const std::filesystem::path& path, std::uintmax_t limit_bytes);
  // Up to `size` bytes into `data`: the count read, 0 at the end of the
  // file, -1 when the read failed.
  std::ptrdiff_t read(char* data, std::size_t size);
  // What the system said when the opening or a read failed (kUnreadable,
  // kMissing); empty otherwise.
  const std::error_code& error() const { return error_; }

 private:
  FileStatus failed(std::error_code error, FileStatus status) {
    error_ = error;
    return status;
  }
  FileStatus failed_with_errno();  // POSIX: errno, read as the call left it

  std::intptr_t handle_ = -1;
  std::error_code error_;
};

// read_in_pieces on a reader of its own.
template <typename Consume>
FileStatus read_opened(FileReader& file, const std::filesystem::path& path,
                       std::uintmax_t limit_bytes, Consume& consume) {
  if (const FileStatus opened = file.open(path, limit_bytes); opened != FileStatus::kRead)
    return opened;
  constexpr std::size_t kPieceBytes = 4096;
  std::array<char, kPieceBytes> piece;
  std::uintmax_t total = 0;
  for (;;) {
    const std::ptrdiff_t count = file.read(piece.data(), piece.size());
    if (count < 0) return FileStatus::kUnreadable;
    if (count == 0) return FileStatus::kRead;
    total += static_cast<std::uintmax_t>(count);
    if (total > limit_bytes) return FileStatus::kTooLarge;
    if (!consume(std::string_view(piece.data(), static_cast<std::size_t>(count))))
      return FileStatus::kRead;
  }
}

// Feeds `consume` the file's bytes piece by piece until it returns false or
// the file ends; a file that grows past the limit while it is read counts as
// too large. `error` gets what the system said when the file could not be
// opened or read.
template <typename Consume>
FileStatus read_in_pieces(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                          Consume consume, std::error_code& error) {
  FileReader file;
  const FileStatus status = read_opened(file, path, limit_bytes, consume);
  error = file.error();
  return status;
}

template <typename Consume>
FileStatus read_in_pieces(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                          Consume consume) {
  std::error_code ignored;
  return read_in_pieces(path, limit_bytes, consume, ignored);
}

// The whole file into `contents`.
FileStatus read_whole_file(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                           std::string& contents, std::error_code& error);
FileStatus read_whole_file(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                           std::string& contents);

}  // namespace kolva
