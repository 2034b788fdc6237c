#pragma once
// Text from outside the tool (file names and what files hold, port names,
// values given on the command line, lines from devices and packages) shown
// on a terminal or in a message box: control characters would clear the
// screen, set its title or start a forged line, and a NUL would cut the
// sentence short, so they are written as escapes instead.
#include <string>
#include <string_view>

namespace kolva {

// `text` with each control character written as an escape: \n, \r, \t, \e,
// else \xHH (bytes that are not UTF-8 too, and the C1 controls as \u0080 to
// \u009F, and the marks and embeddings that reorder text, such as \u202E).
// Everything else, UTF-8 letters included, stays as written, so an
// escaped text comes out of escaped() unchanged.
std::string escaped(std::string_view text);

// Whether `text` is UTF-8 throughout (no stray bytes, overlong forms or
// surrogates).
bool is_utf8(std::string_view text);

}  // namespace kolva
