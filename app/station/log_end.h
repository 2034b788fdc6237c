#pragma once
// What the text after a CSV log's last whole record is, after a crash: a
// whole row that lacks only its line end, part of a row (a write cut off), or
// neither. Only what is provably part of a row may be taken away.
#include <cstddef>

#include "csv_reader.h"

namespace kolva {

// The rows of a log: how many fields each has, and whether the last one is a
// unit's id (a UUID, whose every shorter start tells a cut row apart).
struct LogColumns {
  std::size_t count = 0;
  bool last_is_unit_id = false;
};

// A record that is a whole row: the count of fields, every quote closed, and
// a whole unit id where the last field holds one.
bool whole_row(const CsvRecord& record, bool in_quotes, const LogColumns& columns);

enum class LogEnd {
  kWholeRow,  // a whole row without its line end
  kCutRow,    // the start of a row, nothing else
  kDamaged,   // neither: more fields than a row, text after a closing quote,
              // or a line that is a whole row by itself (a quote left open
              // further up makes whole rows look like one open field)
};

// `reader` has read a log to its end, which is not at the end of a record.
LogEnd judge_log_end(const CsvReader& reader, const LogColumns& columns);

}  // namespace kolva
