#pragma once
// The station's audit log: a CSV file with a header line and one row per
// unit, appended to. Each row goes out in one write and is synced to disk
// before the call returns; a row the disk took only part of is cut off again.
// When the log is opened again, a last row that a crash cut off part-way is
// removed and a whole last row without its line end gets one, so every row in
// the file is whole; nothing else is ever taken away. A log of the columns
// before `station` and `unit_id` came is upgraded in place, every row kept.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "append_file.h"
#include "log_end.h"
#include "station.h"
#include "utc_time.h"

namespace kolva {

// "passed", "failed" or "refused": the log's result column.
const char* unit_result_word(UnitResult result);

enum class StationLogOpen {
  kOpened,
  kOtherHeader,  // the file has another first line: it is left as it is
  kNotAFile,     // a directory, FIFO or device has the name
  kReadOnly,     // its mode lets no one write it (root neither): left as it is
  kInUse,        // another station writes to it now
  kDamagedEnd,   // it ends in text that is neither whole rows nor one cut-off row:
                 // left as it is
  kCannotWrite,  // it cannot be created, read or written: error() says why
};

// What opening the log did to its end.
enum class LogRepair {
  kNone,
  kRemovedCutRow,     // a last row cut off part-way (a crash, a power cut) was removed
  kCompletedLineEnd,  // a whole last row lacked only its line end, which was added
};

class StationLog {
 public:
  // The header line, without its line end: time,port,device_code,...,
  // message,station,unit_id.
  static std::string header();
  // The header of logs made before the station and unit_id columns: the
  // same columns without those two.
  static std::string header_without_ids();
  static LogColumns columns();
  // One row, without its line end; fields with a comma, a quote or a line
  // end are quoted.
  static std::string row(const UnitRecord& record);

  // Opens `path` for appending, creating it with the header when it is
  // missing or empty, and mends its end (see repair()). A log with the
  // header before the ids is upgraded: each row gets a new unit id, and
  // `station` as its station (the rows were made where the log is).
  StationLogOpen open(const std::filesystem::path& path, const std::string& station);
  // Appends the row and syncs it; the system's reason when that failed, and
  // then the row is not in the file.
  std::optional<std::string> append(const UnitRecord& record);
  // What open() did to the log's end.
  LogRepair repair() const { return repair_; }
  // When open() upgraded the log: the rows it gave ids to.
  std::optional<int> upgraded_rows() const { return upgraded_rows_; }
  // What the system said when open() gave kCannotWrite.
  const std::error_code& error() const { return error_; }
  // The log's length in bytes: every row up to it is whole and on the disk.
  // Read from any thread.
  std::uintmax_t size() const { return size_.load(); }

 private:
  StationLogOpen failed(std::error_code error);
  StationLogOpen open_held(const std::filesystem::path& path);
  StationLogOpen mend_end(const std::filesystem::path& path, bool& without_ids);
  StationLogOpen upgrade(const std::filesystem::path& path, const std::string& station);

  AppendFile file_;
  LogRepair repair_ = LogRepair::kNone;
  std::optional<int> upgraded_rows_;
  std::error_code error_;
  std::atomic<std::uintmax_t> size_{0};
};

}  // namespace kolva
