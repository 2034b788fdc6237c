#pragma once
// A serial port played from a script, for byte-exact cases the simulator
// cannot easily produce: altered echo, replies that stop part-way, stale input.
// The test keeps the script; the Comport owns a port object that acts on it.
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial_port.h"

namespace kolva::testing {

// One read as the port answers it: a byte, or kSilence for a read that runs
// out of time (it returns at once; no real time passes).
using ReadStep = std::optional<std::uint8_t>;
inline constexpr std::nullopt_t kSilence = std::nullopt;

struct PortScript {
  // Set up by the test.
  bool can_open = true;  // false: held elsewhere, the open fails
  // The line state: each open sets the rate asked for; nothing once the device is gone.
  std::optional<std::uint32_t> baud = 19200;
  bool echo = true;   // the cable returns every byte written
  bool gone = false;  // the cable was pulled: reads and writes fail at once
  // What comes back for the n-th byte written since the port was opened (from 0).
  std::function<std::uint8_t(std::size_t n, std::uint8_t sent)> alter_echo;
  std::deque<std::uint8_t> input;  // unread bytes on the line now (stale ones, the echo)
  std::deque<ReadStep> reply;      // the device's answer, read once `input` is empty;
                                   // when it runs out every further read is silence
  // A late answer on its way: no purge reaches it; a read that finds nothing
  // waiting gets it first, and a write that comes before it is read finds it
  // arrived ahead of its own echo.
  std::deque<std::uint8_t> in_flight;
  // The device's answers to the next writes, one each, in order: each is put
  // on `reply` as its write goes out, so none is there before its frame.
  std::deque<std::vector<ReadStep>> answers;

  // Recorded.
  std::vector<std::uint8_t> written;
  std::vector<std::size_t> write_calls;  // the length of each write, in order
  std::vector<ReadStep> reads;           // every read's result, in order
  int purges = 0;
  int opens = 0;
  bool is_open = false;

  void answer(std::initializer_list<std::uint8_t> bytes) {
    reply.insert(reply.end(), bytes.begin(), bytes.end());
  }
  void answer_silence() { reply.push_back(kSilence); }
  // Forgets what was recorded (not the set-up), e.g. after opening.
  void clear_records();
};

// A set of named scripted ports; a name never added does not exist.
class ScriptedPorts {
 public:
  ScriptedPorts();
  PortScript& add(const std::string& name);
  PortScript& operator[](const std::string& name);
  // Opens these scripts, for a Comport; it shares them, so it may outlive this object.
  PortOpener opener() const;
  // Every name an open was tried with, in order, existing or not.
  const std::vector<std::string>& open_attempts() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kolva::testing
