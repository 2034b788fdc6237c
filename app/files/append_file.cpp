#include "append_file.h"

#include <cerrno>

namespace kolva {

std::error_code AppendFile::last_errno() {
  return {errno, std::generic_category()};
}

std::error_code AppendFile::append(std::string_view bytes) {
  if (bytes.empty()) return {};
  // Where the bytes begin: the file has no other writer (see open()).
  const long long start = size_now();
  if (start < 0) return last_errno();
  long long written = -1;
  do {
    written = write_some(bytes);
  } while (written < 0 && errno == EINTR);
  std::error_code error;
  if (written == static_cast<long long>(bytes.size())) {
    error = sync();
    if (!error) return {};
  } else {
    error = written < 0 ? last_errno() : std::make_error_code(std::errc::no_space_on_device);
  }
  // What did go out is taken off again; should that fail too, the next
  // opening finds a cut-off record and removes it.
  if (written > 0) cut_back(static_cast<std::uintmax_t>(start));
  return error;
}

std::error_code AppendFile::cut_back(std::uintmax_t size) {
  if (const std::error_code error = truncate(size)) return error;
  return sync();
}

}  // namespace kolva
