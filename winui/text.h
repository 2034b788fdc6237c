#pragma once
// The model's texts are UTF-8; the wide Win32 calls take UTF-16.
#include <string>

#include "utf16.h"

namespace kolva::winui {

inline std::wstring wide(const std::string& utf8) {
  return utf16_of(utf8);
}

}  // namespace kolva::winui
