/*
 * Gathers a file's pieces from read_in_pieces into one string, with a shorter overload for callers
 * that need the status but not the system's error.
 */
#include "file_read.h"

namespace kolva {

FileStatus read_whole_file(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                           std::string& contents, std::error_code& error) {
  // Old contents go even when no piece arrives.
  contents.clear();
  return read_in_pieces(
      path, limit_bytes,
      [&](std::string_view piece) {
        contents.append(piece);
        return true;
      },
      error);
}

FileStatus read_whole_file(const std::filesystem::path& path, std::uintmax_t limit_bytes,
                           std::string& contents) {
  std::error_code ignored;
  return read_whole_file(path, limit_bytes, contents, ignored);
}

}  // namespace kolva
