#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace kolva::gui {
namespace {

// The system's translations match its Qt; the copy built into the program
// serves where the system has none (a machine without Debian's
// qt6-translations-l10n, or another system).
bool load_russian(QTranslator& translator) {
  return translator.load(QStringLiteral("qtbase_ru"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
         translator.load(QStringLiteral(":/translations/qtbase_ru.qm"));
}

}  // namespace

QtTranslations::~QtTranslations() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

void QtTranslations::follow(Language language) {
  const bool wanted = language == Language::kRussian;
  if (wanted == installed_) return;
  if (!wanted) {
    QCoreApplication::removeTranslator(&translator_);
    installed_ = false;
    return;
  }
  if (!loaded_) loaded_ = load_russian(translator_);
  if (loaded_) installed_ = QCoreApplication::installTranslator(&translator_);
}

}  // namespace kolva::gui
