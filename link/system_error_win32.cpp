#include <windows.h>

#include "system_error.h"
#include "utf16.h"

namespace kolva {
namespace {

// The message table's text ends in ".\r\n"; the sentence around it has its own ending.
std::string without_ending(std::string text) {
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

std::string windows_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = without_ending(utf8_of({buffer, length}));
  LocalFree(buffer);
  // A number the system has no text for is still worth telling.
  return text.empty() ? "system error " + std::to_string(code) : text;
}

}  // namespace

std::error_code last_system_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

// The user's disk quota is used up; mingw-w64's headers do not name it.
constexpr int kErrorDiskQuotaExceeded = 1295;

bool is_disk_full(const std::error_code& error) {
  if (error.category() == std::system_category())
    return error.value() == ERROR_DISK_FULL || error.value() == ERROR_HANDLE_DISK_FULL ||
           error.value() == kErrorDiskQuotaExceeded;
  return error == std::errc::no_space_on_device;
}

std::string system_error_text(const std::error_code& error) {
  if (!error) return {};
  if (error.category() == std::system_category())
    return windows_error_text(static_cast<DWORD>(error.value()));
  return error.message();
}

std::string system_error_text(int code) {
  return system_error_text(std::error_code(code, std::system_category()));
}

}  // namespace kolva
