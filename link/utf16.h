#pragma once
// Windows only: the tool's texts and file names are UTF-8, the wide Win32
// calls take and give UTF-16. A name goes through the wide calls so that it
// reaches the system as the user wrote it, whatever the ANSI code page.
#include <string>
#include <string_view>

namespace kolva {

// Invalid UTF-8 becomes U+FFFD, as the system converts it.
std::wstring utf16_of(std::string_view utf8);
std::string utf8_of(std::wstring_view utf16);

}  // namespace kolva
