/*
 * Repeats the platform's single write until the record is out.
 */
#include "append_file.h"

#include <cerrno>

namespace kolva {

std::error_code AppendFile::last_errno() {
  return {errno, std::generic_category()};
}

std::error_code AppendFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const long long n = write_some(bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_errno();
    // A write of nothing sets no errno and could repeat forever.
    if (n == 0) return {EIO, std::generic_category()};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace kolva
