/*
 * Fills the catalogue's numbered placeholders and works out which language to speak. Both ways of
 * passing values end in one loop over the pattern, and a Wording runs that loop again on each call
 * with the language it is given. The environment's variables are reduced to one locale name, then
 * to a two-letter code looked up in kLanguages.
 */
#include "texts.h"

#include "ascii.h"

namespace kolva {

std::string filled(TextId id, Language language, std::initializer_list<std::string_view> values) {
  return filled(id, language, std::vector<std::string>(values.begin(), values.end()));
}

Wording worded(TextId id, std::vector<std::string> values) {
  // The closure owns the values, so it can be called after the caller's strings are gone.
  return
      [id, values = std::move(values)](Language language) { return filled(id, language, values); };
}

std::string filled(TextId id, Language language, const std::vector<std::string>& values) {
  const std::string_view pattern = text(id, language);
  std::string result;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    // "{n}" with n from 1 to 9; anything else stands as it is.
    if (pattern[at] == '{' && at + 2 < pattern.size() && pattern[at + 2] == '}' &&
        pattern[at + 1] >= '1' && pattern[at + 1] <= '9') {
      const auto n = static_cast<std::size_t>(pattern[at + 1] - '1');
      // A number without a value stays in the text: "{3}" with two values is copied literally.
      if (n < values.size()) {
        result += values[n];
        // With the loop's own step this passes all three characters; inserted values are never
        // scanned for placeholders.
        at += 2;
        continue;
      }
    }
    result += pattern[at];
  }
  return result;
}

std::string_view language_code(Language language) {
  return kLanguages[column(language)].code;
}

std::optional<Language> language_of_code(std::string_view code) {
  for (Language language : all_languages())
    if (language_code(language) == code) return language;
  return std::nullopt;
}

std::optional<Language> language_of_locale(std::string_view locale) {
  // A language list ("de_AT:de:en"): its first entry names the language.
  locale = locale.substr(0, locale.find(':'));
  // "ru_RU.UTF-8" gives "ru", and "C.UTF-8" gives "C", which names no language.
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@-"));
  if (language.empty() || language == "C" || language == "POSIX") return std::nullopt;
  if (language.size() == 2) {
    // No terminating NUL here, hence the explicit length 2 below.
    const char code[] = {ascii_lower(language[0]), ascii_lower(language[1])};
    if (const std::optional<Language> held = language_of_code(std::string_view(code, 2)))
      return held;
  }
  return Language::kEnglish;
}

}  // namespace kolva

namespace kolva {

std::optional<Language> language_of_environment(
    const std::function<std::optional<std::string>(const std::string&)>& variable) {
  const auto set = [&](const char* name) {
    std::optional<std::string> value = variable(name);
    // A variable set to nothing counts as unset, so an empty LC_ALL lets LC_MESSAGES or LANG
    // decide.
    return value && !value->empty() ? value : std::nullopt;
  };
  std::optional<std::string> locale = set("LC_ALL");
  if (!locale) locale = set("LC_MESSAGES");
  if (!locale) locale = set("LANG");
  // As gettext does: the language list counts only under a locale that names
  // a language; under "C" the program speaks its own words.
  if (!locale || !language_of_locale(*locale)) return std::nullopt;
  if (const std::optional<std::string> list = set("LANGUAGE"))
    if (const std::optional<Language> listed = language_of_locale(*list)) return listed;
  // Reached also when LANGUAGE starts with "C" or an empty entry.
  return language_of_locale(*locale);
}

}  // namespace kolva
