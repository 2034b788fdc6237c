#pragma once
// The system's part of the durable replace (durable_file_posix.cpp,
// durable_file_win32.cpp); durable_file.cpp holds what both share.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kolva::durable {

// Names tried for the temporary file before the write gives up.
inline constexpr unsigned kTempAttempts = 100;

// Shared: the temporary file's path beside `target` for the given attempt.
std::filesystem::path temp_path(const std::filesystem::path& target, unsigned attempt);

unsigned long current_process();
// True only when no process of that number runs any more.
bool process_gone(unsigned long process);
// Whether this process may write `path`, beyond what its mode bits say.
bool may_write(const std::filesystem::path& path);

// Writes `bytes` into a new temporary file beside `target`, syncs it and
// renames it over `target`. On failure nothing is left behind and the result
// is what the system said.
std::error_code write_and_rename(const std::filesystem::path& target, std::string_view bytes);

// After the replace: whatever more the system needs before the new file
// outlasts the process (durable_keep_*.cpp).
void keep(const std::filesystem::path& target);

}  // namespace kolva::durable
