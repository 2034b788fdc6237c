#pragma once
// What the window may hand to the desktop to open: only a web address, never
// a file, a program or another scheme the desktop would act on.
#include <string_view>

namespace kolva {

inline bool is_web_address(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  // No blank or control character that could end the address early.
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  return true;
}

}  // namespace kolva
