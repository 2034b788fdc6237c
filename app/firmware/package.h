#pragma once
// Firmware package files "*.upd": a short header whose line 1 gives the
// device code and line 2 the firmware version, then, after the marker line
// "[Hex]", the image as lines of 16 hexadecimal digits, 9 lines to a block.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform_error.h"
#include "protocol.h"

namespace kolva {

inline constexpr std::size_t kDeviceLine = 1;   // line index, counted from 0
inline constexpr std::size_t kVersionLine = 2;  // line index, counted from 0
inline constexpr std::size_t kMinPackageLines = 6;
inline constexpr std::size_t kLinesPerBlock = 9;
inline constexpr std::size_t kBytesPerLine = kBlockSize / kLinesPerBlock;
inline constexpr std::string_view kImageMarker = "[Hex]";
// The longest data line, line end not counted: a reader with a line buffer
// of 100 characters takes a longer one apart into several lines, so such a
// line can only be damage.
inline constexpr std::size_t kMaxDataLineChars = 98;

// A real package is about 15 KB (97 blocks of 9 lines of some 18 bytes). A
// file far larger is no package, and is refused before it is read.
inline constexpr std::uintmax_t kMaxPackageBytes = 1024 * 1024;  // 1 MiB

// A file refused for its size; the text names the file and the limit.
class PackageTooLarge : public PlatformError {
 public:
  explicit PackageTooLarge(const std::filesystem::path& path);
};

// The whole file as lines: CR LF, LF and a lone CR each end a line, a NUL
// byte ends the text, a last line without a line end counts and a final line
// end starts no further line. Only a regular file is opened: anything else
// (a directory, a pipe, a device) throws PlatformError "Cannot open file
// <path>", as a file that cannot be read does; one larger than
// kMaxPackageBytes throws PackageTooLarge.
std::vector<std::string> load_package_lines(const std::filesystem::path& path);
// The same for a file's whole contents, already read.
std::vector<std::string> split_package_lines(std::string_view contents);

// What the catalogue needs of a file: its lines counted as
// load_package_lines counts them, but no further than kMinPackageLines, and
// the device and version lines when it has that many. Only the start of the
// file is read. Throws as load_package_lines does.
struct PackageHeader {
  std::size_t lines = 0;  // at most kMinPackageLines
  std::string device_line;
  std::string version_line;
};
PackageHeader read_package_header(const std::filesystem::path& path);

// A header line is a name, one "=" or space, then the value up to the next
// space: "Device=72", "Device= 72" and "Device 72 more" all give "72", while
// "Device = 72" gives "=". An absent value is empty.
std::string header_value(const std::string& line);

// The version line split as the update checks it: the name up to "=" or a
// space, the major part up to ".", the minor part up to the next space.
struct VersionParts {
  std::string major;
  std::string minor;
};
VersionParts version_parts(const std::string& line);

// The version line as the update checks it before sending anything: both
// parts must be integers, else the conversion error is raised.
void check_version_line(const std::string& line);

// A whole text as a 32-bit integer: optional leading spaces, an optional
// sign, then decimal digits, or hexadecimal ones after "$", "x" or "0x".
// Anything else, an empty text and trailing spaces included, throws
// PlatformError "'<text>' is not a valid integer value".
int StrToInt(const std::string& text);

// The device code a package is made for, from its device line (line 1), as
// the catalogue and the update both read it; a value that is not a number
// raises the conversion error.
int package_device_code(const std::string& device_line);

enum class ImageFault { kCannotOpen, kTooLarge, kNoMarker, kDamaged, kReadError };

// The image of a package, or why it will not be sent. A package whose image
// is damaged anywhere is refused whole, before anything reaches the device.
struct ImageCheck {
  std::vector<Block> blocks;        // every block, in file order; empty when refused
  std::optional<ImageFault> fault;  // set when refused
  std::size_t line = 0;             // kDamaged: the line at fault, counted from 1
  bool ok() const { return !fault.has_value(); }
};

// Lines before the first line that is exactly "[Hex]" are not looked at.
// Blank lines at the end of the file are dropped; the lines after the marker
// then make blocks of 9, and every line of a whole block must begin with 16
// hexadecimal digits (more characters, up to kMaxDataLineChars, are ignored). The lines after the
// last whole block make a block that is never completed: they are not sent and not looked at. A
// package without a single block is treated as one without a marker: it holds no firmware to send.
ImageCheck read_image(const std::filesystem::path& path);
// The same for a file's whole contents, already read.
ImageCheck read_image_text(std::string_view contents);

// A package read once: its lines and its image come from the same bytes, so
// what was checked is what will be sent, whatever happens to the file later.
struct PackageFile {
  std::vector<std::string> lines;
  ImageCheck image;
  std::string contents;  // the bytes read, which a signature is checked against
};
// Throws PlatformError "Cannot open file <path>" as load_package_lines does.
PackageFile load_package(const std::filesystem::path& path);

}  // namespace kolva
