#pragma once
// The byte link to the programming cable: one open serial device.
// Each platform provides `open_serial_port`; tests provide scripted ports.
// Every operation says why it did not do its job, as a value.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kolva {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kByteTimeout = 100ms;
inline constexpr std::uint32_t kLineBaud = 19200;
// A write of several bytes may also take their time on the line: 10 bit times
// a byte at 19200 baud is 0.52 ms, rounded up.
inline constexpr std::chrono::milliseconds kWriteTimePerByte = 1ms;

// How long a write of `bytes` bytes may take before it gives up.
constexpr std::chrono::milliseconds write_limit(std::size_t bytes) {
  return kByteTimeout + kWriteTimePerByte * static_cast<std::int64_t>(bytes);
}

// The operating system's handle of an open port; kNoPort when none is open.
using PortHandle = std::intptr_t;
inline constexpr PortHandle kNoPort = -1;

// How one byte fared: moved, not moved within the time limit, or not moved
// because the port is gone (hung up, end of file, a device error).
enum class ByteStatus : std::uint8_t { kDone, kTimeout, kPortGone };

struct ByteRead {
  ByteStatus status = ByteStatus::kTimeout;
  std::uint8_t byte = 0;  // kDone only
};

// Why a port could not be opened.
enum class OpenFailure : std::uint8_t {
  kMissing,       // no such device
  kInUse,         // another program holds it
  kAccessDenied,  // the user may not open it
  kNotSerial,     // it exists but is no serial port (a plain file, say)
  kOwnTerminal,   // the controlling terminal of some session: never touched
  kOther,
};

// An open serial device, configured 8N1 with every byte value passing
// unaltered. It is closed when the object is destroyed, and the line settings
// it found are put back first.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  virtual PortHandle handle() const = 0;
  // Discards pending input and output, both directions.
  virtual void purge() = 0;
  // One byte, waiting at most `timeout`; a port that is gone answers at once.
  virtual ByteRead read_byte(std::chrono::milliseconds timeout) = 0;
  // Sends the bytes in one go (a frame is never split by our pauses), giving
  // up after write_limit(bytes.size()). kDone only when every byte went out.
  virtual ByteStatus write(std::span<const std::uint8_t> bytes) = 0;
  // The line's baud rate as the driver reports it; nothing when the line state
  // cannot be read (the device has gone).
  virtual std::optional<std::uint32_t> line_baud() const = 0;
};

// An opened port, or why there is none.
struct OpenResult {
  OpenResult() = default;
  template <class Port>
  OpenResult(std::unique_ptr<Port> opened) : port(std::move(opened)) {}  // NOLINT: implicit
  OpenResult(OpenFailure why, int error = 0) : failure(why), system_error(error) {}

  std::unique_ptr<SerialPort> port;
  OpenFailure failure = OpenFailure::kOther;  // when port is null
  int system_error = 0;                       // errno or GetLastError(), 0 when none applies
};

// Opens and configures a port by name.
using PortOpener = std::function<OpenResult(const std::string& name, std::uint32_t baud)>;

// The platform's serial device (termios or Win32), opened exclusively.
OpenResult open_serial_port(const std::string& name, std::uint32_t baud);

}  // namespace kolva
