#include "station_log.h"

#include "csv_reader.h"
#include "durable_file.h"
#include "file_read.h"
#include "setting_names.h"
#include "system_error.h"

namespace kolva {
namespace {

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

const char* unit_result_word(UnitResult result) {
  switch (result) {
    case UnitResult::kPassed:
      return "passed";
    case UnitResult::kRefused:
      return "refused";
    case UnitResult::kFailed:
      break;
  }
  return "failed";
}

namespace {

std::string version_field(const std::optional<FirmwareVersion>& version) {
  return version ? version->text() : "";
}

std::size_t header_columns() {
  static const std::size_t columns = csv_fields(StationLog::header()).fields.size();
  return columns;
}

bool whole_row(const CsvRecord& record, bool in_quotes) {
  return !in_quotes && record.well_formed && record.fields.size() == header_columns();
}

// A line of text that is by itself a whole row of the log.
bool line_is_whole_row(std::string_view line) {
  CsvReader reader;
  for (char c : line) reader.take(c);
  return reader.take('\n') && whole_row(reader.record(), false);
}

// What the text after the last whole row is.
enum class LogEnd { kWholeRow, kCutRow, kDamaged };

LogEnd judge_end(const CsvReader& reader) {
  const CsvRecord& record = reader.record();
  if (whole_row(record, reader.in_quotes())) return LogEnd::kWholeRow;
  // Part of a row: fewer fields than a row has, or the last one still open.
  const std::size_t fields = record.fields.size();
  const bool part = record.well_formed &&
                    (reader.in_quotes() ? fields <= header_columns() : fields < header_columns());
  if (!part) return LogEnd::kDamaged;
  // A stray quote further up would make whole rows look like one open field:
  // those are never taken for a cut-off row.
  std::string_view text = reader.record_bytes();
  for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1))
    if (line_is_whole_row(text.substr(0, lf))) return LogEnd::kDamaged;
  return line_is_whole_row(text) ? LogEnd::kDamaged : LogEnd::kCutRow;
}

std::string_view without_line_end(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string StationLog::header() {
  std::string line = "time,port,device_code,firmware_before,firmware_after";
  for (const SettingInfo& s : kSettings) line += "," + std::string(s.name);
  return line + ",flashed,retries,result,message";
}

std::string StationLog::row(const UnitRecord& r) {
  std::string line = utc_time_text(r.time) + "," + csv_field(r.port) + ",";
  if (r.device_code) line += std::to_string(*r.device_code);
  line += "," + version_field(r.firmware_before) + "," + version_field(r.firmware_after);
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    line += ",";
    if (r.settings[i]) line += csv_field(setting_value_text(kSettings[i], *r.settings[i]));
  }
  line += std::string(",") + (r.flashed ? "yes" : "no") + "," + std::to_string(r.retries) + "," +
          unit_result_word(r.result) + "," + csv_field(r.message);
  return line;
}

StationLogOpen StationLog::failed(std::error_code error) {
  error_ = error;
  return StationLogOpen::kCannotWrite;
}

StationLogOpen StationLog::open(const std::filesystem::path& path) {
  repair_ = LogRepair::kNone;
  error_ = {};
  // Looked at before opening: a FIFO would block, and a file without any
  // write bit is read-only for root too, as for every file the tool writes.
  ReplaceOutcome check = replace_check(path);
  std::error_code error;
  if (check.replaced() && !std::filesystem::exists(path, error) && !error)
    check = replace_file_durably(path, header() + "\n");  // made whole or not at all
  switch (check.result) {
    case ReplaceResult::kReplaced:
      break;
    case ReplaceResult::kNotAFile:
      return StationLogOpen::kNotAFile;
    case ReplaceResult::kReadOnly:
      return StationLogOpen::kReadOnly;
    case ReplaceResult::kWriteFailed:
      return failed(check.error);
  }
  if (error) return failed(error);
  if (const std::error_code opened = file_.open(path)) {
    if (opened == std::errc::device_or_resource_busy) return StationLogOpen::kInUse;
    return failed(opened);
  }
  return mend_end(path);
}

// Reads the log through once (rows may be many, so in pieces) while this
// station holds it, and mends its end.
StationLogOpen StationLog::mend_end(const std::filesystem::path& path) {
  CsvReader reader;
  bool other_header = false;
  std::uintmax_t whole_end = 0;  // where the last whole record ends
  std::error_code error;
  const FileStatus status = read_in_pieces(
      path, kNoSizeLimit,
      [&](std::string_view piece) {
        for (char c : piece) {
          if (!reader.take(c)) continue;
          if (whole_end == 0 && without_line_end(reader.record_bytes()) != header()) {
            other_header = true;
            return false;
          }
          whole_end = reader.offset();
        }
        return true;
      },
      error);
  if (status == FileStatus::kNotAFile) return StationLogOpen::kNotAFile;
  if (status != FileStatus::kRead)
    return failed(error ? error : std::make_error_code(std::errc::io_error));
  if (other_header) return StationLogOpen::kOtherHeader;
  if (reader.offset() == 0) {
    // An empty file: the header goes in as one write, as a row does.
    error = file_.append(header() + "\n");
    return error ? failed(error) : StationLogOpen::kOpened;
  }
  if (reader.at_record_end()) return StationLogOpen::kOpened;
  LogEnd end = LogEnd::kWholeRow;
  if (whole_end == 0) {
    // Only the first line, without its line end: the header is never taken away.
    if (without_line_end(reader.record_bytes()) != header()) return StationLogOpen::kOtherHeader;
  } else {
    end = judge_end(reader);
  }
  switch (end) {
    case LogEnd::kWholeRow:
      error = file_.append("\n");
      repair_ = LogRepair::kCompletedLineEnd;
      break;
    case LogEnd::kCutRow:
      error = file_.cut_back(whole_end);
      repair_ = LogRepair::kRemovedCutRow;
      break;
    case LogEnd::kDamaged:
      return StationLogOpen::kDamagedEnd;
  }
  if (error) {
    repair_ = LogRepair::kNone;
    return failed(error);
  }
  return StationLogOpen::kOpened;
}

std::optional<std::string> StationLog::append(const UnitRecord& record) {
  // A row that did not reach the disk whole is not in the file.
  if (const std::error_code error = file_.append(row(record) + "\n"))
    return system_error_text(error);
  return std::nullopt;
}

}  // namespace kolva
