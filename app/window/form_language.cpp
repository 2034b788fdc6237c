// The window's language: chosen at start-up from "KVAT.ini" or the user's
// interface, chosen from the help menu's list of the catalogue's languages,
// and every text drawn again at once.
#include "ascii.h"
#include "form.h"
#include "port_config.h"
#include "scope_exit.h"

namespace kolva {

Language window_language(const FormEnvironment& env) {
  const std::filesystem::path ini = env.working_dir / kIniFileName;
  // A file that cannot be read keeps no choice; the start-up tells why.
  if (const IniText read = IniText::read(ini); !read.fault()) {
    const std::string kept = read.value(kIniSection, kIniLanguageKey, "");
    if (const std::optional<Language> chosen = language_of_code(ascii_lower(kept))) return *chosen;
  }
  return env.ui_language.value_or(Language::kRussian);
}

TForm1::Wording TForm1::says(TextId id, std::string after) {
  return [id, after = std::move(after)](Language language) { return text(id, language) + after; };
}

void TForm1::set_status(Wording wording) {
  status_wording_ = std::move(wording);
  set_caption(s_.status_lbl, status_wording_(s_.language));
}

// The menu item itself: the next language of the catalogue, so that with
// two it switches to the other.
void TForm1::mn_language_click() {
  choose_language(all_languages()[(column(s_.language) + 1) % kLanguages.size()]);
}

void TForm1::choose_language(Language to) {
  // The lists keep their items and selection, only worded anew: a pick the
  // user made on the old words still means the same item.
  s_.set_language(to);
  s_.status_lbl.caption = status_wording_(to);
  // Kept before it is drawn: a window showing the new language has stored it.
  // Drawn also when storing fails (the failure ends the handler and is shown):
  // the window speaks the language the model holds.
  const ScopeExit draw([this] { changed(); });
  record_language(IniText::read(ini_path));
}

IniText TForm1::record_language(const IniText& now) {
  language_unrecorded_ = false;
  // Nothing is written over a file that cannot be read.
  if (now.fault()) return now;
  if (now.missing()) {
    language_unrecorded_ = true;
    return now;
  }
  return config_file->WriteString(now, kIniSection, kIniLanguageKey, language_code(s_.language));
}

}  // namespace kolva
