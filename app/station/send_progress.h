#pragma once
// How far a station log has gone to a database, in a small file beside the
// log (station-log.csv.sent): which database, the offset in the log just
// past the last row that database holds on its disk, and that row's unit id,
// which tells whether the offset still belongs to this log. The file is
// replaced durably, so a crash leaves the last progress or the one before.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kolva {

struct SendProgress {
  std::string database;  // as UnitDatabase::name() tells it
  std::uintmax_t offset = 0;
  std::string unit_id;
  bool operator==(const SendProgress&) const = default;
};

// "station-log.csv" -> "station-log.csv.sent".
std::filesystem::path progress_file_of(const std::filesystem::path& log);

// Nothing when the file is missing or is no progress file.
std::optional<SendProgress> read_progress(const std::filesystem::path& file);
std::error_code write_progress(const std::filesystem::path& file, const SendProgress& progress);

}  // namespace kolva
