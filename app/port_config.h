#pragma once
// Where the cable's port is remembered: one key of one section of a small
// settings file in the working directory.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kolva {

inline constexpr std::string_view kIniFileName = "KVAT.ini";
inline constexpr std::string_view kIniSection = "KVAT";
inline constexpr std::string_view kIniPortKey = "Port";
// Read when nothing is recorded; no port has this name, so it never opens.
inline constexpr std::string_view kNoPortRecorded = "0";

// The settings file in the working directory, fetched once by the caller and
// kept for the whole run. When the working directory cannot be fetched (it
// was removed), the bare name is used: reads then give the defaults and a
// write fails with its usual message, instead of ending the start-up.
inline std::filesystem::path ini_path() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::current_path(error);
  if (error) return std::filesystem::path(kIniFileName);
  return dir / kIniFileName;
}

}  // namespace kolva
