/*
 * Converts UTF-8 to UTF-16 in two passes, one to measure and one to fill.
 */
#include "text.h"

#include <windows.h>

namespace kolva::winui {

std::wstring wide(const std::string& utf8) {
  // MultiByteToWideChar fails on a zero size.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
  return text;
}

}  // namespace kolva::winui
