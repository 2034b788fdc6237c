#pragma once
// Reading a station log's rows from a byte offset on, as the log grows: the
// sender's view of it. Only whole records are handed out, and only those
// before the limit it is given (what the log has synced).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "csv_reader.h"

namespace kolva {

struct LogRecord {
  std::vector<std::string> fields;
  std::uintmax_t end = 0;  // the offset just past its line end
};

class LogRows {
 public:
  explicit LogRows(std::filesystem::path log) : path_(std::move(log)) {}

  // Reads on from `offset`, which is where a record begins.
  void seek(std::uintmax_t offset);
  // The next records that end at or before `limit`, at most `count` of them;
  // none when there are none yet. False when the log could not be read.
  bool read(std::uintmax_t limit, std::size_t count, std::vector<LogRecord>& records);

 private:
  std::filesystem::path path_;
  std::ifstream in_;
  std::uintmax_t file_at_ = 0;  // where the next read from the file starts
  std::string buffer_;          // read from the file, not yet taken
  std::size_t taken_ = 0;       // of buffer_
  CsvReader reader_;
  std::uintmax_t reader_base_ = 0;  // the offset reader_ started at
};

// How many of the last rows before a point are kept to check a database.
inline constexpr std::size_t kHeldSample = 8;

// What a log holds up to `limit`, read once from its start: its rows, and
// how many of them end at or before `offset` when a row ends exactly there
// with `unit_id` as its last field. The rows whose ids are in `set_aside`
// (the database refused them) are told apart.
struct LogCount {
  long long rows = 0;
  std::optional<long long> rows_to_offset;
  std::uintmax_t header_end = 0;  // where the first row begins
  // With rows_to_offset: the ids of the last rows up to the offset, those set
  // aside left out (at most kHeldSample, the last one last).
  std::vector<std::string> last_held;
  // With rows_to_offset: the rows up to the offset that were set aside, and
  // where the first of them begins, after how many rows.
  std::set<std::string> set_aside_found;
  std::optional<std::uintmax_t> first_set_aside;
  long long rows_before_first_set_aside = 0;
};
LogCount count_log(const std::filesystem::path& log, std::uintmax_t limit, std::uintmax_t offset,
                   const std::string& unit_id, const std::set<std::string>& set_aside = {});

}  // namespace kolva
