// Why an exchange failed, as the link reports it: on a scripted port for the
// reply bytes, and on the real termios code for hang-ups and for ports that
// must not be opened.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "comport.h"
#include "link_helpers.h"
#include "package_maker.h"
#include "scripted_port.h"
#include "simulator.h"

namespace kolva {
namespace {

using testing::kSilence;
using testing::ReadStep;

using ScriptedOutcome = testing::ScriptedCableTest;

TEST_F(ScriptedOutcome, EachReplyGivesItsOutcome) {
  struct Case {
    const char* name;
    std::vector<ReadStep> reply;
    Outcome block;  // the same reply to a block frame
    Outcome read;   // and to a parameter read
  };
  const Case cases[] = {
      {"acknowledged / value", {0x4D, 0x4F, 0x9C}, Outcome::kDone, Outcome::kDone},
      {"rejection", {0x4D, 0x21, 0x00}, Outcome::kRefused, Outcome::kGarbled},
      {"rejection cut short", {0x4D, 0x21}, Outcome::kRefused, Outcome::kNoAnswer},
      {"silence", {}, Outcome::kNoAnswer, Outcome::kNoAnswer},
      {"cut after M", {0x4D}, Outcome::kNoAnswer, Outcome::kNoAnswer},
      {"wrong first byte", {0x00}, Outcome::kGarbled, Outcome::kGarbled},
      {"wrong check", {0x4D, 0x4F, 0x9D}, Outcome::kGarbled, Outcome::kGarbled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reopen();
    line.reply.assign(c.reply.begin(), c.reply.end());
    EXPECT_EQ(com.com_send_block_checked(testing::test_block(1)), c.block);
    reopen();
    line.reply.assign(c.reply.begin(), c.reply.end());
    EXPECT_EQ(com.com_read_param_checked(PARAM_DEVICE_CODE).outcome, c.read);
  }
}

TEST_F(ScriptedOutcome, APulledCableEndsTheExchangeAtOnce) {
  line.gone = true;
  line.clear_records();
  EXPECT_EQ(com.com_send_block_checked(testing::test_block(1)), Outcome::kPortGone);
  EXPECT_EQ(com.com_read_param_checked(1).outcome, Outcome::kPortGone);
  EXPECT_EQ(com.com_check_device_checked(), Outcome::kPortGone);
  EXPECT_TRUE(line.reads.empty()) << "a write that finds the port gone reads nothing back";

  com.com_close();
  EXPECT_EQ(com.com_write_param_checked(1, 2), Outcome::kPortGone) << "no port open";
}

TEST_F(ScriptedOutcome, AStopRequestSendsNothingMore) {
  bool stop = false;
  com.set_stop_request([&] { return stop; });
  line.answer({0x4D, 0x4F, 0x9C});
  EXPECT_EQ(com.com_check_device_checked(), Outcome::kDone);
  stop = true;
  line.clear_records();
  EXPECT_EQ(com.com_send_block_checked(testing::test_block(1)), Outcome::kCancelled);
  EXPECT_TRUE(line.written.empty());
  com.com_close();
  const std::vector<std::string> candidates = {"cable"};
  EXPECT_EQ(com.com_find_cable(candidates), kNoCable);
  EXPECT_EQ(ports.open_attempts().size(), 1u) << "the search opened nothing more";
}

TEST(LinkOutcome, AHungUpLineIsReportedAsGoneNotAsSilence) {
  testing::SimulatedCable cable;
  ASSERT_TRUE(cable.opened);
  cable.sim.hang_up();
  EXPECT_EQ(cable.com.com_send_block_checked(testing::test_block(1)), Outcome::kPortGone);
  EXPECT_EQ(cable.com.com_read_param_checked(64).outcome, Outcome::kPortGone);
}

// A pseudo-terminal with its settings as a previous user left them.
struct Pty {
  Pty() {
    termios tio{};
    cfmakeraw(&tio);
    tio.c_iflag |= IXON | IXOFF;
    cfsetspeed(&tio, B9600);
    char name[128] = {};
    EXPECT_EQ(openpty(&master, &slave, name, &tio, nullptr), 0);
    path = name;
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  termios settings() const {
    termios tio{};
    tcgetattr(slave, &tio);
    return tio;
  }
  // Whether anything was written to the line.
  bool written() const {
    pollfd p{master, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }

  int master = -1;
  int slave = -1;
  std::string path;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(LinkOutcome, ClosingPutsBackTheSettingsTheLineHad) {
  Pty pty;
  const termios before = pty.settings();
  {
    Comport com;
    ASSERT_NE(com.com_open(pty.path, kLineBaud), kNoPort);
    const termios during = pty.settings();
    EXPECT_EQ(cfgetospeed(&during), B19200);
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF), 0u) << "no flow control while we use it";
  }
  EXPECT_TRUE(same_settings(pty.settings(), before));
}

// A terminal that is some session's controlling terminal is refused before
// anything is written to it or changed on it.
TEST(LinkOutcome, ASessionsTerminalIsNeverTouched) {
  Pty pty;
  const termios before = pty.settings();
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each side keeps only its own ends, so that either one ending is seen
    // by the other as the end of its pipe, never as a wait for ever.
    close(ready[0]);
    close(done[1]);
    // A new session whose controlling terminal is the pseudo-terminal.
    char byte = 0;
    if (setsid() < 0 || ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    const ssize_t n = read(done[0], &byte, 1);  // until the test is done
    _exit(n == 1 ? 0 : 1);
  }
  close(ready[1]);
  close(done[0]);
  // However the test ends, the session is told to end and is waited for.
  struct Session {
    pid_t pid;
    int ready_fd;
    int done_fd;
    // Closing our end of `done` ends the session; its exit status.
    int finish() {
      if (pid < 0) return -1;
      close(std::exchange(done_fd, -1));
      close(std::exchange(ready_fd, -1));
      int status = 0;
      waitpid(std::exchange(pid, -1), &status, 0);
      return status;
    }
    ~Session() { finish(); }
  } session{child, ready[0], done[1]};
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the session did not start";

  const OpenResult opened = open_serial_port(pty.path, kLineBaud);
  EXPECT_EQ(opened.port, nullptr);
  EXPECT_EQ(opened.failure, OpenFailure::kOwnTerminal);
  Comport com;
  const std::vector<std::string> candidates = {pty.path};
  EXPECT_EQ(com.com_find_cable(candidates), kNoCable);
  EXPECT_FALSE(pty.written()) << "the cable probe went to a session's terminal";
  EXPECT_TRUE(same_settings(pty.settings(), before));

  ASSERT_EQ(write(done[1], "d", 1), 1);
  const int status = session.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kolva
