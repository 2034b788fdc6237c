#pragma once
// The link to the cable and the device: one current port, the cable search,
// and the four commands of the device protocol. Failures are results, never
// exceptions: -1, "0", 0 or false.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol.h"
#include "serial_port.h"

namespace kolva {

// What the cable search returns when no port answered the probe.
inline const std::string kNoCable = "0";

enum class TraceDirection { kSent, kReceived };
// Sees every byte that goes out or comes in (for a wire trace).
using ByteTrace = std::function<void(TraceDirection, std::uint8_t)>;

class Comport {
 public:
  explicit Comport(PortOpener opener = open_serial_port);

  Comport(const Comport&) = delete;
  Comport& operator=(const Comport&) = delete;

  // The current port's handle, kNoPort when none is open.
  PortHandle port_handle() const;

  // Opens and configures `name` and makes it the current port (a port that was
  // current is released). On failure -1, and the current port stays as it was.
  PortHandle com_open(const std::string& name, std::uint32_t baud);
  void com_purge();
  void com_close();
  // One byte; 0 when no port is open, nothing arrived in time, or the read failed.
  std::uint8_t com_read_byte();
  void com_write_byte(std::uint8_t b);
  // True when the current port's line state can be read and its rate is 19200.
  bool com_is_open() const;

  // Probes the candidates in order with "Ms"; the first one that returns it is
  // left open as the current port and its name returned, else kNoCable.
  std::string com_find_cable(std::span<const std::string> candidates);
  // The same over the system's serial ports (cable_candidates()).
  std::string com_find_cable();

  // The device's value of parameter `id`; 0 when the exchange failed.
  std::uint8_t com_read_param(std::uint8_t id);
  // The same, telling a failed exchange (nothing) apart from a true 0.
  std::optional<std::uint8_t> com_read_param_checked(std::uint8_t id);
  bool com_write_param(std::uint8_t id, std::uint8_t value);
  bool com_check_device();
  bool com_send_block(std::span<const std::uint8_t, kBlockSize> block);

  void set_trace(ByteTrace trace) { trace_ = std::move(trace); }

 private:
  void send(std::span<const std::uint8_t> bytes);
  void skip_echo(std::size_t count);
  // One byte of a reply; nothing when none came in time or no port is open.
  std::optional<std::uint8_t> read_reply_byte();
  // Reads the acknowledgement "M", "O", 0x9C, stopping at the first wrong byte.
  bool read_ack();

  PortOpener opener_;
  std::unique_ptr<SerialPort> port_;
  ByteTrace trace_;
};

}  // namespace kolva
