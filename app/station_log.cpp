#include "station_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "durable_file.h"
#include "file_read.h"
#include "setting_names.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kolva {
namespace {

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::string utc_time_text(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &t);
#else
  gmtime_r(&t, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

namespace {

const char* result_word(UnitResult result) {
  switch (result) {
    case UnitResult::kPassed:
      return "passed";
    case UnitResult::kRefused:
      return "refused";
    case UnitResult::kFailed:
      break;
  }
  return "failed";
}

std::string version_field(const std::optional<FirmwareVersion>& version) {
  return version ? version->text() : "";
}

// Where the last whole row ends: the size up to and with the last line end.
std::uintmax_t whole_rows_end(const std::filesystem::path& path, std::uintmax_t size) {
  std::ifstream in(path, std::ios::binary);
  constexpr std::uintmax_t kPiece = 4096;
  std::uintmax_t end = size;
  while (end > 0) {
    const std::uintmax_t begin = end > kPiece ? end - kPiece : 0;
    std::string piece(static_cast<std::size_t>(end - begin), '\0');
    in.seekg(static_cast<std::streamoff>(begin));
    if (!in.read(piece.data(), static_cast<std::streamsize>(piece.size()))) return size;
    const std::size_t at = piece.rfind('\n');
    if (at != std::string::npos) return begin + at + 1;
    end = begin;
  }
  return 0;
}

#ifdef _WIN32
int open_append(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}
long long write_some(int fd, const char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(size));
}
int sync_file(int fd) {
  return _commit(fd);
}
void close_file(int fd) {
  _close(fd);
}
#else
int open_append(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}
long long write_some(int fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}
int sync_file(int fd) {
  return ::fsync(fd);
}
void close_file(int fd) {
  ::close(fd);
}
#endif

}  // namespace

StationLog::~StationLog() {
  if (fd_ >= 0) close_file(fd_);
}

std::string StationLog::header() {
  std::string line = "time,port,device_code,firmware_before,firmware_after";
  for (const SettingInfo& s : kSettings) line += "," + std::string(s.name);
  return line + ",flashed,retries,result,message";
}

std::string StationLog::row(const UnitRecord& r) {
  std::string line = utc_time_text(r.time) + "," + csv_field(r.port) + ",";
  if (r.device_code) line += std::to_string(*r.device_code);
  line += "," + version_field(r.firmware_before) + "," + version_field(r.firmware_after);
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    line += ",";
    if (r.settings[i]) line += csv_field(setting_value_text(kSettings[i], *r.settings[i]));
  }
  line += std::string(",") + (r.flashed ? "yes" : "no") + "," + std::to_string(r.retries) + "," +
          result_word(r.result) + "," + csv_field(r.message);
  return line;
}

StationLogOpen StationLog::open(const std::filesystem::path& path) {
  path_ = path;
  // Only the header line is read: the rows may be many.
  std::string first;
  const FileStatus status = read_in_pieces(path, kNoSizeLimit, [&](std::string_view piece) {
    const std::size_t end = piece.find('\n');
    first.append(piece.substr(0, end));
    return end == std::string_view::npos;
  });
  if (status == FileStatus::kNotAFile) return StationLogOpen::kNotAFile;
  if (status == FileStatus::kUnreadable || status == FileStatus::kTooLarge)
    return StationLogOpen::kCannotWrite;
  if (!first.empty() && first.back() == '\r') first.pop_back();
  std::error_code error;
  const std::uintmax_t size =
      status == FileStatus::kRead ? std::filesystem::file_size(path, error) : 0;
  if (status == FileStatus::kMissing || size == 0) {
    // Made whole or not at all: a crash never leaves half a header.
    if (!replace_file_durably(path, header() + "\n").replaced())
      return StationLogOpen::kCannotWrite;
  } else {
    if (first != header()) return StationLogOpen::kOtherHeader;
    const std::uintmax_t whole = whole_rows_end(path, size);
    if (whole != size) {
      std::filesystem::resize_file(path, whole, error);
      if (error) return StationLogOpen::kCannotWrite;
      repaired_ = true;
    }
  }
  fd_ = open_append(path);
  return fd_ >= 0 ? StationLogOpen::kOpened : StationLogOpen::kCannotWrite;
}

std::optional<std::string> StationLog::append(const UnitRecord& record) {
  const std::string line = row(record) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const long long n = write_some(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::string(std::strerror(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  if (sync_file(fd_) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace kolva
