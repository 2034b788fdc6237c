// The real termios link on a pseudo-terminal, with the simulator as the cable.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "comport.h"
#include "link_helpers.h"
#include "package_maker.h"
#include "protocol.h"
#include "simulator.h"
#include "temp_dir.h"

namespace kolva {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(SerialLink, WithNoPortEverythingReturnsAtOnce) {
  Comport com;
  EXPECT_EQ(com.port_handle(), kNoPort);
  EXPECT_EQ(com.com_read_byte(), 0);
  com.com_write_byte(0x55);
  com.com_purge();
  com.com_close();
  EXPECT_FALSE(com.com_is_open());
  EXPECT_EQ(com.com_read_param(1), 0);
  EXPECT_FALSE(com.com_write_param(1, 2));
  EXPECT_FALSE(com.com_check_device());
  EXPECT_FALSE(com.com_send_block(testing::test_block(0)));
  // No read waited out its time: with no port every exchange is told so at once.
  EXPECT_EQ(com.com_read_param_checked(1).outcome, Outcome::kPortGone);
  EXPECT_EQ(com.com_send_block_checked(testing::test_block(0)), Outcome::kPortGone);
}

TEST(SerialLink, FailedOpensLeaveTheCurrentPortAsItWas) {
  testing::SimulatedCable cable;
  ASSERT_TRUE(cable.opened);
  const PortHandle current = cable.com.port_handle();

  const testing::TempDir temp;
  const std::filesystem::path& dir = temp.path();
  std::ofstream(dir / "0") << "not a port\n";

  sim::Simulator other;
  Comport holder;
  ASSERT_NE(holder.com_open(other.port(), kLineBaud), kNoPort);

  // Each open fails, saying why, and the current port stays in use.
  struct Case {
    std::string name;
    OpenFailure failure;
  };
  const Case cases[] = {
      {(dir / "missing").string(), OpenFailure::kMissing},  // no such device
      {(dir / "0").string(), OpenFailure::kNotSerial},      // a plain file
      {dir.string(), OpenFailure::kNotSerial},              // a directory
      {"/dev/null", OpenFailure::kNotSerial},               // a device, but not a terminal
      {other.port(), OpenFailure::kInUse},                  // a port someone else holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cable.com.com_open_checked(c.name, kLineBaud), c.failure);
    EXPECT_EQ(cable.com.com_open(c.name, kLineBaud), kNoPort);
    EXPECT_EQ(cable.com.port_handle(), current);
    EXPECT_TRUE(cable.com.com_check_device());
  }
  EXPECT_TRUE(other.received().empty());

  // Once released, the held port can be had.
  holder.com_close();
  Comport next;
  EXPECT_NE(next.com_open(other.port(), kLineBaud), kNoPort);
}

TEST(SerialLink, EveryByteValuePassesUnaltered) {
  testing::SimulatedCable cable({.faults = {.no_device = true}});
  ASSERT_TRUE(cable.opened);
  std::vector<std::uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  testing::write_bytes(cable.com, all);
  EXPECT_EQ(testing::hex(testing::read_bytes(cable.com, all.size())), testing::hex(all));
  EXPECT_EQ(testing::hex(cable.sim.received()), testing::hex(all));
}

TEST(SerialLink, AReadWithNothingComingReturnsZeroAfterTheByteTimeout) {
  testing::SimulatedCable cable({.faults = {.no_echo = true}});
  ASSERT_TRUE(cable.opened);
  const auto start = Clock::now();
  EXPECT_EQ(cable.com.com_read_byte(), 0);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, kByteTimeout);  // only a lower bound holds on a busy machine
}

TEST(SerialLink, IsOpenTurnsFalseWhenTheCableIsPulled) {
  testing::SimulatedCable cable;
  ASSERT_TRUE(cable.opened);
  EXPECT_TRUE(cable.com.com_is_open());
  cable.sim.hang_up();
  EXPECT_FALSE(cable.com.com_is_open());
  EXPECT_FALSE(cable.com.com_check_device());
  // The line reads end of file: the exchange is told the port is gone, no time-out.
  EXPECT_EQ(cable.com.com_check_device_checked(), Outcome::kPortGone);
}

TEST(SerialLink, IsOpenFollowsTheLineRate) {
  testing::SimulatedCable cable;
  ASSERT_TRUE(cable.opened);
  // Another opener changes the shared line state under the open port.
  const int fd = open(cable.sim.port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  for (speed_t speed : {B9600, B38400, B19200}) {
    cfsetspeed(&tio, speed);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
    EXPECT_EQ(cable.com.com_is_open(), speed == B19200) << "speed constant " << speed;
  }
  close(fd);

  // A port opened at another rate is not usable either.
  Comport slow;
  sim::Simulator other;
  ASSERT_NE(slow.com_open(other.port(), 9600), kNoPort);
  EXPECT_FALSE(slow.com_is_open());
}

}  // namespace
}  // namespace kolva
