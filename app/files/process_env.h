#pragma once
// The process's environment as UTF-8 text, on every system
// (process_env_posix.cpp, process_env_win32.cpp).
#include <optional>
#include <string>

namespace kolva {

// std::nullopt when the variable is not set.
std::optional<std::string> environment_variable(const std::string& name);

// The machine's name on the network ("station-3"); empty when the system
// does not tell it.
std::string host_name();

}  // namespace kolva
