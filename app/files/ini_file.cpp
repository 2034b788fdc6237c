#include "ini_file.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ascii.h"
#include "durable_file.h"
#include "file_read.h"
#include "platform_error.h"
#include "utf8_path.h"

namespace kolva {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of the file: its text is [begin, end), without the line end;
// the next line starts at `next`.
struct Line {
  std::size_t begin;
  std::size_t end;
  std::size_t next;
};

// Lines end at LF or CR LF; a last line without a line end counts.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t begin = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  while (begin < text.size()) {
    std::size_t lf = text.find('\n', begin);
    if (lf == std::string_view::npos) {
      lines.push_back({begin, text.size(), text.size()});
      break;
    }
    std::size_t end = (lf > begin && text[lf - 1] == '\r') ? lf - 1 : lf;
    lines.push_back({begin, end, lf + 1});
    begin = lf + 1;
  }
  return lines;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// [begin, end) narrowed to leave out the spaces and tabs around it.
std::pair<std::size_t, std::size_t> trimmed(std::string_view text, std::size_t begin,
                                            std::size_t end) {
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return {begin, end};
}

std::string_view trim_blanks(std::string_view text) {
  auto [begin, end] = trimmed(text, 0, text.size());
  return text.substr(begin, end - begin);
}

bool same_name(std::string_view a, std::string_view b) {
  return equal_ignoring_ascii_case(a, b);
}

struct ParsedLine {
  enum Kind { kOther, kSection, kKey };
  Kind kind = kOther;
  std::string_view name;        // section or key name, trimmed
  std::size_t value_begin = 0;  // the key's value, trimmed, as offsets into the file
  std::size_t value_end = 0;
};

// Blank lines, ";" comments and lines that are neither a section nor a key
// are kOther and are never read or changed.
ParsedLine parse_line(std::string_view text, const Line& line) {
  ParsedLine parsed;
  auto [begin, end] = trimmed(text, line.begin, line.end);
  if (begin == end || text[begin] == ';') return parsed;
  std::string_view content = text.substr(begin, end - begin);
  if (content.front() == '[') {
    std::size_t close = content.find(']');
    if (close == std::string_view::npos) return parsed;
    auto [name_begin, name_end] = trimmed(text, begin + 1, begin + close);
    parsed.kind = ParsedLine::kSection;
    parsed.name = text.substr(name_begin, name_end - name_begin);
    return parsed;
  }
  std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) return parsed;
  auto [key_begin, key_end] = trimmed(text, begin, begin + equals);
  auto [value_begin, value_end] = trimmed(text, begin + equals + 1, end);
  parsed.kind = ParsedLine::kKey;
  parsed.name = text.substr(key_begin, key_end - key_begin);
  parsed.value_begin = value_begin;
  parsed.value_end = value_end;
  return parsed;
}

// Where a key is, or where it would go.
struct Place {
  bool section_found = false;
  std::optional<ParsedLine> key;  // the first matching key of the first matching section
  std::size_t insert_at = 0;      // for a new key: after the section's last key line
};

// Names are compared as the file's lines give them: without blanks around.
Place find(std::string_view text, std::string_view section, std::string_view key) {
  section = trim_blanks(section);
  key = trim_blanks(key);
  Place place;
  bool inside = false;
  for (const Line& line : split_lines(text)) {
    ParsedLine parsed = parse_line(text, line);
    if (parsed.kind == ParsedLine::kSection) {
      if (inside) break;  // the first matching section has ended
      if (same_name(parsed.name, section)) {
        inside = true;
        place.section_found = true;
        place.insert_at = line.next;
      }
    } else if (inside && parsed.kind == ParsedLine::kKey) {
      if (same_name(parsed.name, key)) {
        place.key = parsed;
        break;
      }
      place.insert_at = line.next;
    }
  }
  return place;
}

// "KVAT.ini" holds one short section; a file far larger is not ours to load.
constexpr std::uintmax_t kMaxIniBytes = 64 * 1024;

// New lines take the file's own line end: LF when its first line ends in a
// bare LF, otherwise CR LF (the Windows format), also for a new file and for
// a file that has no line end yet.
std::string_view line_end_of(std::string_view text) {
  std::size_t lf = text.find('\n');
  if (lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r')) return "\n";
  return "\r\n";
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Takes the names and value as they will be stored (trimmed).
void check_names(std::string_view section, std::string_view key, std::string_view value) {
  if (section.empty() || key.empty() || has_line_break(section) || has_line_break(key) ||
      has_line_break(value) || section.find(']') != std::string_view::npos ||
      key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '[') {
    throw std::invalid_argument("not a valid settings file entry");
  }
}

// Which control characters make the bytes no text file; nothing when they are text.
std::optional<IniFault> text_fault(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return IniFault::kNulByte;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F)
      return IniFault::kNotText;
  }
  return std::nullopt;
}

// A key and value to store, as a read gives them back: blanks around a name
// would make it one that no read finds, and blanks around a value would pile
// up in front of the old ones on each write.
struct Entry {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

Entry checked_entry(std::string_view section, std::string_view key, std::string_view value) {
  const Entry entry{trim_blanks(section), trim_blanks(key), trim_blanks(value)};
  check_names(entry.section, entry.key, entry.value);
  return entry;
}

// `text` with the entry's value replaced, or the key (and its section) added.
std::string with_entry(std::string text, const Entry& entry) {
  const Place place = find(text, entry.section, entry.key);
  const std::string_view eol = line_end_of(text);
  const bool open_last_line = !text.empty() && text.back() != '\n';
  if (place.key) {
    text.replace(place.key->value_begin, place.key->value_end - place.key->value_begin,
                 entry.value);
    return text;
  }
  std::string added;
  const std::size_t at = place.section_found ? place.insert_at : text.size();
  // The last line is closed first; behind a CR only CR LF keeps that CR
  // part of the line, where a lone LF would turn it into the line's end.
  if (at == text.size() && open_last_line) added += text.back() == '\r' ? "\r\n" : eol;
  if (!place.section_found) added.append("[").append(entry.section).append("]").append(eol);
  added.append(entry.key).append("=").append(entry.value).append(eol);
  text.insert(at, added);
  return text;
}

}  // namespace

IniText IniText::read(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  IniText read;
  std::error_code error;
  const fs::file_status link = fs::symlink_status(path, error);
  if (link.type() == fs::file_type::not_found) {
    read.missing_ = true;
    return read;
  }
  if (fs::is_symlink(link) && fs::status(path, error).type() == fs::file_type::not_found) {
    read.fault_ = IniFault::kDanglingLink;
    return read;
  }
  std::string text;
  switch (read_whole_file(path, kMaxIniBytes, text)) {
    case FileStatus::kRead:
      break;
    case FileStatus::kMissing:
      read.missing_ = true;  // gone since it was looked at
      return read;
    case FileStatus::kNotAFile:
      read.fault_ = IniFault::kNotAFile;
      return read;
    case FileStatus::kTooLarge:
      read.fault_ = IniFault::kTooLarge;
      return read;
    case FileStatus::kUnreadable:
      read.fault_ = IniFault::kUnreadable;
      return read;
  }
  read.fault_ = text_fault(text);
  read.bytes_ = std::move(text);
  return read;
}

std::string IniText::value(std::string_view section, std::string_view key,
                           std::string_view default_value) const {
  if (!bytes_) return std::string(default_value);
  const Place place = find(*bytes_, section, key);
  if (!place.key) return std::string(default_value);
  return bytes_->substr(place.key->value_begin, place.key->value_end - place.key->value_begin);
}

std::optional<IniFault> ini_fault(const std::filesystem::path& path) {
  return IniText::read(path).fault();
}

bool links_elsewhere(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  // Far more links in a row than anyone makes: a loop.
  constexpr int kMaxLinks = 40;
  std::error_code error;
  fs::path current = path;
  for (int links = 0; fs::is_symlink(fs::symlink_status(current, error)); ++links) {
    if (links == kMaxLinks) return true;
    const fs::path next = fs::read_symlink(current, error);
    if (error) return true;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  // The last name of the chain, whether or not a file has it yet.
  return current != path && !equal_ignoring_ascii_case(path_to_utf8(current.filename()),
                                                       path_to_utf8(path.filename()));
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  return IniText::read(path_).value(section, key, default_value);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  WriteString(IniText::read(path_), section, key, value);
}

IniText IniFile::WriteString(const IniText& now, std::string_view section, std::string_view key,
                             std::string_view value) {
  const Entry entry = checked_entry(section, key, value);
  const Wording failure = worded("error_cannot_write", {path_to_utf8(path_)});
  // Shown as a file that may not be written is: the link stays as it is.
  if (links_elsewhere(path_)) throw FileWriteError(failure, {});
  // A missing file, or a link to nothing, is made anew; one that is there but
  // cannot be read is never replaced, since its other contents would be lost.
  if (!now.bytes_ && !now.missing_ && now.fault_ != IniFault::kDanglingLink)
    throw FileWriteError(failure, {});
  IniText after;
  after.bytes_ = with_entry(now.bytes_.value_or(std::string()), entry);
  after.fault_ = text_fault(*after.bytes_);
  const ReplaceOutcome written = replace_file_durably(path_, *after.bytes_);
  if (!written.replaced()) throw FileWriteError(failure, written.error);
  return after;
}

}  // namespace kolva
