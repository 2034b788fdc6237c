// The cable's port on Linux and macOS, over termios.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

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

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(int fd) : fd_(fd) {}
  ~PosixSerialPort() override {
    // Exclusive mode outlives our descriptor while another holds the device open.
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    close(fd_);
  }

  PortHandle handle() const override { return fd_; }

  void purge() override { tcflush(fd_, TCIOFLUSH); }

  std::optional<std::uint8_t> read_byte(std::chrono::milliseconds timeout) override {
    const Deadline deadline(timeout);
    for (;;) {
      std::uint8_t b = 0;
      const ssize_t n = ::read(fd_, &b, 1);
      if (n == 1) return b;
      if (n == 0) return std::nullopt;  // end of file: the line has hung up
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
      if (deadline.expired()) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, deadline.remaining_ms());
      if (ready == 0) return std::nullopt;
      if (ready < 0 && errno != EINTR) return std::nullopt;
      if (ready > 0 && (p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return std::nullopt;
    }
  }

  bool write_byte(std::uint8_t b) override {
    const Deadline deadline(kByteTimeout);
    for (;;) {
      const ssize_t n = ::write(fd_, &b, 1);
      if (n == 1) return true;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (deadline.expired()) return false;
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, deadline.remaining_ms()) <= 0 && deadline.expired()) return false;
    }
  }

  std::optional<std::uint32_t> line_baud() const override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return std::nullopt;
    return speed_value(cfgetospeed(&tio));
  }

 private:
  int fd_;
};

}  // namespace

// Never blocks on open and never becomes the controlling terminal; only a
// terminal device is accepted, and only when no one else holds it.
std::unique_ptr<SerialPort> open_serial_port(const std::string& name, std::uint32_t baud) {
  const auto speed = speed_constant(baud);
  if (!speed) return nullptr;
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  const bool usable = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && isatty(fd) == 1 &&
                      flock(fd, LOCK_EX | LOCK_NB) == 0 && configure(fd, *speed) &&
                      ioctl(fd, TIOCEXCL) == 0;
  if (!usable) {
    close(fd);  // also drops a lock we may have taken
    return nullptr;
  }
  tcflush(fd, TCIOFLUSH);
  return std::make_unique<PosixSerialPort>(fd);
}

}  // namespace kolva
