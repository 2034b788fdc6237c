/*
 * Reads a variable with getenv and hands back a copy of its bytes; the interface language is
 * worked out through that same function.
 */
#include <cstdlib>

#include "process_env.h"
#include "texts.h"

namespace kolva {

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace kolva

namespace kolva {

std::optional<Language> user_interface_language() {
  return language_of_environment(environment_variable);
}

}  // namespace kolva
