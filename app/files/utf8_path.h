#pragma once
// File names inside the tool are UTF-8 text, on every system. A path is made
// from such a name, and a name taken from a path, only through these two: on
// Windows a path built from a plain std::string would read it in the ANSI
// code page (a Cyrillic name would be mangled or lost), while these keep
// every name as the user wrote it. On POSIX both leave the bytes as they are.
#include <filesystem>
#include <string>
#include <string_view>

#include "text_escape.h"

namespace kolva {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A file's name as a sentence or a line of text shows it, control characters
// escaped; path_to_utf8 gives it exactly, for machine-readable output.
inline std::string path_text(const std::filesystem::path& path) {
  return escaped(path_to_utf8(path));
}

}  // namespace kolva
