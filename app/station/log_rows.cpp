/*
 * Reads a log's records in two ways: LogRows hands them out in batches as the log grows, and
 * count_log goes through the log once from its start. Both feed a CsvReader byte by byte and place
 * a record by the reader's offset when it completes. LogRows keeps its buffer and its reader
 * between calls, so a record split between two pieces is finished by the next one.
 */
#include "log_rows.h"

#include <algorithm>

#include "file_read.h"

namespace kolva {
namespace {

constexpr std::size_t kReadBytes = 64 * 1024;

}  // namespace

void LogRows::seek(std::uintmax_t offset) {
  file_at_ = offset;
  buffer_.clear();
  taken_ = 0;
  reader_ = CsvReader();
  // The new reader counts from 0: after a seek to 1000, a record it completes at 40 ends at 1040.
  reader_base_ = offset;
}

bool LogRows::read(std::uintmax_t limit, std::size_t count, std::vector<LogRecord>& records) {
  records.clear();
  while (records.size() < count) {
    if (taken_ == buffer_.size()) {
      if (file_at_ >= limit) break;
      if (!in_.is_open()) {
        in_.open(path_, std::ios::binary);
        if (!in_) return false;
      }
      // A short read at the end of the file leaves the stream failed, and seekg would then do
      // nothing.
      in_.clear();
      in_.seekg(static_cast<std::streamoff>(file_at_));
      buffer_.resize(
          static_cast<std::size_t>(std::min<std::uintmax_t>(kReadBytes, limit - file_at_)));
      in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
      buffer_.resize(static_cast<std::size_t>(in_.gcount()));
      if (buffer_.empty()) return false;  // shorter than it said it was
      file_at_ += buffer_.size();
      taken_ = 0;
    }
    // Stopping at `count` leaves the rest of the buffer for the next call.
    while (taken_ < buffer_.size() && records.size() < count) {
      if (reader_.take(buffer_[taken_++]))
        records.push_back({reader_.record().fields, reader_base_ + reader_.offset()});
    }
  }
  return true;
}

LogCount count_log(const std::filesystem::path& log, std::uintmax_t limit, std::uintmax_t offset,
                   const std::string& unit_id, const std::set<std::string>& set_aside) {
  LogCount count;
  CsvReader reader;
  bool header = true;
  std::uintmax_t row_start = 0;
  std::vector<std::string> held;  // the last ids read, those set aside left out
  std::set<std::string> found;
  std::optional<std::uintmax_t> first_set_aside;
  long long rows_before_first = 0;
  read_in_pieces(log, kNoSizeLimit, [&](std::string_view piece) {
    for (char c : piece) {
      if (reader.offset() >= limit) return false;
      if (!reader.take(c)) continue;
      if (header) {
        header = false;
        count.header_end = row_start = reader.offset();
        continue;
      }
      const std::string& id = reader.record().fields.back();
      if (!set_aside.contains(id)) {
        held.push_back(id);
        if (held.size() > kHeldSample) held.erase(held.begin());
      } else if (found.insert(id).second && found.size() == 1) {
        // Only the first set-aside id found marks the place; the row itself is not yet counted, so
        // with two rows ahead of it the number is 2.
        first_set_aside = row_start;
        rows_before_first = count.rows;
      }
      ++count.rows;
      row_start = reader.offset();
      // Both the offset and the id must match, or rows_to_offset stays empty; counting then goes
      // on to the limit.
      if (reader.offset() == offset && id == unit_id) {
        count.rows_to_offset = count.rows;
        count.last_held = held;
        count.set_aside_found = found;
        count.first_set_aside = first_set_aside;
        count.rows_before_first_set_aside = rows_before_first;
      }
    }
    return true;
  });
  return count;
}

}  // namespace kolva
