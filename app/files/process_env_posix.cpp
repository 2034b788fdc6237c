/*
 * Answers from the C library's environment and the system's host name, and derives the user's
 * language from the same variables.
 */
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "process_env.h"
#include "texts.h"

namespace kolva {

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string host_name() {
  std::array<char, 256> name{};
  // The last byte stays zero, so a name cut short still ends.
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return std::string(name.data());
}

}  // namespace kolva

namespace kolva {

std::optional<Language> user_interface_language() {
  return language_of_environment(environment_variable);
}

}  // namespace kolva
