#include "log_end.h"

#include <string_view>

#include "unit_id.h"

namespace kolva {
namespace {

bool line_is_whole_row(std::string_view line, const LogColumns& columns) {
  CsvReader reader;
  for (char c : line) reader.take(c);
  return reader.take('\n') && whole_row(reader.record(), false, columns);
}

// The start of a row as the log writes it, cut off anywhere.
bool row_start(const CsvRecord& record, bool in_quotes, const LogColumns& columns) {
  const std::size_t fields = record.fields.size();
  if (!record.well_formed || fields > columns.count) return false;
  if (fields < columns.count) return true;
  // Cut in the last field: a unit id is never quoted, and only a start of one
  // is provably cut; any other last field may have been whole.
  return columns.last_is_unit_id ? !in_quotes && is_unit_id_start(record.fields.back()) : in_quotes;
}

}  // namespace

bool whole_row(const CsvRecord& record, bool in_quotes, const LogColumns& columns) {
  return !in_quotes && record.well_formed && record.fields.size() == columns.count &&
         (!columns.last_is_unit_id || is_unit_id(record.fields.back()));
}

LogEnd judge_log_end(const CsvReader& reader, const LogColumns& columns) {
  if (whole_row(reader.record(), reader.in_quotes(), columns)) return LogEnd::kWholeRow;
  if (!row_start(reader.record(), reader.in_quotes(), columns)) return LogEnd::kDamaged;
  std::string_view text = reader.record_bytes();
  for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1))
    if (line_is_whole_row(text.substr(0, lf), columns)) return LogEnd::kDamaged;
  return line_is_whole_row(text, columns) ? LogEnd::kDamaged : LogEnd::kCutRow;
}

}  // namespace kolva
