// The station log's mending when it is opened again after a crash. Two kinds
// of input:
// - a file as is (any input not starting with byte 01): whatever opening
//   does, it never takes away the header or a line that is a whole row by
//   itself; it only cuts off what follows the last whole record, or adds one
//   line end. A log with the header of the columns before the unit ids keeps
//   every whole row, each with the station and an id of its own added;
// - byte 01, then the rows of a log as a crash leaves them: whole rows made
//   by the log's own row(), and the last one cut off anywhere. The whole rows
//   are always kept; a last row cut right before its line end is kept whole;
//   a row cut earlier is removed (its unit id, last, tells a cut row apart),
//   unless a line end in it makes a line of it look like a whole row.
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
#include <vector>

#include "csv_reader.h"
#include "fuzz_check.h"
#include "station_log.h"
#include "unit_id.h"

namespace {

namespace fs = std::filesystem;
using kolva::LogRepair;
using kolva::StationLog;
using kolva::StationLogOpen;
using kolva::fuzz::scratch_dir;

constexpr const char* kStation = "line-1";

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

// A UUID's text from the input, so that a run is repeatable.
std::string made_up_id(FuzzedDataProvider& input) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    id += kHex[input.ConsumeIntegral<std::uint8_t>() & 15];
  }
  FUZZ_CHECK(kolva::is_unit_id(id));
  return id;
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
  r.station = input.ConsumeRandomLengthString(12);
  r.unit_id = made_up_id(input);
  return r;
}

// The length of `header`'s line with its line end, when the text begins with it.
std::optional<std::size_t> header_line_length(std::string_view text, const std::string& header) {
  if (!text.starts_with(header)) return std::nullopt;
  std::size_t at = header.size();
  if (text.substr(at).starts_with("\r")) ++at;
  if (!text.substr(at).starts_with("\n")) return std::nullopt;
  return at + 1;
}

// A line that is by itself a whole row: the header's count of fields, every
// quote closed, a unit id last.
bool whole_row_line(std::string_view line) {
  kolva::CsvReader reader;
  for (char c : line) reader.take(c);
  return reader.take('\n') && kolva::whole_row(reader.record(), false, StationLog::columns());
}

// What opening `before` (with today's header) did may only be this: nothing,
// one line end added, or text after the header cut off that holds no line
// that is a whole row.
void check_today(std::string_view before, std::string_view after, StationLogOpen opened) {
  if (opened != StationLogOpen::kOpened || after == before) {
    FUZZ_CHECK(after == before);
    return;
  }
  if (after.size() == before.size() + 1 && after.starts_with(before)) {
    FUZZ_CHECK(after.back() == '\n');
    return;
  }
  FUZZ_CHECK(after.size() < before.size() && before.starts_with(after));
  const std::optional<std::size_t> header = header_line_length(before, StationLog::header());
  FUZZ_CHECK(header && after.size() >= *header);
  FUZZ_CHECK(after.back() == '\n');
  std::string_view removed = before.substr(after.size());
  for (std::size_t lf; (lf = removed.find('\n')) != std::string_view::npos;
       removed.remove_prefix(lf + 1))
    FUZZ_CHECK(!whole_row_line(removed.substr(0, lf)));
  FUZZ_CHECK(!whole_row_line(removed));
}

// A log with the header before the ids: every whole record of `before` after
// the header stands in `after`, in order, as it was with the station and an
// id added; the text after the last whole record was removed, or (a whole
// row without its line end) kept the same way.
void check_upgraded(std::string_view before, std::string_view after) {
  std::vector<std::string> rows;  // the records without their line ends
  std::vector<std::string> ends;
  kolva::CsvReader reader;
  bool header = true;
  for (char c : before) {
    if (!reader.take(c)) continue;
    std::string record = reader.record_bytes();
    std::string end = record.ends_with("\r\n") ? "\r\n" : "\n";
    record.resize(record.size() - end.size());
    if (header) {
      header = false;
      FUZZ_CHECK(after.starts_with(StationLog::header() + end));
      after.remove_prefix(StationLog::header().size() + end.size());
      continue;
    }
    rows.push_back(std::move(record));
    ends.push_back(std::move(end));
  }
  if (header) {
    // Only the header, without its line end: it got one.
    FUZZ_CHECK(after == StationLog::header() + (before.ends_with('\r') ? "\r\n" : "\n"));
    return;
  }
  if (!reader.at_record_end() &&
      kolva::whole_row(
          reader.record(), reader.in_quotes(),
          {kolva::csv_fields(StationLog::header_without_ids()).fields.size(), false})) {
    // A whole row without its line end got one (after its CR, if it ends in one).
    std::string record = reader.record_bytes();
    const bool cr = record.ends_with('\r');
    if (cr) record.pop_back();
    rows.push_back(std::move(record));
    ends.push_back(cr ? "\r\n" : "\n");
  }
  const std::string ids_of_station = std::string(",") + kStation + ",";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    FUZZ_CHECK(after.starts_with(rows[i] + ids_of_station));
    after.remove_prefix(rows[i].size() + ids_of_station.size());
    FUZZ_CHECK(after.size() >= 36 && kolva::is_unit_id(after.substr(0, 36)));
    after.remove_prefix(36);
    FUZZ_CHECK(after.starts_with(ends[i]));
    after.remove_prefix(ends[i].size());
  }
  FUZZ_CHECK(after.empty());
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
  const StationLogOpen opened = log.open(path, kStation);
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
    FUZZ_CHECK(log.repair() == LogRepair::kRemovedCutRow && after == whole);
  }
  if (opened == StationLogOpen::kOpened) FUZZ_CHECK(log.size() == after.size());
  return opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path path = scratch_dir() / "station-log.csv";
  fs::remove(path);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with('\x01')) {
    FuzzedDataProvider input(data + 1, size - 1);
    if (check_rows(input, path) != StationLogOpen::kOpened) return 0;
  } else {
    write_bytes(path, bytes);
    StationLog log;
    const StationLogOpen opened = log.open(path, kStation);
    const std::string after = read_bytes(path);
    if (bytes.empty()) {
      FUZZ_CHECK(opened == StationLogOpen::kOpened && after == StationLog::header() + "\n");
    } else if (opened == StationLogOpen::kOpened && log.upgraded_rows()) {
      check_upgraded(bytes, after);
    } else {
      check_today(bytes, after, opened);
    }
    if (opened != StationLogOpen::kOpened) return 0;
    FUZZ_CHECK(log.size() == after.size());
  }

  // Mended once, the log needs no more mending, and takes a row whole.
  const std::string mended = read_bytes(path);
  {
    StationLog again;
    FUZZ_CHECK(again.open(path, kStation) == StationLogOpen::kOpened);
    FUZZ_CHECK(again.repair() == LogRepair::kNone && !again.upgraded_rows() &&
               read_bytes(path) == mended);
    kolva::UnitRecord unit;
    unit.port = "/dev/ttyUSB0";
    unit.message = "a \"quoted\", multi-line\nmessage";
    unit.station = kStation;
    unit.unit_id = kolva::new_unit_id();
    FUZZ_CHECK(!again.append(unit));
    FUZZ_CHECK(read_bytes(path) == mended + StationLog::row(unit) + "\n");
  }
  StationLog last;
  FUZZ_CHECK(last.open(path, kStation) == StationLogOpen::kOpened &&
             last.repair() == LogRepair::kNone);
  return 0;
}
