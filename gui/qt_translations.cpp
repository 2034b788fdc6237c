#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace kolva::gui {
namespace {

// The system's translations match its Qt; the copy built into the program
// (Russian) serves where the system has none (a machine without Debian's
// qt6-translations-l10n, or another system).
bool load(QTranslator& translator, Language language) {
  const QString name = "qtbase_" + QString::fromUtf8(language_code(language));
  return translator.load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
         translator.load(":/translations/" + name + ".qm");
}

}  // namespace

QtTranslations::~QtTranslations() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

void QtTranslations::follow(Language language) {
  const bool wanted = language != Language::kEnglish;
  if (wanted == installed_ && (!wanted || loaded_ == language)) return;
  if (installed_) {
    QCoreApplication::removeTranslator(&translator_);
    installed_ = false;
  }
  if (!wanted) return;
  if (loaded_ != language) loaded_ = load(translator_, language) ? language : Language::kEnglish;
  if (loaded_ == language) installed_ = QCoreApplication::installTranslator(&translator_);
}

}  // namespace kolva::gui
