// The durable replace on POSIX: open(O_EXCL), fsync, rename, fsync of the directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "durable_file_platform.h"
#include "system_error.h"

namespace kolva::durable {
namespace {

namespace fs = std::filesystem;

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
    if (written == 0) errno = ENOSPC;  // no progress and no error: nothing more fits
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

}  // namespace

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

// The temporary file is synced before the rename and the directory after it,
// so that a crash leaves either the old or the new file and never a mix.
std::error_code write_and_rename(const fs::path& target, std::string_view bytes) {
  fs::path temp;
  int fd = -1;
  for (unsigned attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
    temp = temp_path(target, attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return last_system_error();
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);
  Descriptor file(fd);
  // The first step that fails says why; the close and the removal after it
  // must not overwrite that.
  std::error_code error;
  if (!write_all(file.get(), bytes) || !take_owner_and_mode(file.get(), target) ||
      ::fsync(file.get()) != 0)
    error = last_system_error();
  if (!file.close() && !error) error = last_system_error();
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = last_system_error();
  if (error) {
    ::unlink(temp.c_str());
    return error;
  }
  // The file is replaced now; syncing its directory makes the rename itself
  // survive a power cut where the file system allows it, and its failure
  // changes nothing the caller could act on.
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  Descriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
  return {};
}

}  // namespace kolva::durable
