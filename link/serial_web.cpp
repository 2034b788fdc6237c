// The serial port in a browser: a Web Serial port, which only the page's main
// thread can use, since its calls are promises. The device thread and the
// page share a channel in the program's memory: a ring of received bytes, a
// ring of bytes to send and the port's state. The device thread waits on it
// with the futex calls, so its 100 ms byte deadline holds however busy or
// hidden the page is; the page's side is web/serial_channel.js.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

#include "deadline.h"
#include "serial_port.h"

namespace kolva {
namespace {

// How long the page may take to open a port before the open counts as failed.
constexpr std::chrono::milliseconds kOpenLimit = 10s;
constexpr std::size_t kRingBytes = 65536;
constexpr std::size_t kNameBytes = 256;

// The channel's life, as both sides see it.
enum ChannelState : std::int32_t {
  kOpening = 0,
  kOpen = 1,
  kFailed = 2,   // the open failed; `failure` says why
  kGone = 3,     // the port went away (unplugged, or its stream broke)
  kClosing = 4,  // the device thread has let go of it
};

// Why the page could not open the port, as it saw it (the name of the
// browser's exception).
enum PageFailure : std::int32_t {
  kPageOther = 0,
  kPageNotFound = 1,      // no port of that name has been granted
  kPageInvalidState = 2,  // the port is open already
  kPageNetwork = 3,       // the system would not open it
  kPageSecurity = 4,      // the browser forbids it
};

// Word offsets and sizes are read by the page: keep them in step with
// web/serial_channel.js.
struct Channel {
  std::atomic<std::int32_t> state{kOpening};
  std::atomic<std::int32_t> failure{kPageOther};
  std::atomic<std::uint32_t> rx_head{0};  // bytes received so far (the page's)
  std::atomic<std::uint32_t> rx_tail{0};  // bytes taken so far (ours)
  std::atomic<std::uint32_t> tx_head{0};  // bytes queued so far (ours)
  std::atomic<std::uint32_t> tx_tail{0};  // bytes sent so far (the page's)
  // Two owners, this side and the page: the last one to let go frees it.
  std::atomic<std::int32_t> owners{2};
  std::int32_t baud = 0;
  char name[kNameBytes] = {};
  std::uint8_t rx[kRingBytes] = {};
  std::uint8_t tx[kRingBytes] = {};
};
static_assert(offsetof(Channel, failure) == 4 && offsetof(Channel, rx_head) == 8 &&
              offsetof(Channel, tx_tail) == 20 && offsetof(Channel, owners) == 24 &&
              offsetof(Channel, baud) == 28 && offsetof(Channel, name) == 32 &&
              offsetof(Channel, rx) == 32 + kNameBytes &&
              offsetof(Channel, tx) == 32 + kNameBytes + kRingBytes);

void let_go(Channel* channel) {
  if (channel->owners.fetch_sub(1) == 1) delete channel;
}

void wake_all(std::atomic<std::uint32_t>& word) {
  emscripten_futex_wake(&word, INT_MAX);
}

OpenFailure failure_of(std::int32_t page) {
  switch (page) {
    case kPageNotFound:
      return OpenFailure::kMissing;
    case kPageInvalidState:
      return OpenFailure::kInUse;
    case kPageSecurity:
      return OpenFailure::kAccessDenied;
    default:
      // The browser says no more than "Failed to open serial port" whether
      // the user may not open it or another program holds it.
      return OpenFailure::kOther;
  }
}

class WebSerialPort final : public SerialPort {
 public:
  explicit WebSerialPort(Channel* channel) : channel_(channel) {}
  WebSerialPort(const WebSerialPort&) = delete;
  WebSerialPort& operator=(const WebSerialPort&) = delete;

  ~WebSerialPort() override {
    channel_->state.store(kClosing);
    wake_all(channel_->tx_head);
    MAIN_THREAD_ASYNC_EM_ASM({ Module["kolvaSerial"].close($0); }, channel_);
    let_go(channel_);
  }

  PortHandle handle() const override { return reinterpret_cast<PortHandle>(channel_); }

  // What has come in is dropped; what was handed to the page has gone out
  // already, as a system's output queue drains without waiting for us.
  void purge() override { channel_->rx_tail.store(channel_->rx_head.load()); }

  ByteRead read_byte(std::chrono::milliseconds timeout) override {
    const Deadline deadline(timeout);
    const std::uint32_t tail = channel_->rx_tail.load();
    for (;;) {
      const std::uint32_t head = channel_->rx_head.load();
      if (head != tail) {
        const std::uint8_t byte = channel_->rx[tail % kRingBytes];
        channel_->rx_tail.store(tail + 1);
        return {ByteStatus::kDone, byte};
      }
      if (channel_->state.load() != kOpen) return {ByteStatus::kPortGone};
      const int left = deadline.remaining_ms();
      if (left == 0) return {ByteStatus::kTimeout};
      emscripten_futex_wait(&channel_->rx_head, head, left);
    }
  }

  ByteStatus write(std::span<const std::uint8_t> bytes) override {
    const Deadline deadline(write_limit(bytes.size()));
    std::uint32_t head = channel_->tx_head.load();
    for (std::uint8_t b : bytes) {
      for (;;) {
        if (channel_->state.load() != kOpen) return ByteStatus::kPortGone;
        const std::uint32_t tail = channel_->tx_tail.load();
        if (head - tail < kRingBytes) break;
        const int left = deadline.remaining_ms();
        if (left == 0) return ByteStatus::kTimeout;
        emscripten_futex_wait(&channel_->tx_tail, tail, left);
      }
      channel_->tx[head % kRingBytes] = b;
      ++head;
    }
    channel_->tx_head.store(head);
    wake_all(channel_->tx_head);
    return ByteStatus::kDone;
  }

  std::optional<std::uint32_t> line_baud() const override {
    if (channel_->state.load() != kOpen) return std::nullopt;
    return static_cast<std::uint32_t>(channel_->baud);
  }

 private:
  Channel* channel_;
};

}  // namespace

OpenResult open_serial_port(const std::string& name, std::uint32_t baud) {
  if (name.empty() || name.size() >= kNameBytes) return OpenResult(OpenFailure::kMissing);
  auto* channel = new (std::nothrow) Channel;
  if (!channel) return OpenResult(OpenFailure::kOther);
  channel->baud = static_cast<std::int32_t>(baud);
  std::memcpy(channel->name, name.data(), name.size());
  MAIN_THREAD_ASYNC_EM_ASM({ Module["kolvaSerial"].open($0); }, channel);

  const Deadline deadline(kOpenLimit);
  std::int32_t state = channel->state.load();
  while (state == kOpening) {
    const int left = deadline.remaining_ms();
    if (left == 0) break;
    emscripten_futex_wait(&channel->state, kOpening, left);
    state = channel->state.load();
  }
  if (state == kOpen) return std::make_unique<WebSerialPort>(channel);
  const OpenFailure why =
      state == kOpening ? OpenFailure::kOther : failure_of(channel->failure.load());
  // An open the page is still busy with is closed as soon as it ends.
  channel->state.store(kClosing);
  MAIN_THREAD_ASYNC_EM_ASM({ Module["kolvaSerial"].close($0); }, channel);
  let_go(channel);
  return OpenResult(why);
}

}  // namespace kolva

// The page lets go of a channel it has closed.
extern "C" EMSCRIPTEN_KEEPALIVE void kolva_channel_release(void* channel) {
  kolva::let_go(static_cast<kolva::Channel*>(channel));
}
