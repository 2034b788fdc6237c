// The frames the link puts on the wire, and the CRC that guards a block.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "comport.h"
#include "crc16.h"
#include "link_helpers.h"
#include "protocol.h"
#include "scripted_port.h"

namespace kolva {
namespace {

using testing::hex;

// One row of the table: the label shown when a check fails, the call to make, and the complete
// bytes it must put on the wire.
struct WorkedFrame {
  const char* exchange;
  std::function<void(Comport&)> command;
  std::vector<std::uint8_t> wire;
};

// Each command, run on a scripted port, writes exactly its frame, in one write.
TEST(Frames, CommandsWriteTheWorkedFrames) {
  // The last byte of each frame is the low byte of the sum of the bytes after 0x55. For "read 64",
  // 0x4D + 0x52 + 0x40 + 0x30 = 0x10F, which leaves 0x0F.
  const WorkedFrame frames[] = {
      {"read 1", [](Comport& c) { c.com_read_param(1); }, {0x55, 0x4D, 0x52, 0x01, 0x30, 0xD0}},
      {"read 64", [](Comport& c) { c.com_read_param(64); }, {0x55, 0x4D, 0x52, 0x40, 0x30, 0x0F}},
      {"write 2=1",
       [](Comport& c) { c.com_write_param(2, 1); },
       {0x55, 0x4D, 0x57, 0x02, 0x01, 0xA7}},
      {"write 5=180",
       [](Comport& c) { c.com_write_param(5, 180); },
       {0x55, 0x4D, 0x57, 0x05, 0xB4, 0x5D}},
      {"check", [](Comport& c) { c.com_check_device(); }, {0x55, 0x4D, 0x53, 0x45, 0x54, 0x39}},
  };
  for (const WorkedFrame& frame : frames) {
    SCOPED_TRACE(frame.exchange);
    // New ports and a new Comport for each row, so that the record holds this frame alone.
    testing::ScriptedPorts ports;
    testing::PortScript& line = ports.add("cable");
    Comport com(ports.opener());
    ASSERT_NE(com.com_open("cable", kLineBaud), kNoPort);
    frame.command(com);
    EXPECT_EQ(hex(line.written), hex(frame.wire));
    // One entry of the full length: a frame sent in two pieces would carry the same bytes but
    // leave two entries here.
    EXPECT_EQ(line.write_calls, std::vector<std::size_t>{frame.wire.size()});
  }
}

TEST(Frames, BlockFrameCarriesDataThenCrcHighByteFirst) {
  // Chosen so that its CRC is 0x1234: bytes 0..69, then 0x98 0x20.
  Block block{};
  for (std::size_t i = 0; i < 70; ++i) block[i] = static_cast<std::uint8_t>(i);
  block[70] = 0x98;
  block[71] = 0x20;
  // Checked first, because the last two expected bytes below rest on it. The two halves differ, so
  // a swapped byte order cannot pass.
  ASSERT_EQ(crc16(block), 0x1234);

  testing::ScriptedPorts ports;
  testing::PortScript& line = ports.add("cable");
  Comport com(ports.opener());
  ASSERT_NE(com.com_open("cable", kLineBaud), kNoPort);
  com.com_send_block(block);

  std::vector<std::uint8_t> expected = {0x55, 0x4D, 0x46};
  expected.insert(expected.end(), block.begin(), block.end());
  expected.insert(expected.end(), {0x12, 0x34});
  EXPECT_EQ(hex(line.written), hex(expected));
  EXPECT_EQ(line.write_calls, std::vector<std::size_t>{expected.size()});
}

TEST(Crc16, MatchesTheModbusCheckValueAndTable) {
  const std::string_view check = "123456789";
  EXPECT_EQ(crc16({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x4B37);

  struct Case {
    std::vector<std::uint8_t> data;
    std::uint16_t crc;
  };
  const Case cases[] = {
      {{}, 0xFFFF},
      {{0x00}, 0x40BF},
      {{0xFF}, 0x00FF},
      {{0x01, 0x02}, 0xE181},
      {std::vector<std::uint8_t>(kBlockSize, 0x00), 0xF2DA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.data));
    EXPECT_EQ(crc16(c.data), c.crc);
    // Feeding the bytes one by one from kCrcInit must give the same value, with no final step.
    // This is also why empty data yields 0xFFFF.
    std::uint16_t stepwise = kCrcInit;
    for (std::uint8_t b : c.data) stepwise = crc16_update(stepwise, b);
    EXPECT_EQ(stepwise, c.crc);
  }
}

}  // namespace
}  // namespace kolva
