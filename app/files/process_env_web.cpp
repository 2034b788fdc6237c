// The environment in a browser: no variables but those the program set, and
// the browser's own language as the user's.
#include <emscripten.h>

#include <cstdlib>
#include <memory>

#include "process_env.h"
#include "texts.h"

namespace kolva {

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The first of the user's languages ("ru-RU", "en"), read wherever this runs:
// the page and its workers have the same navigator.languages.
std::optional<Language> user_interface_language() {
  struct FreeText {
    void operator()(char* text) const { std::free(text); }
  };
  const std::unique_ptr<char, FreeText> tag(reinterpret_cast<char*>(EM_ASM_INT({
    const tag = (navigator.languages && navigator.languages[0]) || navigator.language || "";
    const size = lengthBytesUTF8(tag) + 1;
    const memory = _malloc(size);
    stringToUTF8(tag, memory, size);
    return memory;
  })));
  if (!tag) return std::nullopt;
  std::string locale(tag.get());
  for (char& c : locale)
    if (c == '-') c = '_';
  return language_of_locale(locale);
}

}  // namespace kolva
