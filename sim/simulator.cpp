// The cable and its device on the master side of a pseudo-terminal: one thread
// echoes what arrives, hands it to the device, and writes the output, paced
// at the line rate when asked.
#include "simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "simulator_device.h"
#include "simulator_log.h"

namespace kolva::sim {
namespace {

using Clock = std::chrono::steady_clock;

// One byte at 19200 baud 8N1 takes 10 bit times on the line.
constexpr auto kByteTime = std::chrono::duration_cast<Clock::duration>(
    std::chrono::duration<double, std::micro>(10.0 * 1e6 / 19200.0));
// The thread wakes this much before a byte is due at most, to make up for how
// late its sleeps end (tens of microseconds on a busy or virtual machine).
constexpr auto kMaxWakeEarly = std::chrono::microseconds(100);
// A frame whose next byte is this late is dropped: the tool sends a frame in one go.
constexpr auto kFrameGap = std::chrono::milliseconds(50);
// A hang-up after k frames waits for the tool to read the last reply: the
// slave's input queue is empty and has had time to take the last bytes written
// (the pseudo-terminal hands them over asynchronously). It waits no longer
// than the limit, and not at all once the tool sends again.
constexpr auto kDrainLimit = std::chrono::seconds(1);
constexpr auto kDrainSettle = std::chrono::milliseconds(10);
constexpr auto kDrainPoll = std::chrono::milliseconds(1);

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("simulator: ") + what + ": " + std::strerror(errno));
}

void set_flags(int fd, int fd_flags, int fl_flags) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | fd_flags);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | fl_flags);
}

timespec to_timespec(Clock::duration d) {
  if (d < Clock::duration::zero()) d = Clock::duration::zero();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

struct OutByte {
  std::uint8_t value;
  Clock::time_point due;  // when it has gone through the line and may be read
};

}  // namespace

struct Simulator::Impl {
  explicit Impl(Options opts) : options(std::move(opts)), device(options) {}
  // The thread has been joined by now.
  ~Impl() {
    for (int fd : {master, slave, name_hold, wake[0], wake[1]})
      if (fd >= 0) close(fd);
  }

  void open_line();
  void run();
  // False when the line was pulled instead.
  bool take(std::uint8_t b, Clock::time_point now);
  void queue(std::uint8_t b, Clock::time_point now);
  void write_due(Clock::time_point now);
  // Closes the master; the tool's side then reads end of file and the port's
  // name is gone, as a pulled cable's is. Our slave is kept as `name_hold`.
  void close_line();
  bool client_has_unread() const;
  // Puts `next` in the device's place, keeping what the one before received.
  void replace_device(Device next);

  Options options;
  const Clock::time_point start = Clock::now();
  std::string port;

  // Shared with the accessors.
  mutable std::mutex mutex;
  std::condition_variable line_closed;
  Device device;
  std::vector<std::uint8_t> received;
  // What the units taken away received and acknowledged.
  std::vector<LogEntry> earlier_log;
  std::map<int, std::vector<std::array<std::uint8_t, 72>>> earlier_blocks;
  int units_put = 1;  // the first unit is there from the start
  bool stop = false;
  bool hang_up_requested = false;
  bool hung_up = false;

  // The thread's own.
  int master = -1;
  int slave = -1;  // held open so the master never reports a hang-up of its own
  // Our slave after a hang-up, held until the simulator ends: the kernel hands
  // a pseudo-terminal's number to a new one once its last slave is closed, and
  // a tool that still opens our port's name must find nothing there rather
  // than the line of another simulator (another test's, running beside).
  int name_hold = -1;
  std::array<int, 2> wake{-1, -1};
  std::deque<OutByte> out;
  Clock::time_point line_free = Clock::time_point::min();  // end of the last byte on the line
  bool write_blocked = false;
  Clock::time_point last_write;
  // The mean lateness of timed wake-ups so far; output is aimed that much early,
  // so that bytes leave on the line's schedule on average, not always behind it.
  Clock::duration wake_early{0};
  std::optional<Clock::time_point> frame_gap_end;
  std::optional<Clock::time_point> drain_end;  // set while a hang-up after k frames waits
  std::thread thread;
};

void Simulator::Impl::open_line() {
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("openpty");
  set_flags(master, FD_CLOEXEC, O_NONBLOCK);
  set_flags(slave, FD_CLOEXEC, 0);
  termios tio{};
  if (tcgetattr(slave, &tio) != 0) fail("tcgetattr");
  cfmakeraw(&tio);
  cfsetspeed(&tio, B19200);
  if (tcsetattr(slave, TCSANOW, &tio) != 0) fail("tcsetattr");
  char name[256];
  if (ttyname_r(slave, name, sizeof name) != 0) fail("ttyname_r");
  port = name;
  if (pipe(wake.data()) != 0) fail("pipe");
  for (int fd : wake) set_flags(fd, FD_CLOEXEC, O_NONBLOCK);
}

void Simulator::Impl::close_line() {
  if (master >= 0) close(master);
  if (slave >= 0) name_hold = slave;
  master = slave = -1;
  out.clear();
  frame_gap_end.reset();
  drain_end.reset();
  hung_up = true;
  line_closed.notify_all();
}

void Simulator::Impl::replace_device(Device next) {
  std::vector<LogEntry>& log = device.log();
  earlier_log.insert(earlier_log.end(), log.begin(), log.end());
  if (device.unit() != kNoUnit) earlier_blocks[device.unit()] = device.accepted_blocks();
  device = std::move(next);
}

bool Simulator::Impl::client_has_unread() const {
  int queued = 0;
  return slave >= 0 && ioctl(slave, TIOCINQ, &queued) == 0 && queued > 0;
}

void Simulator::Impl::queue(std::uint8_t b, Clock::time_point now) {
  if (!options.paced) {
    out.push_back({b, now});
    return;
  }
  // A running clock: sleeping late does not stretch the bytes that follow.
  line_free = std::max(now, line_free) + kByteTime;
  out.push_back({b, line_free});
}

bool Simulator::Impl::take(std::uint8_t b, Clock::time_point now) {
  if (drain_end && out.empty()) {
    std::lock_guard lock(mutex);  // the last reply is read: the next frame finds no cable
    close_line();
    return false;
  }
  Device::Reaction reaction;
  bool echo = false;
  bool hang_up_now = false;
  bool in_frame = false;
  {
    std::lock_guard lock(mutex);
    received.push_back(b);
    echo = !device.faults().no_echo;
    const double t = std::chrono::duration<double>(now - start).count();
    reaction = device.receive(b, t);
    const auto& after = device.faults().hang_up_after_commands;
    hang_up_now = reaction.entry && after && device.frames_received() >= *after;
    in_frame = device.frame_in_progress();
  }
  // The reply goes on the line behind the echo of the frame's last byte.
  if (echo) queue(b, now);
  for (std::uint8_t r : reaction.reply) queue(r, now);
  if (reaction.entry && options.log_stream)
    *options.log_stream << log_line(*reaction.entry) << std::endl;
  if (hang_up_now && !drain_end) drain_end = now + kDrainLimit;
  if (in_frame)
    frame_gap_end = now + kFrameGap;
  else
    frame_gap_end.reset();
  return true;
}

void Simulator::Impl::write_due(Clock::time_point now) {
  std::array<std::uint8_t, 512> chunk;
  while (!out.empty() && out.front().due <= now && !write_blocked) {
    std::size_t n = 0;
    while (n < out.size() && n < chunk.size() && out[n].due <= now) chunk[n] = out[n].value, ++n;
    const ssize_t written = write(master, chunk.data(), n);
    if (written <= 0) {
      if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
        write_blocked = true;
      else if (errno != EINTR)
        out.clear();  // nowhere to go
      return;
    }
    out.erase(out.begin(), out.begin() + written);
    last_write = now;
  }
}

void Simulator::Impl::run() {
#ifdef __linux__
  // Wake on time to the microsecond: the default 50 µs slack is a tenth of a byte.
  if (options.paced) prctl(PR_SET_TIMERSLACK, 1UL);
#endif
  std::array<std::uint8_t, 512> buffer;
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (stop) return;
      if (hang_up_requested && !hung_up) close_line();
    }
    Clock::time_point now = Clock::now();
    if (master >= 0) write_due(now + wake_early);
    if (drain_end && out.empty() &&
        ((now - last_write >= kDrainSettle && !client_has_unread()) || now >= *drain_end)) {
      std::lock_guard lock(mutex);
      close_line();
    }

    std::optional<Clock::time_point> wake_at;
    auto wake_by = [&](Clock::time_point t) { wake_at = wake_at ? std::min(*wake_at, t) : t; };
    std::optional<Clock::time_point> output_at;
    if (!out.empty() && !write_blocked) wake_by(*(output_at = out.front().due - wake_early));
    if (frame_gap_end) wake_by(*frame_gap_end);
    if (drain_end && out.empty()) wake_by(std::min(*drain_end, now + kDrainPoll));

    std::array<pollfd, 2> fds{};
    fds[0] = {wake[0], POLLIN, 0};
    fds[1] = {master, static_cast<short>(POLLIN | (write_blocked ? POLLOUT : 0)), 0};
    const nfds_t count = master >= 0 ? 2 : 1;
    timespec limit{};
    if (wake_at) limit = to_timespec(*wake_at - now);
    const int ready = ppoll(fds.data(), count, wake_at ? &limit : nullptr, nullptr);
    now = Clock::now();
    if (ready == 0 && output_at && *wake_at == *output_at &&
        *output_at > now - kMaxWakeEarly * 10) {
      const auto late = now - *output_at;
      wake_early = std::clamp<Clock::duration>(wake_early + (late - wake_early) / 8,
                                               Clock::duration::zero(), kMaxWakeEarly);
    }
    if (ready < 0 && errno != EINTR) {
      std::lock_guard lock(mutex);  // cannot wait on the line: pull it rather than spin
      close_line();
      continue;
    }

    if (fds[0].revents & POLLIN) {
      while (read(wake[0], buffer.data(), buffer.size()) > 0) {
      }
    }
    if (count == 2 && (fds[1].revents & POLLOUT)) write_blocked = false;
    if (count == 2 && (fds[1].revents & POLLIN)) {
      const ssize_t n = read(master, buffer.data(), buffer.size());
      for (ssize_t i = 0; i < n && take(buffer[i], now); ++i) {
      }
    } else if (count == 2 && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))) {
      std::lock_guard lock(mutex);  // the line broke under us: nothing more to read
      close_line();
      continue;
    }
    if (frame_gap_end && now >= *frame_gap_end) {
      std::lock_guard lock(mutex);
      device.drop_partial_frame();
      frame_gap_end.reset();
    }
  }
}

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->open_line();
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

Simulator::~Simulator() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
  }
  const std::uint8_t poke = 1;
  [[maybe_unused]] const ssize_t n = write(impl_->wake[1], &poke, 1);
  impl_->thread.join();
}

const std::string& Simulator::port() const {
  return impl_->port;
}

std::vector<LogEntry> Simulator::log() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<LogEntry> log = impl_->earlier_log;
  log.insert(log.end(), impl_->device.log().begin(), impl_->device.log().end());
  return log;
}

void Simulator::clear_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->earlier_log.clear();
  impl_->device.log().clear();
}

std::vector<std::string> Simulator::commands(const std::string& commands) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> result;
  for (const auto* log : {&impl_->earlier_log, &impl_->device.log()})
    for (const LogEntry& entry : *log)
      if (commands.find(entry.command) != std::string::npos) result.push_back(compact(entry));
  return result;
}

std::vector<std::array<std::uint8_t, 72>> Simulator::accepted_blocks() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->device.accepted_blocks();
}

std::vector<std::uint8_t> Simulator::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

void Simulator::set_param(std::uint8_t id, std::uint8_t value) {
  std::lock_guard lock(impl_->mutex);
  impl_->device.set_param(id, value);
}

std::uint8_t Simulator::param(std::uint8_t id) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->device.param(id);
}

void Simulator::set_faults(const Faults& faults) {
  std::lock_guard lock(impl_->mutex);
  impl_->device.set_faults(faults);
}

void Simulator::hang_up() {
  std::unique_lock lock(impl_->mutex);
  if (impl_->hung_up) return;
  impl_->hang_up_requested = true;
  const std::uint8_t poke = 1;
  [[maybe_unused]] const ssize_t n = write(impl_->wake[1], &poke, 1);
  impl_->line_closed.wait(lock, [&] { return impl_->hung_up; });
}

void Simulator::take_unit() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->device.unit() == kNoUnit) return;
  Options none;
  none.faults.no_device = true;
  impl_->replace_device(Device(none, kNoUnit));
}

int Simulator::put_unit(const Options& unit) {
  std::lock_guard lock(impl_->mutex);
  const int number = impl_->units_put++;
  impl_->replace_device(Device(unit, number));
  return number;
}

int Simulator::unit() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->device.unit();
}

std::vector<std::array<std::uint8_t, 72>> Simulator::accepted_blocks(int number) const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->device.unit() == number) return impl_->device.accepted_blocks();
  const auto found = impl_->earlier_blocks.find(number);
  return found != impl_->earlier_blocks.end() ? found->second
                                              : std::vector<std::array<std::uint8_t, 72>>{};
}

bool Simulator::hung_up() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hung_up;
}

}  // namespace kolva::sim
