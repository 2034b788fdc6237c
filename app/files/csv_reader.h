#pragma once
// Reading CSV text as the station log writes it, a byte at a time, so that a
// file of any length is read in pieces: fields are separated by commas and a
// record ends at a line end (LF, a CR before it dropped) outside quotes. A
// field that begins with a quote runs to its closing quote, "" standing for
// one quote, and may hold commas and line ends.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolva {

struct CsvRecord {
  std::vector<std::string> fields;
  // False when text follows a field's closing quote: no writer of CSV makes that.
  bool well_formed = true;
};

class CsvReader {
 public:
  // Takes the next byte; true when it ended a record, which record() then
  // holds until the next byte is taken.
  bool take(char c);

  // The record just ended, or the one being read (as if the text ended here).
  const CsvRecord& record() const { return record_; }
  // The bytes of that record as they stand in the text, its line end included
  // once it has ended.
  const std::string& record_bytes() const { return bytes_; }
  // Where that record begins: the count of bytes taken before it.
  std::uint64_t record_start() const { return start_; }
  // Bytes taken so far.
  std::uint64_t offset() const { return offset_; }
  // True while inside a quoted field: the text so far ends in the middle of one.
  bool in_quotes() const { return state_ == State::kQuoted; }
  // True when the bytes taken end at the end of a record (or there are none).
  bool at_record_end() const { return ended_ || offset_ == 0; }

 private:
  enum class State {
    kFieldStart,
    kUnquoted,
    kQuoted,
    kQuoteSeen,  // a quote inside a quoted field: the closing one, or the first of ""
    kClosedCr,   // a CR after a closing quote
  };

  void begin_record();
  bool end_record();
  void next_field();

  CsvRecord record_{{std::string()}, true};
  std::string bytes_;
  State state_ = State::kFieldStart;
  bool ended_ = false;
  bool field_quoted_ = false;
  std::uint64_t start_ = 0;
  std::uint64_t offset_ = 0;
};

// The fields of one line of CSV text (a record whose line end, if any, is
// cut off): for a header line and for tests.
CsvRecord csv_fields(std::string_view line);

}  // namespace kolva
