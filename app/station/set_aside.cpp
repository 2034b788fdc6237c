/*
 * Keeps a list of refused rows as text, one line per row under a fixed first line. write_set_aside
 * replaces the whole file with the rows it is given, so a caller that wants to keep earlier rows
 * has to pass them again. read_set_aside splits each line at fixed places, which works because the
 * writer first takes line ends out of the time and reason and spaces out of the time.
 */
#include "set_aside.h"

#include <string_view>
#include <utility>

#include "durable_file.h"
#include "file_read.h"
#include "unit_id.h"

namespace kolva {
namespace {

// Far more than a station's refused rows; a file larger is no such file.
constexpr std::uintmax_t kSetAsideFileLimit = 64 * 1024 * 1024;
constexpr std::string_view kFirstLine = "kolva station log rows the database refused";
constexpr std::size_t kUnitIdLength = 36;

// One line: no line end may come from the database's reason.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The time as one word: the reason follows its first space.
std::string one_word(std::string text) {
  text = one_line(std::move(text));
  for (char& c : text)
    if (c == ' ') c = '_';
  return text;
}

}  // namespace

std::filesystem::path set_aside_file_of(const std::filesystem::path& log) {
  std::filesystem::path file = log;
  file += ".refused";
  return file;
}

std::vector<SetAsideRow> read_set_aside(const std::filesystem::path& file) {
  std::string text;
  if (read_whole_file(file, kSetAsideFileLimit, text) != FileStatus::kRead) return {};
  std::string_view rest = text;
  if (!rest.starts_with(kFirstLine) || !rest.substr(kFirstLine.size()).starts_with('\n')) return {};
  rest.remove_prefix(kFirstLine.size() + 1);
  // Text after the last line end is not taken as a row.
  std::vector<SetAsideRow> rows;
  // "<unit id> <time> <reason>"
  for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;
       rest.remove_prefix(end + 1)) {
    const std::string_view line = rest.substr(0, end);
    // The least a line can hold is 36 characters of id, a space and one more, so 38. The size is
    // tested first, which keeps line[36] within the line.
    if (line.size() < kUnitIdLength + 2 || !is_unit_id(line.substr(0, kUnitIdLength)) ||
        line[kUnitIdLength] != ' ')
      continue;
    const std::string_view after = line.substr(kUnitIdLength + 1);
    // Only the first space divides: "- value too long" gives the time "-" and the reason "value
    // too long". An empty reason still has its space before it and is read back as empty.
    const std::size_t space = after.find(' ');
    if (space == std::string_view::npos) continue;
    rows.push_back({std::string(line.substr(0, kUnitIdLength)), std::string(after.substr(0, space)),
                    std::string(after.substr(space + 1))});
  }
  return rows;
}

std::error_code write_set_aside(const std::filesystem::path& file,
                                const std::vector<SetAsideRow>& rows) {
  std::error_code error;
  if (rows.empty()) {
    // A file that is already missing is no error to remove.
    std::filesystem::remove(file, error);
    return error;
  }
  std::string text = std::string(kFirstLine) + "\n";
  // An empty time would leave two spaces in a row, so "-" holds its place; it is read back as "-",
  // not as empty.
  for (const SetAsideRow& row : rows)
    text += row.unit_id + " " + (row.time.empty() ? "-" : one_word(row.time)) + " " +
            one_line(row.reason) + "\n";
  const ReplaceOutcome outcome = replace_file_durably(file, text);
  if (outcome.replaced()) return {};
  return outcome.error ? outcome.error : std::make_error_code(std::errc::permission_denied);
}

}  // namespace kolva
