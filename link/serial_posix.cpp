// The cable's port on Linux and macOS, over termios.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "deadline.h"
#include "serial_port.h"

namespace kolva {
namespace {

std::optional<speed_t> speed_constant(std::uint32_t baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return std::nullopt;
  }
}

std::optional<std::uint32_t> speed_value(speed_t speed) {
  switch (speed) {
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      return std::nullopt;
  }
}

// Raw 8N1: no flow control, no translation, no special characters, so every
// byte value passes unaltered both ways. Reads never block in the driver:
// waits are done with poll() under our own deadline.
bool configure(int fd, speed_t speed) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNCR | ICRNL | INLCR);
  tio.c_iflag |= IGNBRK;
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  // With O_NONBLOCK and VMIN 1 an empty line reads EAGAIN and only a hung-up
  // line reads 0 (end of file); with VMIN 0 both read 0 and cannot be told apart.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

OpenFailure failure_of(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return OpenFailure::kMissing;
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenFailure::kAccessDenied;
    case EBUSY:
    case EWOULDBLOCK:
      return OpenFailure::kInUse;
    case ENOTTY:
    case EISDIR:
    case EINVAL:
      return OpenFailure::kNotSerial;
    default:
      return OpenFailure::kOther;
  }
}

#ifdef __linux__
// The controlling terminal of a process as /proc/<pid>/stat gives it (field 7,
// the kernel's own device encoding); nothing for a process without one.
std::optional<dev_t> controlling_terminal(const std::filesystem::path& stat_file) {
  std::ifstream in(stat_file);
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The command name (field 2) is in parentheses and may hold anything.
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  std::string state;
  long long ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
  if (!(fields >> state >> ppid >> pgrp >> session >> tty_nr) || tty_nr == 0) return std::nullopt;
  const auto encoded = static_cast<unsigned long long>(tty_nr);
  const auto major_number = static_cast<unsigned>((encoded >> 8) & 0xfff);
  const auto minor_number = static_cast<unsigned>((encoded & 0xff) | ((encoded >> 12) & 0xfff00));
  return makedev(major_number, minor_number);
}
#endif

// A terminal that some session uses as its controlling terminal (the user's
// own, a console, a terminal emulator's pseudo-terminal) is never a cable:
// writing the probe there or making it raw would wreck someone's session.
bool is_session_terminal(dev_t device) {
#ifdef __linux__
  constexpr unsigned kTtyMajor = 4;  // virtual consoles
  constexpr unsigned kVirtualConsoles = 64;
  constexpr unsigned kTtyAuxMajor = 5;  // /dev/tty and /dev/console
  if (major(device) == kTtyAuxMajor && minor(device) <= 1) return true;
  if (major(device) == kTtyMajor && minor(device) < kVirtualConsoles) return true;
#endif
  for (int own : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st {};
    if (isatty(own) == 1 && fstat(own, &st) == 0 && st.st_rdev == device) return true;
  }
#ifdef __linux__
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (controlling_terminal(it->path() / "stat") == device) return true;
  }
#else
  // Elsewhere the system's names for the caller's terminal and the console.
  for (const char* name : {"/dev/tty", "/dev/console"}) {
    struct stat st {};
    if (stat(name, &st) == 0 && st.st_rdev == device) return true;
  }
#endif
  return false;
}

// USB serial adapters hold received bytes for up to 16 ms before passing them
// on; the driver's low-latency flag makes them pass each byte at once, so a
// reply is not kept waiting. Drivers without the flag (a pseudo-terminal has
// none) are left as they are.
class LowLatency {
 public:
  explicit LowLatency(int fd) {
#ifdef __linux__
    serial_struct found{};
    if (ioctl(fd, TIOCGSERIAL, &found) != 0 || (found.flags & ASYNC_LOW_LATENCY) != 0) return;
    serial_struct wanted = found;
    wanted.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &wanted) == 0) found_ = found;
#else
    (void)fd;
#endif
  }
  // Puts the flag back as it was found.
  void restore(int fd) {
#ifdef __linux__
    if (found_) ioctl(fd, TIOCSSERIAL, &*found_);
#else
    (void)fd;
#endif
  }

 private:
#ifdef __linux__
  std::optional<serial_struct> found_;
#endif
};

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(int fd, const termios& found) : fd_(fd), found_(found), latency_(fd) {}
  ~PosixSerialPort() override {
    // Put the line back as we found it; a line that has hung up refuses, harmlessly.
    latency_.restore(fd_);
    tcsetattr(fd_, TCSANOW, &found_);
    // Exclusive mode outlives our descriptor while another holds the device open.
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    close(fd_);
  }

  PortHandle handle() const override { return fd_; }

  void purge() override { tcflush(fd_, TCIOFLUSH); }

  ByteRead read_byte(std::chrono::milliseconds timeout) override {
    const Deadline deadline(timeout);
    for (;;) {
      std::uint8_t b = 0;
      const ssize_t n = ::read(fd_, &b, 1);
      if (n == 1) return {ByteStatus::kDone, b};
      if (n == 0) return {ByteStatus::kPortGone};  // end of file: the line has hung up
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return {ByteStatus::kPortGone};
      if (deadline.expired()) return {ByteStatus::kTimeout};
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, deadline.remaining_ms());
      if (ready == 0) return {ByteStatus::kTimeout};
      if (ready < 0 && errno != EINTR) return {ByteStatus::kPortGone};
      if (ready > 0 && (p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return {ByteStatus::kPortGone};
    }
  }

  // A driver may take part of the bytes at a time; the rest follows under the
  // same deadline.
  ByteStatus write(std::span<const std::uint8_t> bytes) override {
    const Deadline deadline(write_limit(bytes.size()));
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return ByteStatus::kPortGone;
      if (deadline.expired()) return ByteStatus::kTimeout;
      pollfd p{fd_, POLLOUT, 0};
      const int ready = poll(&p, 1, deadline.remaining_ms());
      if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return ByteStatus::kPortGone;
      if (ready <= 0 && deadline.expired()) return ByteStatus::kTimeout;
    }
    return ByteStatus::kDone;
  }

  std::optional<std::uint32_t> line_baud() const override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return std::nullopt;
    return speed_value(cfgetospeed(&tio));
  }

 private:
  int fd_;
  termios found_;
  LowLatency latency_;
};

// Closes the descriptor unless it was handed on.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) close(fd);  // also drops a lock we may have taken
  }
  int release() { return std::exchange(fd, -1); }
};

}  // namespace

// Never blocks on open and never becomes the controlling terminal; only a
// terminal device that is no session's terminal is accepted, and only when no
// one else holds it. Nothing is written or reconfigured before all that holds.
OpenResult open_serial_port(const std::string& name, std::uint32_t baud) {
  const auto speed = speed_constant(baud);
  if (!speed) return {OpenFailure::kOther, EINVAL};
  FdGuard fd{::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (fd.fd < 0) return {failure_of(errno), errno};
  struct stat st {};
  if (fstat(fd.fd, &st) != 0) return {OpenFailure::kOther, errno};
  if (!S_ISCHR(st.st_mode) || isatty(fd.fd) != 1) return {OpenFailure::kNotSerial, ENOTTY};
  if (is_session_terminal(st.st_rdev)) return {OpenFailure::kOwnTerminal};
  if (flock(fd.fd, LOCK_EX | LOCK_NB) != 0) return {failure_of(errno), errno};
  termios found{};
  if (tcgetattr(fd.fd, &found) != 0) return {OpenFailure::kNotSerial, errno};
  if (!configure(fd.fd, *speed)) {
    const int error = errno;
    tcsetattr(fd.fd, TCSANOW, &found);
    return {OpenFailure::kNotSerial, error};
  }
  if (ioctl(fd.fd, TIOCEXCL) != 0) {
    const int error = errno;
    tcsetattr(fd.fd, TCSANOW, &found);
    return {failure_of(error), error};
  }
  tcflush(fd.fd, TCIOFLUSH);
  return {std::make_unique<PosixSerialPort>(fd.release(), found)};
}

}  // namespace kolva
