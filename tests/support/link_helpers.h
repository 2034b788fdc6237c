#pragma once
// Helpers for tests that run the real serial code against the simulator.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comport.h"
#include "protocol.h"
#include "scripted_port.h"
#include "simulator.h"

namespace kolva::testing {

// A simulator with a Comport opened on its port at 19200 (the open is asserted
// by callers through `opened`).
struct SimulatedCable {
  explicit SimulatedCable(sim::Options options = {});

  sim::Simulator sim;
  Comport com;
  bool opened = false;
};

// "55 4D 52 01 30 D0", for readable failure messages.
std::string hex(std::span<const std::uint8_t> bytes);

// Reads `count` bytes with com_read_byte (silence reads as 0).
std::vector<std::uint8_t> read_bytes(Comport& com, std::size_t count);
void write_bytes(Comport& com, std::span<const std::uint8_t> bytes);

// Polls `condition` every kPollInterval until it holds, however long that
// takes on a busy machine; a hang is the test run's time-out to catch.
inline constexpr std::chrono::milliseconds kPollInterval{1};
void wait_until(const std::function<bool()>& condition);
// The same with a bound, for a test that must clean up after itself (end the
// process it started) when the condition never comes: whether it held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound);

// A test with one scripted cable, "cable", open as the current port.
class ScriptedCableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(com.com_open("cable", kLineBaud), kNoPort); }
  // Opens the cable afresh, so that a case finds nothing a failed case before
  // it left unsettled (the link waits for a quiet line after a failure).
  void reopen() {
    com.com_close();
    ASSERT_NE(com.com_open("cable", kLineBaud), kNoPort);
  }

  ScriptedPorts ports;
  PortScript& line = ports.add("cable");
  Comport com{ports.opener()};
};

}  // namespace kolva::testing
