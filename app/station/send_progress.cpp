/*
 * Stores a SendProgress as four lines of text and reads it back: a fixed first line, then
 * database, offset and unit_id in that order. write_progress builds the whole text and hands it to
 * replace_file_durably; read_progress takes it apart line by line and yields nothing unless all of
 * it fits. The two spell the keys separately, so a change to the format has to be made in both.
 */
#include "send_progress.h"

#include <charconv>
#include <string_view>

#include "durable_file.h"
#include "file_read.h"
#include "unit_id.h"

namespace kolva {
namespace {

// Far more than the file ever holds.
constexpr std::uintmax_t kProgressFileLimit = 4096;
constexpr std::string_view kFirstLine = "kolva station log sent to a database";

// The text after "`key` " on the next line of `rest`, which it takes off.
std::optional<std::string_view> take_line(std::string_view& rest, std::string_view key) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  // The line is gone from `rest` even when the key does not match, so a caller cannot try a second
  // key on it.
  if (!line.starts_with(key) || !line.substr(key.size()).starts_with(' ')) return std::nullopt;
  return line.substr(key.size() + 1);
}

}  // namespace

std::filesystem::path progress_file_of(const std::filesystem::path& log) {
  std::filesystem::path file = log;
  file += ".sent";
  return file;
}

std::optional<SendProgress> read_progress(const std::filesystem::path& file) {
  std::string text;
  if (read_whole_file(file, kProgressFileLimit, text) != FileStatus::kRead) return std::nullopt;
  std::string_view rest = text;
  if (!rest.starts_with(kFirstLine) || !rest.substr(kFirstLine.size()).starts_with('\n'))
    return std::nullopt;
  rest.remove_prefix(kFirstLine.size() + 1);
  const auto database = take_line(rest, "database");
  const auto offset = take_line(rest, "offset");
  const auto unit_id = take_line(rest, "unit_id");
  if (!database || !offset || !unit_id || !rest.empty() || !is_unit_id(*unit_id))
    return std::nullopt;
  SendProgress progress{std::string(*database), 0, std::string(*unit_id)};
  const char* end = offset->data() + offset->size();
  const auto [at, error] = std::from_chars(offset->data(), end, progress.offset);
  // from_chars stops at the first character that is no digit: "120x" gives 120 with `at` on the x,
  // so only a full match counts. A number too large sets `error`.
  if (error != std::errc() || at != end) return std::nullopt;
  return progress;
}

std::error_code write_progress(const std::filesystem::path& file, const SendProgress& progress) {
  std::string database = progress.database;
  // A line end in the name would push the later keys out of place and make read_progress refuse
  // the file.
  for (char& c : database)
    if (c == '\n' || c == '\r') c = ' ';
  const std::string text = std::string(kFirstLine) + "\ndatabase " + database + "\noffset " +
                           std::to_string(progress.offset) + "\nunit_id " + progress.unit_id + "\n";
  const ReplaceOutcome outcome = replace_file_durably(file, text);
  if (outcome.replaced()) return {};
  // An empty error code would tell the caller that the write succeeded.
  return outcome.error ? outcome.error : std::make_error_code(std::errc::permission_denied);
}

}  // namespace kolva
