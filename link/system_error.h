#pragma once
// What the system said about a call that failed, kept with the outcome and
// put into the failure's sentence in the system's own words.
#include <string>
#include <system_error>

namespace kolva {

// The error of the system call that just failed: errno, or on Windows
// GetLastError() (in std::system_category()).
std::error_code last_system_error();

// Whether `error` says that the disk (or the user's quota) is full.
bool is_disk_full(const std::error_code& error);

// The system's text for `error`, in UTF-8, without a closing full stop or line
// end: strerror's on POSIX, the system's message table's (FormatMessageW) for
// Windows error numbers. Empty when there is no error.
std::string system_error_text(const std::error_code& error);

// The same for an error number as the link reports it (OpenResult::system_error):
// errno on POSIX, GetLastError() on Windows.
std::string system_error_text(int code);

// " (the system's text)", to follow what failed in a sentence; empty when
// there is no error.
std::string system_reason(const std::error_code& error);
std::string system_reason(int code);

}  // namespace kolva
