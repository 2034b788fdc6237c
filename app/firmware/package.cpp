#include "package.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <limits>

#include "file_read.h"
#include "platform_error.h"
#include "utf8_path.h"

namespace kolva {
namespace {

template <typename Consume>
FileStatus read_package(const std::filesystem::path& path, Consume consume,
                        std::error_code& error) {
  return read_in_pieces(path, kMaxPackageBytes, consume, error);
}

FileStatus read_whole_package(const std::filesystem::path& path, std::string& contents,
                              std::error_code& error) {
  return read_whole_file(path, kMaxPackageBytes, contents, error);
}

// A package's lines, from its text given in pieces: CR LF, LF and a lone CR
// each end a line (a CR LF split between two pieces too), a NUL ends the
// text, and a last line without a line end counts.
class LineSplitter {
 public:
  // False once the text has ended at a NUL.
  bool feed(std::string_view piece) {
    for (const char c : piece) {
      if (ended_) return false;
      const bool lf_after_cr = after_cr_ && c == '\n';
      after_cr_ = false;
      if (lf_after_cr) continue;
      if (c == '\0') {
        ended_ = true;
      } else if (c == '\r' || c == '\n') {
        lines_.push_back(std::move(current_));
        current_.clear();
        after_cr_ = c == '\r';
      } else {
        current_ += c;
      }
    }
    return !ended_;
  }

  std::vector<std::string> finish() && {
    if (!current_.empty()) lines_.push_back(std::move(current_));
    return std::move(lines_);
  }

  std::size_t complete_lines() const { return lines_.size(); }

 private:
  std::vector<std::string> lines_;
  std::string current_;
  bool after_cr_ = false;
  bool ended_ = false;
};

// Throws the error that a failed read of a package's lines raises.
void throw_for(FileStatus status, const std::error_code& error, const std::filesystem::path& path) {
  if (status == FileStatus::kTooLarge) throw PackageTooLarge(path);
  // The system's reason goes with a file that is there but cannot be read;
  // a missing one needs none.
  if (status != FileStatus::kRead)
    throw FileReadError(worded("error_cannot_open", {path_to_utf8(path)}),
                        status == FileStatus::kUnreadable ? error : std::error_code{});
}

// Splits as the C tokenizer does, on a copy of the position instead of the
// text: each call skips delimiters, takes the characters up to the next
// delimiter and uses that one delimiter up; at the end it gives "".
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : rest_(text) {}

  std::string next(std::string_view delimiters) {
    const std::size_t begin = rest_.find_first_not_of(delimiters);
    if (begin == std::string_view::npos) {
      rest_ = {};
      return {};
    }
    const std::size_t end = rest_.find_first_of(delimiters, begin);
    std::string token(rest_.substr(begin, end - begin));
    rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end + 1);
    return token;
  }

 private:
  std::string_view rest_;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int digit_value(char c, int base) {
  const int value = hex_digit(c);
  return value < base ? value : -1;
}

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Lines of the image as a text stream gives them: a line ends at LF, and a
// CR right before it belongs to the line end.
std::vector<std::string_view> image_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t lf = text.find('\n', begin);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    std::size_t end = (lf > begin && text[lf - 1] == '\r') ? lf - 1 : lf;
    lines.push_back(text.substr(begin, end - begin));
    begin = lf + 1;
  }
  return lines;
}

// The 8 bytes of a data line into `out`; false unless the line begins with
// 16 hexadecimal digits and is no longer than a data line may be.
bool parse_data_line(std::string_view line, std::uint8_t* out) {
  if (line.size() < 2 * kBytesPerLine || line.size() > kMaxDataLineChars) return false;
  for (std::size_t i = 0; i < kBytesPerLine; ++i) {
    const int high = hex_digit(line[2 * i]);
    const int low = hex_digit(line[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

ImageCheck refused(ImageFault fault, std::size_t line = 0) {
  ImageCheck check;
  check.fault = fault;
  check.line = line;
  return check;
}

}  // namespace

PackageTooLarge::PackageTooLarge(const std::filesystem::path& path)
    : PlatformError(worded("error_too_large",
                           {path_to_utf8(path), std::to_string(kMaxPackageBytes / 1024 / 1024),
                            std::to_string(kMaxPackageBytes)})) {}

std::vector<std::string> load_package_lines(const std::filesystem::path& path) {
  LineSplitter splitter;
  std::error_code error;
  const FileStatus status = read_package(
      path, [&](std::string_view piece) { return splitter.feed(piece); }, error);
  throw_for(status, error, path);
  return std::move(splitter).finish();
}

PackageHeader read_package_header(const std::filesystem::path& path) {
  LineSplitter splitter;
  std::error_code error;
  const FileStatus status = read_package(
      path,
      [&](std::string_view piece) {
        return splitter.feed(piece) && splitter.complete_lines() < kMinPackageLines;
      },
      error);
  throw_for(status, error, path);
  std::vector<std::string> lines = std::move(splitter).finish();
  PackageHeader header;
  header.lines = std::min(lines.size(), kMinPackageLines);
  if (header.lines == kMinPackageLines) {
    header.device_line = std::move(lines[kDeviceLine]);
    header.version_line = std::move(lines[kVersionLine]);
  }
  return header;
}

std::vector<std::string> split_package_lines(std::string_view contents) {
  LineSplitter splitter;
  splitter.feed(contents);
  return std::move(splitter).finish();
}

PackageFile load_package(const std::filesystem::path& path) {
  std::string contents;
  std::error_code error;
  const FileStatus status = read_whole_package(path, contents, error);
  throw_for(status, error, path);
  PackageFile package{split_package_lines(contents), read_image_text(contents), {}};
  package.contents = std::move(contents);
  return package;
}

std::string header_value(const std::string& line) {
  Tokenizer tokens(line);
  tokens.next(" =");
  return tokens.next(" ");
}

VersionParts version_parts(const std::string& line) {
  Tokenizer tokens(line);
  tokens.next(" =");
  VersionParts parts;
  parts.major = tokens.next(".");
  parts.minor = tokens.next(" ");
  return parts;
}

int package_device_code(const std::string& device_line) {
  return StrToInt(header_value(device_line));
}

void check_version_line(const std::string& line) {
  const VersionParts parts = version_parts(line);
  StrToInt(parts.major);
  StrToInt(parts.minor);
}

int StrToInt(const std::string& text) {
  const PlatformError not_an_integer(worded("error_not_integer", {text}));
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) throw not_an_integer;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) throw not_an_integer;
  const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                      : std::int64_t{std::numeric_limits<std::int32_t>::max()};
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = digit_value(text[i], base);
    if (digit < 0) throw not_an_integer;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) throw not_an_integer;
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

ImageCheck read_image(const std::filesystem::path& path) {
  std::string contents;
  std::error_code error;
  switch (read_whole_package(path, contents, error)) {
    case FileStatus::kRead:
      return read_image_text(contents);
    case FileStatus::kTooLarge:
      return refused(ImageFault::kTooLarge);
    case FileStatus::kMissing:
    case FileStatus::kNotAFile:
    case FileStatus::kUnreadable:
      break;
  }
  return refused(ImageFault::kCannotOpen);
}

ImageCheck read_image_text(std::string_view contents) {
  const std::vector<std::string_view> lines = image_lines(contents);
  const auto marker = std::find(lines.begin(), lines.end(), kImageMarker);
  if (marker == lines.end()) return refused(ImageFault::kNoMarker);

  // Blank lines after the last line with content end the image.
  std::size_t end = lines.size();
  while (end > 0 && is_blank_line(lines[end - 1])) --end;

  // Only whole blocks are sent; the lines after the last one are not looked at.
  const std::size_t first = static_cast<std::size_t>(marker - lines.begin()) + 1;
  const std::size_t data_lines = end > first ? end - first : 0;
  const std::size_t whole_end = first + data_lines / kLinesPerBlock * kLinesPerBlock;

  ImageCheck check;
  Block block{};
  for (std::size_t index = first; index < whole_end; index += kLinesPerBlock) {
    for (std::size_t place = 0; place < kLinesPerBlock; ++place) {
      if (!parse_data_line(lines[index + place], block.data() + kBytesPerLine * place)) {
        return refused(ImageFault::kDamaged, index + place + 1);
      }
    }
    check.blocks.push_back(block);
  }
  if (check.blocks.empty()) return refused(ImageFault::kNoMarker);
  return check;
}

}  // namespace kolva
