#pragma once
// The device simulator: the master side of a pseudo-terminal that behaves as
// the programming cable (echo of every byte) with one device behind it.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace kolva::sim {

// One frame as the device received it.
struct LogEntry {
  double time_s = 0;       // since the simulator started
  char command = 0;        // 'R', 'W', 'S', 'F', or '?' for a frame with a bad check byte
  std::uint8_t id = 0;     // first argument (R, W)
  std::uint8_t value = 0;  // second argument (R, W)
  bool check_ok = true;    // check byte, or block CRC, was right
  std::string outcome;     // "ack", "value", "reject", "silent"
  int block = -1;          // F: index in accepted_blocks() it was (or would be) stored at
  char letter = 0;         // the command letter as received, also for '?' frames
  std::optional<std::uint8_t> reply;  // R: the value the device answered with
  // The unit behind the cable when the frame arrived: 0 for the first, one
  // more for each put behind it since; kNoUnit while none was there.
  int unit = 0;
};

inline constexpr int kNoUnit = -1;

// One JSON line (without the newline) for a log entry, e.g.
// {"t":0.012,"cmd":"R","id":64,"value":48,"check_ok":true,"outcome":"value","reply":72}
// with "unit":N after it for a unit other than the first (kNoUnit too).
std::string log_line(const LogEntry& entry);

struct VersionPair {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// Faults played on demand. Defaults: a healthy cable and device.
struct Faults {
  bool no_device = false;  // echo only: nothing answers behind the cable
  bool no_echo = false;    // nothing comes back at all, not even the echo
  // Block k (0-based index of the block being accepted) is rejected n times first.
  std::map<int, int> reject_block;
  // After this many acknowledged blocks the device falls silent (echo goes on).
  std::optional<int> silent_after_blocks;
  bool bad_check = false;  // replies carry a wrong check byte
  // The cable is pulled (master closed) after this many frames were received;
  // the last one's echo and reply still come back, and are read, first.
  std::optional<int> hang_up_after_commands;
  // Reads of these parameters get no reply.
  std::set<std::uint8_t> silent_params;
  // Writes to these parameters are acknowledged but not stored.
  std::set<std::uint8_t> read_only_params;
  // Reads of these parameters get a reply with a wrong check byte; the
  // presence check and the other replies stay sound.
  std::set<std::uint8_t> garbled_params;
};

struct Options {
  std::uint8_t device_code = 'H';
  VersionPair version{1, 3};
  // Initial values, e.g. {1, 2}; set after the three above, so they may override 64-66.
  std::map<std::uint8_t, std::uint8_t> params;
  Faults faults;
  // Output paced at 19200 baud 8N1 (10 bit times a byte), as on the real line.
  bool paced = false;
  // Taken once a whole image has arrived, as a device does: the tool sends
  // the image twice, and every block of both passes must be accepted with no
  // other command between them. An upload cut short keeps the old version.
  std::optional<VersionPair> version_after_upload;
  // Blocks of 72 bytes in the device's whole image: 97 for every device the
  // tool knows.
  int image_blocks = 97;
  // JSON lines of every frame, when set (the stream must outlive the simulator).
  std::ostream* log_stream = nullptr;
};

class Simulator {
 public:
  explicit Simulator(Options options = {});
  ~Simulator();  // stops the thread and closes both sides
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The path of the pseudo-terminal's slave side: the "cable's port".
  const std::string& port() const;

  std::vector<LogEntry> log() const;
  void clear_log();
  // Frames received so far whose command is one of `commands` ("RWSF" by default),
  // written compactly: "S", "R64", "W1=3", "F".
  std::vector<std::string> commands(const std::string& commands = "RWSF") const;
  // Blocks acknowledged, in the order received (repeats included).
  std::vector<std::array<std::uint8_t, 72>> accepted_blocks() const;
  // Every byte that arrived from the port's side, frames or not (the cable probe too).
  std::vector<std::uint8_t> received() const;

  void set_param(std::uint8_t id, std::uint8_t value);
  std::uint8_t param(std::uint8_t id) const;
  void set_faults(const Faults& faults);
  // Pulls the cable: closes the master side; the slave reads end of file.
  void hang_up();

  // Units swapped behind the cable, as on a production bench: the cable
  // stays, so it keeps echoing while no unit is there.
  // Takes the unit away: nothing answers behind the cable until the next one.
  void take_unit();
  // Puts a new unit behind the cable (taking any unit there away first), with
  // the code, version, parameters, faults and version after an upload of
  // `unit`; its other options are not used. Returns the new unit's number.
  int put_unit(const Options& unit);
  // The number of the unit behind the cable, kNoUnit while none is there.
  int unit() const;
  // The blocks unit `number` acknowledged, in the order received.
  std::vector<std::array<std::uint8_t, 72>> accepted_blocks(int number) const;
  bool hung_up() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kolva::sim
