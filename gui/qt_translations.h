#pragma once
// Qt's own words (the Yes and No of a box, the file dialog's buttons and
// columns) in the window's language: Qt's translations are loaded for any
// language but English (Qt's own) and taken away again for English, so that
// they follow the language chosen.
#include <QTranslator>

#include "texts.h"

namespace kolva::gui {

class QtTranslations {
 public:
  QtTranslations() = default;
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

  // Installs or removes Qt's translations for `language`; nothing when it is
  // the language already followed.
  void follow(Language language);
  // Whether Qt's words are translated now.
  bool installed() const { return installed_; }

 private:
  QTranslator translator_;
  Language loaded_ = Language::kEnglish;  // English: none loaded
  bool installed_ = false;
};

}  // namespace kolva::gui
