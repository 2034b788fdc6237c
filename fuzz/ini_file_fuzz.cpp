// The settings file: after WriteString(section, key, value) on any file,
// ReadString gives the value back, every other entry reads as before, the
// bytes of the file are those before with only that one value put in (in
// place of the old one, or as a new key line, with its section line when the
// section was missing), and writing the same again changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "ini_file.h"

namespace {

namespace fs = std::filesystem;
using kolva::fuzz::scratch_dir;

// No value can hold a line end, so this default tells "missing" apart.
constexpr std::string_view kMissing = "\n(missing)";

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool same_name(std::string_view a, std::string_view b) {
  a = trim(a);
  b = trim(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Entry {
  std::string section;
  std::string key;
};

// The sections and keys of a profile file: "[name]" lines (anything after
// the "]" ignored), "key=value" lines below a section; ";" lines are
// comments; lines end at LF with an optional CR before it; a UTF-8 mark
// before the first line is not part of it.
struct Layout {
  std::vector<std::string> sections;
  std::vector<Entry> entries;
};

Layout layout_of(std::string_view text) {
  Layout layout;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::optional<std::string> section;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      section = std::string(trim(line.substr(1, close - 1)));
      layout.sections.push_back(*section);
    } else if (const std::size_t eq = line.find('='); eq != std::string_view::npos && section) {
      layout.entries.push_back({*section, std::string(trim(line.substr(0, eq)))});
    }
  }
  return layout;
}

// Whether `after` is `before` with `inserted` put in at some place where
// `removed` stood, checked at every place the two texts allow.
bool one_change(std::string_view before, std::string_view after, std::string_view removed,
                std::string_view inserted, bool at_line_start) {
  if (after.size() + removed.size() != before.size() + inserted.size()) return false;
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
    ++prefix;
  for (std::size_t i = 0; i <= prefix && i + removed.size() <= before.size(); ++i) {
    if (at_line_start && i != 0 && before[i - 1] != '\n') continue;
    if (before.substr(i, removed.size()) == removed &&
        after.substr(i, inserted.size()) == inserted &&
        after.substr(i + inserted.size()) == before.substr(i + removed.size()))
      return true;
  }
  return false;
}

// The line end a new line takes: the file's first one, CR LF when it has none.
std::string_view line_end_of(std::string_view text) {
  const std::size_t lf = text.find('\n');
  return lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r') ? "\n" : "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(24);
  const std::string key = input.ConsumeRandomLengthString(24);
  const std::string value = input.ConsumeRandomLengthString(48);
  const bool file_exists = input.ConsumeBool();
  const std::string before = input.ConsumeRemainingBytesAsString();

  const fs::path path = scratch_dir() / "KVAT.ini";
  fs::remove(path);
  if (file_exists) {
    std::ofstream out(path, std::ios::binary);
    out.write(before.data(), static_cast<std::streamsize>(before.size()));
    FUZZ_CHECK(out.good());
  }
  const std::string_view old_text = file_exists ? std::string_view(before) : std::string_view();

  kolva::IniFile ini(path);
  const Layout layout = layout_of(old_text);
  std::vector<std::string> others_before;
  for (const Entry& e : layout.entries)
    others_before.push_back(ini.ReadString(e.section, e.key, kMissing));
  const std::string old_value = ini.ReadString(section, key, kMissing);

  try {
    ini.WriteString(section, key, value);
  } catch (const std::invalid_argument&) {
    // Refused names and values leave the file alone.
    const std::optional<std::string> now = read_bytes(path);
    FUZZ_CHECK(file_exists ? now == before : !now);
    return 0;
  }
  const std::optional<std::string> after = read_bytes(path);
  FUZZ_CHECK(after.has_value());

  FUZZ_CHECK(ini.ReadString(section, key, kMissing) == trim(value));
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const Entry& e = layout.entries[i];
    if (same_name(e.section, section) && same_name(e.key, key)) continue;
    FUZZ_CHECK(ini.ReadString(e.section, e.key, kMissing) == others_before[i]);
  }

  const std::string stored(trim(value));  // as a read gives it back
  if (old_value != kMissing) {
    FUZZ_CHECK(one_change(old_text, *after, old_value, stored, false));
  } else {
    bool section_there = false;
    for (const std::string& s : layout.sections) section_there |= same_name(s, section);
    const std::string_view eol = line_end_of(old_text);
    std::string line;
    if (!section_there) line.append("[").append(trim(section)).append("]").append(eol);
    line.append(trim(key)).append("=").append(stored).append(eol);
    // After a last line without a line end, the new line goes behind a new
    // line end (CR LF behind a CR, which stays part of the line).
    const bool open_end = !old_text.empty() && old_text.back() != '\n';
    const std::string_view close = old_text.ends_with('\r') ? "\r\n" : eol;
    FUZZ_CHECK(one_change(old_text, *after, "", line, true) ||
               (open_end && *after == std::string(old_text).append(close).append(line)));
  }

  ini.WriteString(section, key, value);
  FUZZ_CHECK(read_bytes(path) == after);
  return 0;
}
