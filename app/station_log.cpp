#include "station_log.h"

#include <fstream>

#include "durable_file.h"
#include "file_read.h"
#include "setting_names.h"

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

// Where the last whole row ends: the size up to and with the last line end.
std::uintmax_t whole_rows_end(const std::filesystem::path& path, std::uintmax_t size) {
  std::ifstream in(path, std::ios::binary);
  constexpr std::uintmax_t kPiece = 4096;
  std::uintmax_t end = size;
  while (end > 0) {
    const std::uintmax_t begin = end > kPiece ? end - kPiece : 0;
    std::string piece(static_cast<std::size_t>(end - begin), '\0');
    in.seekg(static_cast<std::streamoff>(begin));
    if (!in.read(piece.data(), static_cast<std::streamsize>(piece.size()))) return size;
    const std::size_t at = piece.rfind('\n');
    if (at != std::string::npos) return begin + at + 1;
    end = begin;
  }
  return 0;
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

StationLogOpen StationLog::open(const std::filesystem::path& path) {
  // Only the header line is read: the rows may be many.
  std::string first;
  const FileStatus status = read_in_pieces(path, kNoSizeLimit, [&](std::string_view piece) {
    const std::size_t end = piece.find('\n');
    first.append(piece.substr(0, end));
    return end == std::string_view::npos;
  });
  if (status == FileStatus::kNotAFile) return StationLogOpen::kNotAFile;
  if (status == FileStatus::kUnreadable || status == FileStatus::kTooLarge)
    return StationLogOpen::kCannotWrite;
  if (!first.empty() && first.back() == '\r') first.pop_back();
  std::error_code error;
  const std::uintmax_t size =
      status == FileStatus::kRead ? std::filesystem::file_size(path, error) : 0;
  if (status == FileStatus::kMissing || size == 0) {
    // Made whole or not at all: a crash never leaves half a header.
    if (!replace_file_durably(path, header() + "\n").replaced())
      return StationLogOpen::kCannotWrite;
  } else {
    if (first != header()) return StationLogOpen::kOtherHeader;
    const std::uintmax_t whole = whole_rows_end(path, size);
    if (whole != size) {
      std::filesystem::resize_file(path, whole, error);
      if (error) return StationLogOpen::kCannotWrite;
      repaired_ = true;
    }
  }
  return file_.open(path) ? StationLogOpen::kCannotWrite : StationLogOpen::kOpened;
}

std::optional<std::string> StationLog::append(const UnitRecord& record) {
  std::error_code error = file_.append(row(record) + "\n");
  if (!error) error = file_.sync();
  if (error) return error.message();
  return std::nullopt;
}

}  // namespace kolva
