#pragma once
// Text from files and devices (package names, device and version lines)
// printed to a terminal: control characters would clear it, set its title or
// start a forged line, so they are written as escapes instead.
#include <string>
#include <string_view>

namespace kolva::cli {

// `text` with each control character written as an escape: \n, \r, \t, \e,
// else \xHH (bytes that are not UTF-8 too, and the C1 controls as \u0080 to
// \u009F). Everything else, UTF-8 letters included, stays as written.
std::string escaped(std::string_view text);

}  // namespace kolva::cli
