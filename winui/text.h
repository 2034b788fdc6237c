#pragma once
// The model's texts are UTF-8; the wide Win32 calls take UTF-16.
#include <string>

namespace kolva::winui {

std::wstring wide(const std::string& utf8);

}  // namespace kolva::winui
