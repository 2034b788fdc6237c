// Writes the text catalogue as JSON for the page ({"ru": {key: text}, "en":
// {...}}): the page's own sentences must show even where the program cannot
// start, so they are read from this file rather than from the program.
#include <iostream>
#include <nlohmann/json.hpp>

#include "form_state.h"
#include "texts.h"

int main() {
  nlohmann::json ru, en;
  for (const kolva::TextRow& row : kolva::kTexts) {
    ru[std::string(row.key)] = row.ru;
    en[std::string(row.key)] = row.en;
  }
  ru["app_title"] = en["app_title"] = kolva::kAppTitle;
  std::cout << nlohmann::json{{"ru", ru}, {"en", en}}.dump() << "\n";
  return 0;
}
