// The package header as both readers take it apart: the file as lines (and
// the catalogue's count of its first lines), the value of a header line, the
// two parts of a version line, and the integer conversion. The C tokenizer,
// which the header format is defined by, is the reference for the splitting;
// a plain digit parser for the conversion.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "package.h"
#include "platform_error.h"

namespace {

using kolva::fuzz::scratch_dir;

// Tokens of `line` split with strtok_r, one delimiter set per call.
std::vector<std::string> strtok_tokens(const std::string& line,
                                       const std::vector<const char*>& delimiters) {
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  std::vector<std::string> tokens;
  char* state = nullptr;
  char* from = text.data();
  for (const char* set : delimiters) {
    const char* token = strtok_r(from, set, &state);
    from = nullptr;
    tokens.emplace_back(token ? token : "");
    if (!token) state = text.data() + line.size();  // the rest stays empty
  }
  return tokens;
}

// Spaces, a sign, "$", "x" or "0x" for hexadecimal, then only digits of the
// base, fitting 32 bits.
std::optional<std::int32_t> reference_int(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    if (value > std::int64_t{1} << 32) value = std::int64_t{1} << 32;  // out of range anyway
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void check_conversion(const std::string& text) {
  const std::optional<std::int32_t> expected = reference_int(text);
  try {
    const int value = kolva::StrToInt(text);
    FUZZ_CHECK(expected && *expected == value);
    FUZZ_CHECK(kolva::StrToInt(std::to_string(value)) == value);
  } catch (const kolva::PlatformError& e) {
    FUZZ_CHECK(!expected);
    FUZZ_CHECK(e.what() == "'" + text + "' is not a valid integer value");
  }
}

void check_header_line(const std::string& line) {
  const std::vector<std::string> value = strtok_tokens(line, {" =", " "});
  FUZZ_CHECK(kolva::header_value(line) == value[1]);
  const std::vector<std::string> version = strtok_tokens(line, {" =", ".", " "});
  const kolva::VersionParts parts = kolva::version_parts(line);
  FUZZ_CHECK(parts.major == version[1]);
  FUZZ_CHECK(parts.minor == version[2]);
  check_conversion(value[1]);
  check_conversion(parts.major);
  check_conversion(parts.minor);
}

// The lines as the string list gives them: the text ends at a NUL, CR LF,
// LF and a lone CR each end a line, and a final line end starts no line.
void check_lines(std::string_view data, const std::vector<std::string>& lines) {
  std::string text(data.substr(0, data.find('\0')));
  std::string normal;  // every line end as one LF
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normal += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normal += text[i];
    }
  }
  std::size_t count = 0;
  for (char c : normal) count += c == '\n';
  if (!normal.empty() && normal.back() != '\n') ++count;
  FUZZ_CHECK(lines.size() == count);
  std::string joined;
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    joined += line + '\n';
  }
  if (normal.empty() || normal.back() != '\n') normal += '\n';
  FUZZ_CHECK(lines.empty() ? text.empty() : joined == normal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path file = scratch_dir() / "header.upd";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    FUZZ_CHECK(out.good());
  }
  const std::vector<std::string> lines = kolva::load_package_lines(file);
  check_lines(input, lines);
  // The catalogue reads only the start of the file, and must count alike.
  const kolva::PackageHeader header = kolva::read_package_header(file);
  FUZZ_CHECK(header.lines == std::min(lines.size(), kolva::kMinPackageLines));
  if (header.lines == kolva::kMinPackageLines) {
    FUZZ_CHECK(header.device_line == lines[kolva::kDeviceLine]);
    FUZZ_CHECK(header.version_line == lines[kolva::kVersionLine]);
  }
  // The header is lines 1 and 2; any line may stand there.
  for (std::size_t i = 0; i < lines.size() && i < 8; ++i) check_header_line(lines[i]);
  return 0;
}
