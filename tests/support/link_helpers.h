#pragma once
// Helpers for tests that run the real serial code against the simulator.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "comport.h"
#include "protocol.h"
#include "simulator.h"

namespace kolva::test {

// A simulator with a Comport opened on its port at 19200 (the open is asserted
// by callers through `opened`).
struct SimulatedCable {
  explicit SimulatedCable(sim::Options options = {});

  sim::Simulator sim;
  Comport com;
  bool opened = false;
};

// 72 bytes that differ from block to block: byte i is (seed * 7 + i * 13) mod 256.
Block make_block(int seed);

// "55 4D 52 01 30 D0", for readable failure messages.
std::string hex(std::span<const std::uint8_t> bytes);

// Reads `count` bytes with com_read_byte (silence reads as 0).
std::vector<std::uint8_t> read_bytes(Comport& com, std::size_t count);
void write_bytes(Comport& com, std::span<const std::uint8_t> bytes);

// Polls `condition` every kPollInterval until it holds, however long that
// takes on a busy machine; a hang is the test run's time-out to catch.
inline constexpr std::chrono::milliseconds kPollInterval{1};
void wait_until(const std::function<bool()>& condition);

}  // namespace kolva::test
