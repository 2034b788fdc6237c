#pragma once
// Firmware package files "*.upd": a short header whose line 1 gives the
// device code and line 2 the firmware version, then, after the marker line
// "[Hex]", the image as lines of 16 hexadecimal digits, 9 lines to a block.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol.h"

namespace kolva {

inline constexpr std::size_t kDeviceLine = 1;   // line index, counted from 0
inline constexpr std::size_t kVersionLine = 2;  // line index, counted from 0
inline constexpr std::size_t kMinPackageLines = 6;
inline constexpr std::size_t kLinesPerBlock = 9;
inline constexpr std::size_t kBytesPerLine = kBlockSize / kLinesPerBlock;
inline constexpr std::string_view kImageMarker = "[Hex]";

// The whole file as lines: CR LF, LF and a lone CR each end a line, a NUL
// byte ends the text, a last line without a line end counts and a final line
// end starts no further line. Throws PlatformError "Cannot open file <path>"
// when the file cannot be read (a directory or a device included).
std::vector<std::string> load_package_lines(const std::filesystem::path& path);
// The same for a file's whole contents, already read.
std::vector<std::string> split_package_lines(std::string_view contents);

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

enum class ImageFault { kCannotOpen, kNoMarker, kDamaged, kReadError };

// The image of a package, or why it will not be sent. A package whose image
// is damaged anywhere is refused whole, before anything reaches the device.
struct ImageCheck {
  std::vector<Block> blocks;        // every block, in file order; empty when refused
  std::optional<ImageFault> fault;  // set when refused
  std::size_t line = 0;             // kDamaged: the line at fault, counted from 1
  bool ok() const { return !fault.has_value(); }
};

// Lines before the first line that is exactly "[Hex]" are not looked at.
// Every later line must begin with 16 hexadecimal digits (more characters
// are ignored) and the lines must make whole blocks of 9; blank lines after
// the last block are ignored. A package without a single block is treated
// as one without a marker: it holds no firmware to send.
ImageCheck read_image(const std::filesystem::path& path);
// The same for a file's whole contents, already read.
ImageCheck read_image_text(std::string_view contents);

// A package read once: its lines and its image come from the same bytes, so
// what was checked is what will be sent, whatever happens to the file later.
struct PackageFile {
  std::vector<std::string> lines;
  ImageCheck image;
};
// Throws PlatformError "Cannot open file <path>" as load_package_lines does.
PackageFile load_package(const std::filesystem::path& path);

// The text shown for a refused image; empty when the image is fine.
std::string refusal_message(const ImageCheck& check, const std::string& file_name);

}  // namespace kolva
