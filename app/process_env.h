#pragma once
// The process's environment as UTF-8 text, on every system
// (process_env_posix.cpp, process_env_win32.cpp).
#include <optional>
#include <string>

namespace kolva {

// std::nullopt when the variable is not set.
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace kolva
