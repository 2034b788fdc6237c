// The station log's mending when it is opened again after a crash. Two kinds
// of input:
// - a file as is (any input not starting with byte 01): whatever opening
//   does, it never takes away the header or a line that is a whole row by
//   itself; it only cuts off what follows the last whole record, or adds one
//   line end;
// - byte 01, then the rows of a log as a crash leaves them: whole rows made
//   by the log's own row(), and the last one cut off anywhere. The whole rows
//   are always kept; a last row cut right before its line end is kept whole;
//   a row cut earlier is removed or, when what is left of it is itself a
//   whole row, kept and ended.
// Either way, once opened the log opens again as it is, and a row appended
// then stands whole at its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "csv_reader.h"
#include "fuzz_check.h"
#include "station_log.h"

namespace {

namespace fs = std::filesystem;
using kolva::LogRepair;
using kolva::StationLog;
using kolva::StationLogOpen;
using kolva::fuzz::scratch_dir;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

kolva::UnitRecord made_up_unit(FuzzedDataProvider& input) {
  kolva::UnitRecord r;
  r.time = std::chrono::system_clock::time_point(
      std::chrono::seconds(input.ConsumeIntegralInRange<std::int64_t>(0, 4'000'000'000)));
  r.port = input.ConsumeRandomLengthString(20);
  if (input.ConsumeBool()) r.device_code = input.ConsumeIntegral<std::uint8_t>();
  if (input.ConsumeBool())
    r.firmware_before = {input.ConsumeIntegral<std::uint8_t>(),
                         input.ConsumeIntegral<std::uint8_t>()};
  if (input.ConsumeBool())
    r.firmware_after = {input.ConsumeIntegral<std::uint8_t>(),
                        input.ConsumeIntegral<std::uint8_t>()};
  for (auto& setting : r.settings)
    if (input.ConsumeBool()) setting = input.ConsumeIntegral<std::uint8_t>();
  r.flashed = input.ConsumeBool();
  r.retries = input.ConsumeIntegralInRange(0, 100);
  r.result = input.PickValueInArray(
      {kolva::UnitResult::kPassed, kolva::UnitResult::kFailed, kolva::UnitResult::kRefused});
  r.message = input.ConsumeRandomLengthString(60);
  return r;
}

// The length of the header line with its line end, when the text begins with it.
std::optional<std::size_t> header_line_length(std::string_view text) {
  const std::string header = StationLog::header();
  if (!text.starts_with(header)) return std::nullopt;
  std::size_t at = header.size();
  if (text.substr(at).starts_with("\r")) ++at;
  if (!text.substr(at).starts_with("\n")) return std::nullopt;
  return at + 1;
}

// A line that is by itself a whole row: the header's count of fields, every
// quote closed.
bool whole_row_line(std::string_view line) {
  static const std::size_t columns = kolva::csv_fields(StationLog::header()).fields.size();
  kolva::CsvReader reader;
  for (char c : line) reader.take(c);
  return reader.take('\n') && reader.record().well_formed &&
         reader.record().fields.size() == columns;
}

// What opening `before` did may only be this: nothing, one line end added,
// or text after the header cut off that holds no whole row.
void check_any_file(std::string_view before, std::string_view after, StationLogOpen opened) {
  if (before.empty()) {
    FUZZ_CHECK(opened == StationLogOpen::kOpened && after == StationLog::header() + "\n");
    return;
  }
  if (opened != StationLogOpen::kOpened || after == before) {
    FUZZ_CHECK(after == before);
    return;
  }
  if (after.size() == before.size() + 1 && after.starts_with(before)) {
    FUZZ_CHECK(after.back() == '\n');
    return;
  }
  FUZZ_CHECK(after.size() < before.size() && before.starts_with(after));
  const std::optional<std::size_t> header = header_line_length(before);
  FUZZ_CHECK(header && after.size() >= *header);
  FUZZ_CHECK(after.back() == '\n');
  std::string_view removed = before.substr(after.size());
  for (std::size_t lf; (lf = removed.find('\n')) != std::string_view::npos;
       removed.remove_prefix(lf + 1))
    FUZZ_CHECK(!whole_row_line(removed.substr(0, lf)));
  FUZZ_CHECK(!whole_row_line(removed));
}

// Rows as a crash leaves them: whole ones, and the last one cut off anywhere.
StationLogOpen check_rows(FuzzedDataProvider& input, const fs::path& path) {
  std::string whole = StationLog::header() + "\n";
  const int rows = input.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < rows; ++i) whole += StationLog::row(made_up_unit(input)) + "\n";
  const std::string last = StationLog::row(made_up_unit(input)) + "\n";
  const std::size_t cut = input.ConsumeIntegralInRange<std::size_t>(0, last.size());
  const std::string part = last.substr(0, cut);
  write_bytes(path, whole + part);

  StationLog log;
  const StationLogOpen opened = log.open(path);
  const std::string after = read_bytes(path);
  if (cut == 0 || cut == last.size()) {
    FUZZ_CHECK(opened == StationLogOpen::kOpened && log.repair() == LogRepair::kNone);
    FUZZ_CHECK(after == whole + part);
  } else if (cut == last.size() - 1) {
    // A whole row that only lacks its line end.
    FUZZ_CHECK(opened == StationLogOpen::kOpened);
    FUZZ_CHECK(log.repair() == LogRepair::kCompletedLineEnd && after == whole + last);
  } else if (opened == StationLogOpen::kDamagedEnd) {
    // Left alone only when a line end inside the part makes it look like more
    // than one row.
    FUZZ_CHECK(part.find('\n') != std::string::npos && after == whole + part);
  } else {
    FUZZ_CHECK(opened == StationLogOpen::kOpened);
    FUZZ_CHECK((log.repair() == LogRepair::kRemovedCutRow && after == whole) ||
               (log.repair() == LogRepair::kCompletedLineEnd && after == whole + part + "\n"));
  }
  return opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path path = scratch_dir() / "station-log.csv";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with('\x01')) {
    FuzzedDataProvider input(data + 1, size - 1);
    if (check_rows(input, path) != StationLogOpen::kOpened) return 0;
  } else {
    write_bytes(path, bytes);
    StationLog log;
    const StationLogOpen opened = log.open(path);
    check_any_file(bytes, read_bytes(path), opened);
    if (opened != StationLogOpen::kOpened) return 0;
  }

  // Mended once, the log needs no more mending, and takes a row whole.
  const std::string mended = read_bytes(path);
  {
    StationLog again;
    FUZZ_CHECK(again.open(path) == StationLogOpen::kOpened);
    FUZZ_CHECK(again.repair() == LogRepair::kNone && read_bytes(path) == mended);
    kolva::UnitRecord unit;
    unit.port = "/dev/ttyUSB0";
    unit.message = "a \"quoted\", multi-line\nmessage";
    FUZZ_CHECK(!again.append(unit));
    FUZZ_CHECK(read_bytes(path) == mended + StationLog::row(unit) + "\n");
  }
  StationLog last;
  FUZZ_CHECK(last.open(path) == StationLogOpen::kOpened && last.repair() == LogRepair::kNone);
  return 0;
}
