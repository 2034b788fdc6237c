#include "durable_file.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kolva {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kTempAttempts = 100;

std::string temp_prefix(const fs::path& target) {
  return "." + target.filename().string() + ".tmp.";
}

// ".KVAT.ini.tmp.<process>.<write>.<attempt>": the process id lets a later
// writer tell whether the file's writer still runs.
std::string temp_name(const fs::path& target, unsigned long process, unsigned attempt) {
  static std::atomic<unsigned> counter = 0;  // tells apart the writes of one process
  return temp_prefix(target) + std::to_string(process) + "." + std::to_string(counter++) + "." +
         std::to_string(attempt);
}

fs::path directory_of(const fs::path& target) {
  return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// Writes go through a link to the file it names rather than replacing the link.
fs::path resolve_link(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved;
}

#ifdef _WIN32

unsigned long current_process() {
  return GetCurrentProcessId();
}

bool process_gone(unsigned long process) {
  HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
  if (handle == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
  CloseHandle(handle);
  return ended;
}

// The read-only attribute already shows in the permissions.
bool may_write(const fs::path&) {
  return true;
}

#else

unsigned long current_process() {
  return static_cast<unsigned long>(::getpid());
}

bool process_gone(unsigned long process) {
  // A number beyond pid_t would turn negative and name a process group.
  if (process > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

bool may_write(const fs::path& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

#endif

// A writer killed part-way leaves its temporary file behind. The next write
// removes those of processes that no longer run, so that none pile up.
void remove_stale_temps(const fs::path& dir, const fs::path& target) {
  const std::string prefix = temp_prefix(target);
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const char* digits = name.data() + prefix.size();
    const char* end_of_name = name.data() + name.size();
    unsigned long process = 0;
    const auto [after, parse_error] = std::from_chars(digits, end_of_name, process);
    if (parse_error != std::errc() || after == end_of_name || *after != '.' || process == 0 ||
        !process_gone(process))
      continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

#ifdef _WIN32

bool write_and_rename(const fs::path& target, std::string_view bytes) {
  const fs::path dir = directory_of(target);
  fs::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < kTempAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = dir / temp_name(target, current_process(), attempt);
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    DWORD written = 0;
    ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written > 0;
    if (ok) bytes.remove_prefix(written);
  }
  ok = ok && FlushFileBuffers(file);
  ok = CloseHandle(file) && ok;
  ok = ok && MoveFileExW(temp.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

#else

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The new file takes the old one's owner, group and mode. The owner first:
// a change of owner clears the set-id bits that the mode then puts back.
bool take_owner_and_mode(int fd, const fs::path& target) {
  struct stat old_file {};
  if (::stat(target.c_str(), &old_file) != 0) return errno == ENOENT;  // a new file
  struct stat temp {};
  if (::fstat(fd, &temp) != 0) return false;
  if ((temp.st_uid != old_file.st_uid || temp.st_gid != old_file.st_gid) &&
      ::fchown(fd, old_file.st_uid, old_file.st_gid) != 0)
    return false;  // replaced, the file would change hands
  return ::fchmod(fd, old_file.st_mode & 07777) == 0;
}

// The temporary file is synced before the rename and the directory after it,
// so that a crash leaves either the old or the new file and never a mix.
bool write_and_rename(const fs::path& target, std::string_view bytes) {
  const fs::path dir = directory_of(target);
  fs::path temp;
  int fd = -1;
  for (unsigned attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
    temp = dir / temp_name(target, current_process(), attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  Descriptor file(fd);
  bool ok = write_all(file.get(), bytes) && take_owner_and_mode(file.get(), target);
  ok = ok && ::fsync(file.get()) == 0;
  ok = file.close() && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The file is replaced now; syncing its directory makes the rename itself
  // survive a power cut where the file system allows it, and its failure
  // changes nothing the caller could act on.
  Descriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
  return true;
}

#endif

}  // namespace

ReplaceResult replace_check(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return ReplaceResult::kReplaced;
  if (error) return ReplaceResult::kWriteFailed;
  if (status.type() != fs::file_type::regular) return ReplaceResult::kNotAFile;
  constexpr fs::perms kAnyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((status.permissions() & kAnyWrite) == fs::perms::none || !may_write(path))
    return ReplaceResult::kReadOnly;
  return ReplaceResult::kReplaced;
}

ReplaceResult replace_file_durably(const fs::path& path, std::string_view bytes) {
  const fs::path target = resolve_link(path);
  if (const ReplaceResult check = replace_check(target); check != ReplaceResult::kReplaced)
    return check;
  remove_stale_temps(directory_of(target), target);
  return write_and_rename(target, bytes) ? ReplaceResult::kReplaced : ReplaceResult::kWriteFailed;
}

}  // namespace kolva
