// Writes the text catalogue as JSON for the page, a map of texts per language
// code ({"ru": {key: text}, "en": {...}}): the page's own sentences must show even where the
// program cannot start, so they are read from this file rather than from the program.
#include <iostream>
#include <nlohmann/json.hpp>

#include "form_state.h"
#include "texts.h"

int main() {
  nlohmann::json catalogue;
  for (const kolva::Language language : kolva::all_languages()) {
    nlohmann::json& words = catalogue[std::string(kolva::kLanguages[kolva::column(language)].code)];
    for (const kolva::TextRow& row : kolva::kTexts)
      words[std::string(row.key)] = row.words[kolva::column(language)];
    words["app_title"] = kolva::kAppTitle;
  }
  std::cout << catalogue.dump() << "\n";
  return 0;
}
