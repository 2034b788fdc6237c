/*
 * Reads errno and words it through the standard library's generic category, whose values are errno
 * numbers.
 */
#include <cerrno>

#include "system_error.h"

namespace kolva {

std::error_code last_system_error() {
  return {errno, std::generic_category()};
}

bool is_disk_full(const std::error_code& error) {
  // EDQUOT has no std::errc name, so its number is compared directly, within the generic category
  // only.
  return error == std::errc::no_space_on_device ||
         (error.category() == std::generic_category() && error.value() == EDQUOT);
}

std::string system_error_text(const std::error_code& error) {
  return error ? error.message() : std::string();
}

std::string system_error_text(int code) {
  return system_error_text(std::error_code(code, std::generic_category()));
}

}  // namespace kolva
