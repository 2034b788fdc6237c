/*
 * Puts the system's error text in brackets after a space, or gives nothing without an error.
 */
#include "system_error.h"

namespace kolva {

std::string system_reason(const std::error_code& error) {
  return error ? " (" + system_error_text(error) + ")" : std::string();
}

std::string system_reason(int code) {
  return code == 0 ? std::string() : " (" + system_error_text(code) + ")";
}

}  // namespace kolva
