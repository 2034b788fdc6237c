#include "station_log.h"

#include "csv_reader.h"
#include "durable_file.h"
#include "file_read.h"
#include "setting_names.h"
#include "system_error.h"
#include "unit_id.h"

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

std::string_view line_end_of(std::string_view record) {
  if (record.ends_with("\r\n")) return "\r\n";
  return record.ends_with('\n') ? "\n" : "";
}

std::string_view without_line_end(std::string_view record) {
  record.remove_suffix(line_end_of(record).size());
  return record;
}

// The header of the file, when it is one of the log's.
std::optional<LogColumns> columns_of(std::string_view header_line) {
  if (header_line == StationLog::header()) return StationLog::columns();
  if (header_line == StationLog::header_without_ids())
    return LogColumns{csv_fields(StationLog::header_without_ids()).fields.size(), false};
  return std::nullopt;
}

}  // namespace

std::string StationLog::header_without_ids() {
  std::string line = "time,port,device_code,firmware_before,firmware_after";
  for (const SettingInfo& s : kSettings) line += "," + std::string(s.name);
  return line + ",flashed,retries,result,message";
}

std::string StationLog::header() {
  return header_without_ids() + ",station,unit_id";
}

LogColumns StationLog::columns() {
  static const LogColumns columns{csv_fields(header()).fields.size(), true};
  return columns;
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
          unit_result_word(r.result) + "," + csv_field(r.message) + "," + csv_field(r.station) +
          "," + r.unit_id;
  return line;
}

StationLogOpen StationLog::failed(std::error_code error) {
  error_ = error;
  return StationLogOpen::kCannotWrite;
}

StationLogOpen StationLog::open(const std::filesystem::path& path, const std::string& station) {
  repair_ = LogRepair::kNone;
  upgraded_rows_.reset();
  error_ = {};
  if (const StationLogOpen held = open_held(path); held != StationLogOpen::kOpened) return held;
  bool without_ids = false;
  if (const StationLogOpen mended = mend_end(path, without_ids); mended != StationLogOpen::kOpened)
    return mended;
  return without_ids ? upgrade(path, station) : StationLogOpen::kOpened;
}

// Makes the log when it is missing, and opens it for this station alone.
StationLogOpen StationLog::open_held(const std::filesystem::path& path) {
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
  return StationLogOpen::kOpened;
}

// Reads the log through once (rows may be many, so in pieces) while this
// station holds it, and mends its end.
StationLogOpen StationLog::mend_end(const std::filesystem::path& path, bool& without_ids) {
  CsvReader reader;
  std::optional<LogColumns> columns;
  bool other_header = false;
  std::uintmax_t whole_end = 0;  // where the last whole record ends
  std::error_code error;
  const FileStatus status = read_in_pieces(
      path, kNoSizeLimit,
      [&](std::string_view piece) {
        for (char c : piece) {
          if (!reader.take(c)) continue;
          if (whole_end == 0 && !(columns = columns_of(without_line_end(reader.record_bytes())))) {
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
  size_ = reader.offset();
  if (reader.offset() == 0) {
    // An empty file: the header goes in as one write, as a row does.
    const std::string line = header() + "\n";
    if ((error = file_.append(line))) return failed(error);
    size_ = line.size();
    return StationLogOpen::kOpened;
  }
  LogEnd end = LogEnd::kWholeRow;
  if (whole_end == 0) {
    // Only the first line, without its line end: the header is never taken away.
    std::string_view line = reader.record_bytes();
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!(columns = columns_of(line))) return StationLogOpen::kOtherHeader;
  } else if (!reader.at_record_end()) {
    end = judge_log_end(reader, *columns);
  }
  without_ids = !columns->last_is_unit_id;
  if (reader.at_record_end()) return StationLogOpen::kOpened;
  switch (end) {
    case LogEnd::kWholeRow:
      error = file_.append("\n");
      repair_ = LogRepair::kCompletedLineEnd;
      size_ = reader.offset() + 1;
      break;
    case LogEnd::kCutRow:
      error = file_.cut_back(whole_end);
      repair_ = LogRepair::kRemovedCutRow;
      size_ = whole_end;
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

// Gives every row of a log made before the ids its station and a new id, and
// puts the new header in; written beside it and renamed over it, so a crash
// leaves the old log or the new one.
StationLogOpen StationLog::upgrade(const std::filesystem::path& path, const std::string& station) {
  std::string before;
  std::error_code error;
  if (read_whole_file(path, kNoSizeLimit, before, error) != FileStatus::kRead)
    return failed(error ? error : std::make_error_code(std::errc::io_error));
  std::string after;
  after.reserve(before.size() + before.size() / 2);
  CsvReader reader;
  int rows = 0;
  const std::string ids_of_station = "," + csv_field(station) + ",";
  for (char c : before) {
    if (!reader.take(c)) continue;
    const std::string_view record = reader.record_bytes();
    if (reader.record_start() == 0) {
      after.append(header());
    } else {
      after.append(without_line_end(record)).append(ids_of_station).append(new_unit_id());
      ++rows;
    }
    after.append(line_end_of(record));
  }
  // The rename needs the file closed on some systems; it is held again at once.
  file_.close();
  const ReplaceOutcome replaced = replace_file_durably(path, after);
  if (!replaced.replaced()) {
    if (replaced.result == ReplaceResult::kReadOnly) return StationLogOpen::kReadOnly;
    return failed(replaced.error ? replaced.error : std::make_error_code(std::errc::io_error));
  }
  if (const std::error_code opened = file_.open(path)) {
    if (opened == std::errc::device_or_resource_busy) return StationLogOpen::kInUse;
    return failed(opened);
  }
  size_ = after.size();
  upgraded_rows_ = rows;
  return StationLogOpen::kOpened;
}

std::optional<std::string> StationLog::append(const UnitRecord& record) {
  // A row that did not reach the disk whole is not in the file.
  const std::string line = row(record) + "\n";
  if (const std::error_code error = file_.append(line)) return system_error_text(error);
  size_ += line.size();
  return std::nullopt;
}

}  // namespace kolva
