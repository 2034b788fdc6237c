#pragma once
// The byte link to the programming cable: one open serial device.
// Each platform provides `open_serial_port`; tests provide scripted ports.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kolva {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kByteTimeout = 100ms;
inline constexpr std::uint32_t kLineBaud = 19200;

// The operating system's handle of an open port; kNoPort when none is open.
using PortHandle = std::intptr_t;
inline constexpr PortHandle kNoPort = -1;

// An open serial device, configured 8N1 with every byte value passing unaltered.
// It is closed when the object is destroyed.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  virtual PortHandle handle() const = 0;
  // Discards pending input and output, both directions.
  virtual void purge() = 0;
  // One byte, or nothing when none arrived within `timeout` or the line is gone.
  virtual std::optional<std::uint8_t> read_byte(std::chrono::milliseconds timeout) = 0;
  // Sends one byte, giving up after kByteTimeout; false when it was not sent.
  virtual bool write_byte(std::uint8_t b) = 0;
  // The line's baud rate as the driver reports it; nothing when the line state
  // cannot be read (the device has gone).
  virtual std::optional<std::uint32_t> line_baud() const = 0;
};

// Opens and configures a port by name; null when it cannot be had.
using PortOpener =
    std::function<std::unique_ptr<SerialPort>(const std::string& name, std::uint32_t baud)>;

// The platform's serial device (termios or Win32), opened exclusively.
std::unique_ptr<SerialPort> open_serial_port(const std::string& name, std::uint32_t baud);

}  // namespace kolva
