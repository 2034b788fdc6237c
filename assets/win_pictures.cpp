// Turns the pictures kolva-make-assets drew (PNG) into what the Windows
// resource compiler embeds: 24-bit bitmaps for the window's pictures and one
// icon file holding both icon sizes.
//   kolva-win-pictures PNG_DIR OUT_DIR
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const char* const kPictures[] = {"led_red", "led_green", "led_yellow", "splash", "about"};
const char* const kIconSizes[] = {"icon", "icon64"};

void put16(QByteArray& out, std::uint16_t v) {
  out.append(static_cast<char>(v & 0xff));
  out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// An .ico whose images are stored as PNG, as Windows reads them since Vista.
bool write_icon(const QString& png_dir, const QString& path) {
  struct Entry {
    int width, height;
    QByteArray png;
  };
  std::vector<Entry> entries;
  for (const char* name : kIconSizes) {
    QFile file(png_dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray png = file.readAll();
    const QImage image = QImage::fromData(png, "PNG");
    if (image.isNull() || image.width() > 256 || image.height() > 256) return false;
    entries.push_back({image.width(), image.height(), png});
  }
  QByteArray out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon, not a cursor
  put16(out, static_cast<std::uint16_t>(entries.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
  for (const Entry& e : entries) {
    out.append(static_cast<char>(e.width == 256 ? 0 : e.width));  // 0 stands for 256
    out.append(static_cast<char>(e.height == 256 ? 0 : e.height));
    out.append('\0');  // no palette
    out.append('\0');  // reserved
    put16(out, 1);     // planes
    put16(out, 32);    // bits a pixel
    put32(out, static_cast<std::uint32_t>(e.png.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(e.png.size());
  }
  for (const Entry& e : entries) out.append(e.png);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kolva-win-pictures PNG_DIR OUT_DIR\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString in = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);
  for (const char* name : kPictures) {
    const QString from = in + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    const QString to = out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".bmp");
    const QImage image(from);
    if (image.isNull() || !image.convertToFormat(QImage::Format_RGB888).save(to, "BMP")) {
      std::fprintf(stderr, "cannot turn %s into %s\n", qPrintable(from), qPrintable(to));
      return 1;
    }
  }
  const QString icon = out + QStringLiteral("/kolva-prog.ico");
  if (!write_icon(in, icon)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(icon));
    return 1;
  }
  return 0;
}
