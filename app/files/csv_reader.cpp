/*
 * Splits CSV text into records with a state machine fed one byte at a time through take(). Each
 * byte goes to the raw copy and, unless it is a separator or quoting, to the last field. A
 * finished record stays readable until the next byte starts a new one.
 */
#include "csv_reader.h"

#include <string_view>

namespace kolva {

void CsvReader::begin_record() {
  record_ = CsvRecord{{std::string()}, true};
  bytes_.clear();
  state_ = State::kFieldStart;
  field_quoted_ = false;
  ended_ = false;
  // take() calls this before counting the new byte, so start_ is that byte's own position.
  start_ = offset_;
}

void CsvReader::next_field() {
  record_.fields.emplace_back();
  state_ = State::kFieldStart;
  field_quoted_ = false;
}

bool CsvReader::end_record() {
  std::string& field = record_.fields.back();
  // The CR of a CR LF line end is no part of an unquoted last field.
  if (!field_quoted_ && !field.empty() && field.back() == '\r') field.pop_back();
  ended_ = true;
  return true;
}

bool CsvReader::take(char c) {
  if (ended_) begin_record();
  ++offset_;
  bytes_ += c;
  std::string& field = record_.fields.back();
  switch (state_) {
    case State::kFieldStart:
      if (c == '"') {
        state_ = State::kQuoted;
        field_quoted_ = true;
        return false;
      }
      [[fallthrough]];
    case State::kUnquoted:
      if (c == ',') {
        next_field();
      } else if (c == '\n') {
        return end_record();
      } else {
        field += c;
        state_ = State::kUnquoted;
      }
      return false;
    case State::kQuoted:
      if (c == '"') {
        state_ = State::kQuoteSeen;
      } else {
        field += c;
      }
      return false;
    case State::kQuoteSeen:
      // The text "a""b" gives a"b: the second quote of the pair adds one and returns to quoted
      // text.
      if (c == '"') {
        field += '"';
        state_ = State::kQuoted;
      } else if (c == ',') {
        next_field();
      } else if (c == '\n') {
        return end_record();
      } else if (c == '\r') {
        // The CR is held back until the next byte: LF makes it part of the line end, anything else
        // puts it into the field as text.
        state_ = State::kClosedCr;
      } else {
        record_.well_formed = false;
        field += c;
        state_ = State::kUnquoted;
      }
      return false;
    case State::kClosedCr:
      if (c == '\n') return end_record();
      record_.well_formed = false;
      field += '\r';
      if (c == ',') {
        next_field();
      } else {
        field += c;
        state_ = State::kUnquoted;
      }
      return false;
  }
  return false;
}

CsvRecord csv_fields(std::string_view line) {
  CsvReader reader;
  for (char c : line)
    if (reader.take(c)) break;
  return reader.record();
}

}  // namespace kolva
