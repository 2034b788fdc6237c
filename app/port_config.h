#pragma once
// Where the cable's port is remembered: one key of one section of a small
// settings file in the working directory.
#include <string_view>

namespace kolva {

inline constexpr std::string_view kIniFileName = "KVAT.ini";
inline constexpr std::string_view kIniSection = "KVAT";
inline constexpr std::string_view kIniPortKey = "Port";
// Read when nothing is recorded; no port has this name, so it never opens.
inline constexpr std::string_view kNoPortRecorded = "0";

}  // namespace kolva
