#include <windows.h>

#include <cstdlib>

#include "process_env.h"
#include "texts.h"
#include "utf16.h"

namespace kolva {

// The wide environment: a value beyond the ANSI code page (a file name in
// Cyrillic) would be mangled by getenv.
std::optional<std::string> environment_variable(const std::string& name) {
  const wchar_t* value = _wgetenv(utf16_of(name).c_str());
  if (value == nullptr) return std::nullopt;
  return utf8_of(value);
}

}  // namespace kolva

namespace kolva {

// The language of the user's Windows interface: Russian for Russian, English
// for any other.
std::optional<Language> user_interface_language() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN ? Language::kRussian
                                                                   : Language::kEnglish;
}

}  // namespace kolva
