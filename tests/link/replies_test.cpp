// How the commands read the device's replies, byte by byte, on a scripted
// port: where they stop, what they make of each reply, and that the echo is
// counted, not compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comport.h"
#include "link_helpers.h"
#include "package_maker.h"
#include "protocol.h"
#include "scripted_port.h"

namespace kolva {
namespace {

using testing::kSilence;
using testing::ReadStep;

enum class Command { kRead, kWrite, kCheck, kBlock };

// The result as a number: the value read, or 1/0 for true/false.
int run(Comport& com, Command command) {
  switch (command) {
    case Command::kRead:
      return com.com_read_param(PARAM_FW_MAJOR);
    case Command::kWrite:
      return com.com_write_param(PARAM_BRAKE, 1);
    case Command::kCheck:
      return com.com_check_device();
    case Command::kBlock:
      return com.com_send_block(testing::test_block(1));
  }
  return -1;
}

std::size_t echo_size(Command command) {
  return command == Command::kBlock ? kBlockFrameSize : kCommandFrameSize;
}

using ScriptedCable = testing::ScriptedCableTest;

struct ReplyCase {
  const char* name;
  Command command;
  std::vector<ReadStep> reply;
  int result;
  std::size_t reply_reads;  // bytes read after the echo
};

TEST_F(ScriptedCable, RepliesAreReadUpToTheFirstWrongByte) {
  const ReplyCase cases[] = {
      {"value 0x47", Command::kRead, {0x4D, 0x47, 0x94}, 0x47, 3},
      {"value 0 reads as 0", Command::kRead, {0x4D, 0x00, 0x4D}, 0, 3},
      {"check wraps", Command::kRead, {0x4D, 0xC0, 0x0D}, 0xC0, 3},
      {"wrong check", Command::kRead, {0x4D, 0xC0, 0x0E}, 0, 3},
      {"read, wrong first byte", Command::kRead, {0x4E, 0x47, 0x95}, 0, 1},
      {"read, silence", Command::kRead, {kSilence, 0x4D, 0x47, 0x94}, 0, 1},
      {"read, silence for the value", Command::kRead, {0x4D, kSilence, 0x4D}, 0, 2},
      {"read, cut off before a check that would fit", Command::kRead, {0x4D, 0xB3, kSilence}, 0, 3},
      {"write acknowledged", Command::kWrite, {0x4D, 0x4F, 0x9C}, 1, 3},
      {"write, wrong ack check", Command::kWrite, {0x4D, 0x4F, 0x9D}, 0, 3},
      {"write, rejection", Command::kWrite, {0x4D, 0x21, 0x6E}, 0, 2},
      {"write, wrong first byte", Command::kWrite, {0x00, 0x4F, 0x9C}, 0, 1},
      {"check acknowledged", Command::kCheck, {0x4D, 0x4F, 0x9C}, 1, 3},
      {"check, value reply", Command::kCheck, {0x4D, 0x47, 0x94}, 0, 2},
      {"block acknowledged", Command::kBlock, {0x4D, 0x4F, 0x9C}, 1, 3},
      {"block rejected", Command::kBlock, {0x4D, 0x21, 0x07, 0x4D}, 0, 3},
      {"block rejected, then silence", Command::kBlock, {0x4D, 0x21, kSilence, 0x4D}, 0, 3},
      {"block, wrong first byte", Command::kBlock, {0x21, 0x4D, 0x4F, 0x9C}, 0, 1},
      {"block, unknown reply", Command::kBlock, {0x4D, 0x3F, 0x8C}, 0, 2},
      {"block, wrong ack check", Command::kBlock, {0x4D, 0x4F, 0x00}, 0, 3},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    reopen();
    line.reply.assign(c.reply.begin(), c.reply.end());
    line.clear_records();
    EXPECT_EQ(run(com, c.command), c.result);
    ASSERT_EQ(line.reads.size(), echo_size(c.command) + c.reply_reads);
    // The last read is the reply step the command stopped at, silence included.
    EXPECT_EQ(line.reads.back(), c.reply[c.reply_reads - 1]);
    EXPECT_EQ(line.purges, 1);
  }
}

TEST_F(ScriptedCable, ReadParamCheckedTellsAZeroFromAFailure) {
  line.answer({0x4D, 0x00, 0x4D});
  EXPECT_EQ(com.com_read_param_checked(1).value_or_none(), std::optional<std::uint8_t>(0));
  line.answer({0x4D, 0x00, 0x4E});
  EXPECT_EQ(com.com_read_param_checked(1).value_or_none(), std::nullopt);
}

TEST_F(ScriptedCable, AnAlteredEchoPasses) {
  line.alter_echo = [](std::size_t n, std::uint8_t sent) {
    return static_cast<std::uint8_t>(n % 2 == 0 ? ~sent : 0x4D);
  };
  line.answer({0x4D, 0x47, 0x94});
  EXPECT_EQ(com.com_read_param(1), 0x47);
  line.answer({0x4D, 0x4F, 0x9C});
  EXPECT_TRUE(com.com_send_block(testing::test_block(2)));
}

TEST_F(ScriptedCable, BytesWaitingBeforeACommandArePurged) {
  // A stale value reply and half an echo: taken as the echo, they would shift the reply.
  line.input = {0x4D, 0x11, 0x5E, 0x55, 0x4D, 0x52};
  line.answer({0x4D, 0x47, 0x94});
  EXPECT_EQ(com.com_read_param(1), 0x47);
  EXPECT_EQ(line.reads.size(), kCommandFrameSize + 3);

  line.input = {0x4D, 0x4F, 0x9C};
  line.answer({0x4D, 0x21, 0x6E});
  EXPECT_FALSE(com.com_send_block(testing::test_block(3)));
}

// A reply later than its time limit arrives while the next attempt goes out.
// Read as that attempt's echo, it would shift every byte after it; the line
// is let go quiet first, so the next attempt is in step again.
TEST_F(ScriptedCable, ALateReplyIsNotTakenForTheNextAttempt) {
  const Block block = testing::test_block(0);
  line.answer_silence();
  EXPECT_EQ(com.com_send_block_checked(block), Outcome::kNoAnswer);

  line.in_flight = {0x4D, 0x4F, 0x9C};  // the first attempt's acknowledgement, late
  line.answers = {{0x4D, 0x4F, 0x9C}, {0x4D, 0x02, 0x4F}};
  line.clear_records();
  EXPECT_EQ(com.com_send_block_checked(block), Outcome::kDone);
  // The late bytes, one quiet read, then the frame's echo and its reply.
  const std::vector<ReadStep> waited(line.reads.begin(), line.reads.begin() + 4);
  EXPECT_EQ(waited, (std::vector<ReadStep>{0x4D, 0x4F, 0x9C, kSilence}));
  EXPECT_EQ(line.reads.size(), 4 + kBlockFrameSize + 3);

  // In step, the next exchange waits for nothing.
  line.clear_records();
  EXPECT_EQ(com.com_read_param_checked(PARAM_BRAKE).value_or_none(),
            std::optional<std::uint8_t>(2));
  EXPECT_EQ(line.reads.size(), kCommandFrameSize + 3);
}

// A line that never stops sending is noise, not a late reply: the wait for
// quiet gives up after a bound and the exchange goes ahead.
TEST_F(ScriptedCable, ANoisyLineDoesNotHoldTheNextExchange) {
  line.answer({0x4E});
  EXPECT_EQ(com.com_check_device_checked(), Outcome::kGarbled);
  line.reply.assign(5000, 0x4D);
  line.clear_records();
  EXPECT_EQ(com.com_check_device_checked(), Outcome::kGarbled);
  EXPECT_LT(line.reads.size(), 1000u);
  EXPECT_EQ(line.purges, 1);
}

}  // namespace
}  // namespace kolva
