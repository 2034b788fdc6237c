#pragma once
// The station's audit log: a CSV file with a header line and one row per
// unit, appended to. Each row goes out in one write and is synced to disk
// before the call returns; a row cut off by a crash is removed when the log is
// opened again, so every row in the file is whole.
#include <filesystem>
#include <optional>
#include <string>

#include "append_file.h"
#include "station.h"
#include "utc_time.h"

namespace kolva {

// "passed", "failed" or "refused": the log's result column.
const char* unit_result_word(UnitResult result);

enum class StationLogOpen {
  kOpened,
  kOtherHeader,  // the file has another first line: it is left as it is
  kNotAFile,     // a directory, FIFO or device has the name
  kCannotWrite,  // it cannot be created, read or written
};

class StationLog {
 public:
  // The header line, without its line end: time,port,device_code,...
  static std::string header();
  // One row, without its line end; fields with a comma, a quote or a line
  // end are quoted.
  static std::string row(const UnitRecord& record);

  // Opens `path` for appending, creating it with the header when it is
  // missing or empty.
  StationLogOpen open(const std::filesystem::path& path);
  // Appends the row and syncs it; the system's reason when that failed.
  std::optional<std::string> append(const UnitRecord& record);
  // True when open() cut off a row that a crash had left unfinished.
  bool repaired() const { return repaired_; }

 private:
  AppendFile file_;
  bool repaired_ = false;
};

}  // namespace kolva
