/*
 * Checks a path's type and size before opening it, so that read_in_pieces, which calls
 * open_for_reading first, reads only from an accepted stream; read_whole_file joins the pieces
 * into one string.
 */
#include "file_read.h"

namespace kolva {

FileStatus open_for_reading(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                            std::ifstream& in) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Tested before error, which status() may also set for a missing name.
  if (status.type() == std::filesystem::file_type::not_found) return FileStatus::kMissing;
  if (error) return FileStatus::kUnreadable;
  if (!std::filesystem::is_regular_file(status)) return FileStatus::kNotAFile;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return FileStatus::kUnreadable;
  if (size > limit_bytes) return FileStatus::kTooLarge;
  in.open(path, std::ios::binary);
  return in ? FileStatus::kRead : FileStatus::kUnreadable;
}

FileStatus read_whole_file(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                           std::string& contents) {
  // A refused file leaves this empty; a later failure leaves the pieces read so far.
  contents.clear();
  return read_in_pieces(path, limit_bytes, [&](std::string_view piece) {
    contents.append(piece);
    return true;
  });
}

}  // namespace kolva
