/*
 * Sends and reads a test's bytes through a Comport one at a time, turns bytes into text, and polls
 * conditions by sleeping between checks. SimulatedCable builds the simulator first, since the
 * Comport opens the port name it gives.
 */
#include "link_helpers.h"
#include "package_maker.h"

#include <cstdio>
#include <thread>

namespace kolva::testing {

SimulatedCable::SimulatedCable(sim::Options options) : sim(std::move(options)) {
  opened = com.com_open(sim.port(), kLineBaud) != kNoPort;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    // Two hex digits and the terminating null take three bytes, so 0x0A fits as "0A".
    char part[4];
    std::snprintf(part, sizeof part, "%02X", b);
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

std::vector<std::uint8_t> read_bytes(Comport& com, std::size_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(com.com_read_byte());
  return bytes;
}

void write_bytes(Comport& com, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) com.com_write_byte(b);
}

void wait_until(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::sleep_for(kPollInterval);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    // Looked at only after the condition has failed, so a bound of zero still tests the condition
    // once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

}  // namespace kolva::testing
