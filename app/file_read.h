#pragma once
// Reading the small files the tool reads (packages, "KVAT.ini", settings
// backups): a file is looked at before it is opened, so that a directory, a
// FIFO (which would block the open) or a device with the name is refused, and
// one larger than the caller's limit is refused before it is loaded.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

namespace kolva {

enum class FileStatus {
  kRead,
  kMissing,     // nothing has the name
  kNotAFile,    // a directory, FIFO, device or socket has the name
  kTooLarge,    // larger than the limit (also when it grew while being read)
  kUnreadable,  // it could not be opened or read
};

inline constexpr std::uintmax_t kNoSizeLimit = std::numeric_limits<std::uintmax_t>::max();

// Opens `path` for reading in binary, only when it is a regular file of at
// most `limit_bytes` (a link is followed to its file).
FileStatus open_for_reading(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                            std::ifstream& in);

// Feeds `consume` the file's bytes piece by piece until it returns false or
// the file ends; a file that grows past the limit while it is read counts as
// too large.
template <typename Consume>
FileStatus read_in_pieces(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                          Consume consume) {
  std::ifstream in;
  if (const FileStatus opened = open_for_reading(path, limit_bytes, in);
      opened != FileStatus::kRead)
    return opened;
  constexpr std::size_t kPieceBytes = 4096;
  std::array<char, kPieceBytes> piece;
  std::uintmax_t total = 0;
  while (in.read(piece.data(), piece.size()) || in.gcount() > 0) {
    const auto count = static_cast<std::size_t>(in.gcount());
    total += count;
    if (total > limit_bytes) return FileStatus::kTooLarge;
    if (!consume(std::string_view(piece.data(), count))) return FileStatus::kRead;
  }
  return in.bad() ? FileStatus::kUnreadable : FileStatus::kRead;
}

// The whole file into `contents`.
FileStatus read_whole_file(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                           std::string& contents);

}  // namespace kolva
