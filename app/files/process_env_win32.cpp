#include <windows.h>

#include <cstdlib>
#include <iterator>
#include <string_view>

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

std::string host_name() {
  wchar_t name[256];
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  return utf8_of(std::wstring_view(name, size));
}

}  // namespace kolva

namespace kolva {

// The language of the user's Windows interface, by its locale name ("ru-RU"):
// the catalogue's language of that code, English for any other.
std::optional<Language> user_interface_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  const int size = LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                                    LOCALE_NAME_MAX_LENGTH, 0);
  if (size <= 1) return Language::kEnglish;
  return language_of_locale(utf8_of(std::wstring_view(name, static_cast<std::size_t>(size - 1))))
      .value_or(Language::kEnglish);
}

}  // namespace kolva
