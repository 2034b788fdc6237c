#pragma once
// The link to the cable and the device: one current port, the cable search,
// and the four commands of the device protocol. Failures are results, never
// exceptions: -1, "0", 0 or false; the checked twins of the commands also say
// why, as an Outcome decided where it happened.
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

// How one exchange with the device ended.
enum class Outcome : std::uint8_t {
  kDone,       // acknowledged, or the value read
  kRefused,    // the device rejected the block
  kNoAnswer,   // a reply byte did not come within the time limit
  kGarbled,    // a reply byte other than the protocol allows
  kPortGone,   // the port hung up or failed, or none is open
  kCancelled,  // not begun: the caller asked to stop
};

// A parameter read: the value, or why there is none.
struct ParamReply {
  Outcome outcome = Outcome::kNoAnswer;
  std::uint8_t value = 0;  // kDone only

  bool ok() const { return outcome == Outcome::kDone; }
  std::optional<std::uint8_t> value_or_none() const {
    return ok() ? std::optional<std::uint8_t>(value) : std::nullopt;
  }
};

// How one port fared in a cable search.
enum class ProbeOutcome : std::uint8_t {
  kCableAnswered,  // it opened and the cable returned the probe
  kNoCable,        // it opened, and nothing (or something else) came back
  kOpened,         // it opened; the cable was not asked
  kOpenFailed,     // it did not open: see `failure`
  kNotTried,       // the search ended before it: the cable was found, or a stop was asked
};

// How the device behind an answering cable replied when it was asked for.
enum class DeviceReply : std::uint8_t {
  kAnswered,  // every reply came, and sound
  kSilent,    // some reply did not come: no device, or it stopped answering
  kGarbled,   // something replied, but not as the protocol allows
};

struct PortProbe {
  std::string port;
  ProbeOutcome outcome = ProbeOutcome::kNotTried;
  OpenFailure failure = OpenFailure::kOther;  // kOpenFailed only
  int system_error = 0;                       // kOpenFailed only: errno or GetLastError()
  std::optional<DeviceReply> device;          // kCableAnswered: asked by the caller, when it asked
};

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
  // The same, saying why a port could not be opened.
  std::optional<OpenFailure> com_open_checked(const std::string& name, std::uint32_t baud);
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
  // How each candidate of the last search fared, in order.
  const std::vector<PortProbe>& last_search() const { return last_search_; }
  // How the last com_open since that search fared (kOpened or kOpenFailed).
  const std::optional<PortProbe>& last_open() const { return last_open_; }
  // The current port's name; empty when none is open.
  const std::string& current_port() const { return current_; }
  // Sends the cable probe on the current port: true when the cable returns it.
  bool com_probe_cable();

  // The device's value of parameter `id`; 0 when the exchange failed.
  std::uint8_t com_read_param(std::uint8_t id);
  // The same, telling a failed exchange apart from a true 0, and saying why.
  ParamReply com_read_param_checked(std::uint8_t id);
  bool com_write_param(std::uint8_t id, std::uint8_t value);
  Outcome com_write_param_checked(std::uint8_t id, std::uint8_t value);
  bool com_check_device();
  Outcome com_check_device_checked();
  bool com_send_block(std::span<const std::uint8_t, kBlockSize> block);
  Outcome com_send_block_checked(std::span<const std::uint8_t, kBlockSize> block);

  void set_trace(ByteTrace trace) { trace_ = std::move(trace); }
  // Asked before every command and every port of a cable search: when it
  // answers true, nothing more is sent (kCancelled). A frame once begun is
  // always sent whole, so the device never holds half of one.
  void set_stop_request(std::function<bool()> stop) { stop_ = std::move(stop); }

 private:
  ByteRead read_traced();
  ByteStatus write_traced(std::span<const std::uint8_t> bytes);
  // Purges, sends the frame and reads its echo back: kDone, or why not.
  // The echo is counted, never compared: the cable may alter it.
  Outcome send_frame(std::span<const std::uint8_t> frame);
  // Reads and drops what is still coming after an exchange that failed
  // part-way, until the line has been quiet for one byte's time limit.
  void wait_for_quiet();
  // Notes whether an exchange ended out of step with the line, and passes it on.
  Outcome settle(Outcome outcome);
  ParamReply settle(ParamReply reply);
  // The exchanges behind the checked commands, before they are settled.
  ParamReply read_param_exchange(std::uint8_t id);
  Outcome write_param_exchange(std::uint8_t id, std::uint8_t value);
  Outcome check_exchange();
  Outcome block_exchange(std::span<const std::uint8_t, kBlockSize> block);
  // One reply byte that must be `expected`.
  Outcome expect(std::uint8_t expected);
  // The acknowledgement "M", "O", 0x9C, stopping at the first wrong byte.
  Outcome read_ack();

  PortOpener opener_;
  std::unique_ptr<SerialPort> port_;
  ByteTrace trace_;
  std::function<bool()> stop_;
  std::vector<PortProbe> last_search_;
  std::optional<PortProbe> last_open_;
  std::string current_;
  // The last exchange ended with a reply missing or wrong: the rest of it may
  // still be on its way and would be taken for the next exchange's bytes.
  bool unsettled_ = false;
};

}  // namespace kolva
