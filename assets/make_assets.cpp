// Draws the window's pictures (lamps, splash and about logos, icons) into a
// directory at build time, so every picture in the tool is our own. With
// --theme-icons it draws instead the application icon at each size given, in
// the icon theme's layout (<dir>/hicolor/<N>x<N>/apps/kolva-prog.png), for the
// desktop's menus and the package.
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

const QColor kPanelRed(220, 0, 0);
const QColor kDarkRed(110, 0, 0);
const QColor kFrame(40, 40, 40);
const QString kToolName = QStringLiteral("Kolva Prog Tool");
const QString kFontFamily = QStringLiteral("DejaVu Sans");

QFont bold_font(int pixel_size) {
  QFont font(kFontFamily);
  font.setPixelSize(pixel_size);
  font.setBold(true);
  return font;
}

// The pictures the window shows are 24 bits a pixel, the icons 32.
QImage canvas(int width, int height, QImage::Format format = QImage::Format_RGB888) {
  QImage image(width, height, format);
  image.fill(format == QImage::Format_ARGB32 ? QColor(Qt::transparent) : QColor(Qt::white));
  return image;
}

// A square lamp inside a dark frame one pixel wide, lit a little brighter at its top.
QImage lamp(QColor colour) {
  QImage image = canvas(16, 16);
  QPainter p(&image);
  p.fillRect(0, 0, 16, 16, kFrame);
  QLinearGradient glow(0, 1, 0, 15);
  glow.setColorAt(0, colour.lighter(135));
  glow.setColorAt(1, colour.darker(115));
  p.fillRect(1, 1, 14, 14, glow);
  return image;
}

QImage splash() {
  QImage image = canvas(274, 185);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  QLinearGradient ground(0, 0, 274, 185);
  ground.setColorAt(0, kPanelRed);
  ground.setColorAt(1, kDarkRed);
  p.fillRect(image.rect(), ground);

  // Three white speed stripes sweeping in from the left.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    QPainterPath stripe;
    const int y = 34 + i * 12;
    stripe.moveTo(-10, y);
    stripe.lineTo(120 - i * 22, y);
    stripe.lineTo(112 - i * 22, y + 6);
    stripe.lineTo(-10, y + 6);
    stripe.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 200 - i * 55));
    p.drawPath(stripe);
  }

  // The white name plate.
  const QRectF plate(18, 82, 238, 54);
  p.setBrush(Qt::white);
  p.drawRoundedRect(plate, 8, 8);
  p.setPen(kDarkRed);
  p.setFont(bold_font(28));
  p.drawText(plate.adjusted(0, 0, 0, -14), Qt::AlignCenter, QStringLiteral("Kolva"));
  p.setPen(kPanelRed);
  p.setFont(bold_font(13));
  p.drawText(plate.adjusted(0, 30, 0, 0), Qt::AlignCenter, QStringLiteral("PROG TOOL"));

  p.setPen(QColor(255, 255, 255, 220));
  QFont small = bold_font(10);
  small.setBold(false);
  p.setFont(small);
  p.drawText(QRectF(0, 148, 274, 20), Qt::AlignCenter,
             QStringLiteral("speed controller setup and firmware"));
  return image;
}

QImage about() {
  QImage image = canvas(200, 50);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(image.rect(), Qt::white);
  p.fillRect(0, 0, 8, 50, kPanelRed);
  p.fillRect(8, 0, 3, 50, kDarkRed);
  p.setPen(kDarkRed);
  p.setFont(bold_font(20));
  p.drawText(QRectF(14, 0, 186, 50), Qt::AlignCenter, kToolName);
  return image;
}

// A red rounded tile with a white "K".
QImage icon(int size) {
  QImage image = canvas(size, size, QImage::Format_ARGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const qreal radius = size / 5.0;
  p.setPen(Qt::NoPen);
  p.setBrush(kDarkRed);
  p.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);
  p.setBrush(kPanelRed);
  const qreal inset = size / 16.0;
  p.drawRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), radius, radius);
  p.setPen(Qt::white);
  p.setFont(bold_font(size * 13 / 16));
  p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("K"));
  return image;
}

struct Picture {
  const char* file;
  std::function<QImage()> draw;
};

bool save(const QImage& image, const QString& path) {
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "kolva-make-assets: cannot write %s\n", qPrintable(path));
  return false;
}

// The theme's icon of one size; sizes beyond what a desktop draws are refused.
bool save_theme_icon(const QString& dir, const char* size_text) {
  constexpr int kSmallest = 8;
  constexpr int kLargest = 1024;
  bool ok = false;
  const int size = QString::fromLatin1(size_text).toInt(&ok);
  if (!ok || size < kSmallest || size > kLargest) {
    std::fprintf(stderr, "kolva-make-assets: \"%s\" is not an icon size (%d to %d)\n", size_text,
                 kSmallest, kLargest);
    return false;
  }
  const QString folder = dir + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "kolva-make-assets: cannot make %s\n", qPrintable(folder));
    return false;
  }
  return save(icon(size), folder + QStringLiteral("/kolva-prog.png"));
}

}  // namespace

int main(int argc, char** argv) {
  const bool theme_icons = argc >= 2 && std::strcmp(argv[1], "--theme-icons") == 0;
  if (argc != 2 && !(theme_icons && argc >= 4)) {
    std::fprintf(stderr,
                 "usage: kolva-make-assets OUTPUT_DIR\n"
                 "       kolva-make-assets --theme-icons OUTPUT_DIR SIZE...\n");
    return 2;
  }
  // Fonts need a GUI application; no screen is needed to paint into images.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  if (theme_icons) {
    const QString dir = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
      if (!save_theme_icon(dir, argv[i])) return 1;
    }
    return 0;
  }
  const Picture pictures[] = {
      {"led_red.png", [] { return lamp(QColor(230, 20, 20)); }},
      {"led_green.png", [] { return lamp(QColor(20, 200, 40)); }},
      {"led_yellow.png", [] { return lamp(QColor(245, 215, 0)); }},
      {"splash.png", splash},
      {"about.png", about},
      {"icon.png", [] { return icon(16); }},
      {"icon64.png", [] { return icon(64); }},
  };
  const QString dir = QString::fromLocal8Bit(argv[1]);
  for (const Picture& picture : pictures) {
    if (!save(picture.draw(), dir + QLatin1Char('/') + QLatin1String(picture.file))) return 1;
  }
  return 0;
}
