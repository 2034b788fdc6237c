#pragma once
// The rows of a station log that the database refused for what they hold (a
// constraint, a trigger, a value it cannot take), in a small file beside
// the log (station-log.csv.refused): each with its unit id, its time and
// the database's reason, one a line. A refused row is set aside so that
// the rows after it still go; --send-only tries the set-aside rows again.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kolva {

struct SetAsideRow {
  std::string unit_id;
  std::string time;    // as the log has it
  std::string reason;  // what the database said, one line
  bool operator==(const SetAsideRow&) const = default;
};

// "station-log.csv" -> "station-log.csv.refused".
std::filesystem::path set_aside_file_of(const std::filesystem::path& log);

// Nothing when the file is missing or is no such file; its lines that are
// not rows are passed over.
std::vector<SetAsideRow> read_set_aside(const std::filesystem::path& file);
// Replaces the file durably; removes it when `rows` is empty.
std::error_code write_set_aside(const std::filesystem::path& file,
                                const std::vector<SetAsideRow>& rows);

}  // namespace kolva
