#pragma once
// Where the cable's port, and the window's language, are remembered: keys of
// one section of a small settings file in the working directory.
#include <string_view>

namespace kolva {

inline constexpr std::string_view kIniFileName = "KVAT.ini";
inline constexpr std::string_view kIniSection = "KVAT";
inline constexpr std::string_view kIniPortKey = "Port";
// The window's language, "ru" or "en", when the user has chosen one.
inline constexpr std::string_view kIniLanguageKey = "Language";
// Read when nothing is recorded; no port has this name, so it never opens.
inline constexpr std::string_view kNoPortRecorded = "0";

}  // namespace kolva
