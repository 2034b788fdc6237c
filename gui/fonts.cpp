/*
 * Builds fonts that share one family, picked on the first call and kept for the rest of the run;
 * weight and underline vary per call.
 */
#include "fonts.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace kolva::gui {
namespace {

// The designed face first, then faces of about its width and height.
const QStringList kFamilies = {
    QStringLiteral("MS Sans Serif"),   QStringLiteral("Microsoft Sans Serif"),
    QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
    QStringLiteral("DejaVu Sans"),
};

QString family() {
  // The first call needs an existing QGuiApplication, which the font database depends on.
  static const QString chosen = [] {
    const QStringList present = QFontDatabase::families();
    for (const QString& f : kFamilies)
      if (present.contains(f, Qt::CaseInsensitive)) return f;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return chosen;
}

}  // namespace

QFont ui_font(FontWeight weight, bool underline) {
  QFont font(family());
  // A size in pixels, unlike one in points, does not follow the screen's DPI.
  font.setPixelSize(kFontPixelSize);
  font.setBold(weight == FontWeight::kBold);
  font.setUnderline(underline);
  return font;
}

}  // namespace kolva::gui
