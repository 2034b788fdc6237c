#pragma once
// What the fuzz targets share: a failed property aborts with a message, which
// libFuzzer reports as a crash and keeps the input for; a scratch directory
// for the targets that need real files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace kolva::fuzz {

[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
  std::abort();
}

// A directory of this process's own under the temporary directory (run.sh
// points TMPDIR at memory, where a file's sync costs nothing). libFuzzer may
// end the process without running exit handlers; run.sh removes what is left.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::string name = (std::filesystem::temp_directory_path() / "kolva-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) property_failed("mkdtemp works", __FILE__, __LINE__);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
    });
    return std::filesystem::path(name);
  }();
  return dir;
}

// Printable bytes for a message: everything outside ASCII 32..126 as \xNN.
inline std::string shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace kolva::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::kolva::fuzz::property_failed(#condition, __FILE__, __LINE__))
