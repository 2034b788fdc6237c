// The simulator as the tests rely on it: its bytes on the wire, its log, and
// the faults it plays; and the kolva-sim program around it.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comport.h"
#include "kolva_version.h"
#include "link_helpers.h"
#include "package_maker.h"
#include "protocol.h"
#include "simulator.h"

// Drives the simulated cable and device through a Comport and checks the outcome from both ends:
// the bytes or results the client gets, and the log, parameters and accepted blocks the simulator
// keeps. Where the exact wire bytes matter the tests write raw frames; elsewhere they call the
// command functions, which skip the echo and judge the reply. Faults are set in the options before
// the cable is built, so each test has its own simulator. The last tests start kolva-sim as a
// child process: its first output line names the port to open, and its end is requested through
// standard input or a signal.
extern char** environ;

namespace kolva {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::hex;
using testing::read_bytes;
using testing::test_block;
using testing::write_bytes;
using Bytes = std::vector<std::uint8_t>;

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Copies the frame out of the span, so the result outlives a temporary frame passed by the caller.
Bytes frame_bytes(std::span<const std::uint8_t> frame) {
  return {frame.begin(), frame.end()};
}

TEST(Simulator, AnswersWithTheWorkedRepliesBehindTheEcho) {
  testing::SimulatedCable cable({.params = {{PARAM_CUTOFF, 0x47}}});
  ASSERT_TRUE(cable.opened);
  Comport& com = cable.com;
  struct Exchange {
    Bytes frame;
    Bytes reply;
  };
  Block bad_crc = test_block(4);
  BlockFrame rejected = block_frame(bad_crc);
  // Only the frame's last byte is changed, after the frame was built from a good block, so the
  // block fails its check while its length and echo stay normal.
  rejected.back() ^= 0x01;
  const Exchange exchanges[] = {
      {frame_bytes(read_frame(PARAM_CUTOFF)), {0x4D, 0x47, 0x94}},
      {frame_bytes(write_frame(PARAM_BRAKE, 1)), {0x4D, 0x4F, 0x9C}},
      {frame_bytes(check_frame()), {0x4D, 0x4F, 0x9C}},
      {frame_bytes(block_frame(test_block(5))), {0x4D, 0x4F, 0x9C}},
      {frame_bytes(rejected), {0x4D, 0x21, 0x6E}},
  };
  for (const Exchange& e : exchanges) {
    SCOPED_TRACE(hex(e.frame));
    write_bytes(com, e.frame);
    // Echo and reply are read in one go, which also fixes their order. The three reply bytes end
    // in the sum of the first two: 0x4D + 0x47 = 0x94, and 0x4D + 0x21 = 0x6E for the rejection.
    EXPECT_EQ(hex(read_bytes(com, e.frame.size() + 3)), hex(concat(e.frame, e.reply)));
  }
  EXPECT_EQ(cable.sim.param(PARAM_BRAKE), 1);
  // A rejected block is still listed as a command; only accepted_blocks() leaves it out. Hence two
  // F entries here but one accepted block below.
  EXPECT_EQ(cable.sim.commands(), (std::vector<std::string>{"R1", "W2=1", "S", "F", "F"}));
  const auto log = cable.sim.log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].reply, std::optional<std::uint8_t>(0x47));
  EXPECT_EQ(log[3].outcome, "ack");
  EXPECT_FALSE(log[4].check_ok);
  EXPECT_EQ(log[4].outcome, "reject");
  EXPECT_EQ(cable.sim.accepted_blocks().size(), 1u);
}

TEST(Simulator, IdentityAndSettingsComeFromItsOptions) {
  testing::SimulatedCable cable({.device_code = 'C',
                                 .version = {2, 7},
                                 .params = {{1, 3}, {5, 180}, {69, 9}, {70, 10}, {71, 11}}});
  ASSERT_TRUE(cable.opened);
  const std::pair<std::uint8_t, std::uint8_t> expected[] = {
      {64, 'C'}, {65, 2}, {66, 7}, {1, 3}, {2, 0}, {5, 180}, {69, 9}, {70, 10}, {71, 11}};
  // The checked read is needed for parameter 2, which the options do not set: it must answer with
  // a real 0, and the plain read returns 0 for a failure as well.
  for (const auto& [id, value] : expected)
    EXPECT_EQ(cable.com.com_read_param_checked(id).value_or_none(),
              std::optional<std::uint8_t>(value))
        << int(id);
  EXPECT_TRUE(cable.com.com_write_param(5, 7));
  EXPECT_EQ(cable.com.com_read_param(5), 7);
}

TEST(Simulator, AFrameWithABadCheckByteIsLoggedAndOnlyEchoed) {
  testing::SimulatedCable cable;
  ASSERT_TRUE(cable.opened);
  Bytes frame = frame_bytes(read_frame(PARAM_FW_MAJOR));
  frame.back() ^= 0x80;
  write_bytes(cable.com, frame);
  // One byte more than the echo is asked for. A read that times out yields 0, so the closing 0x00
  // stands for silence; the log's "silent" outcome confirms that no reply was sent.
  EXPECT_EQ(hex(read_bytes(cable.com, frame.size() + 1)), hex(concat(frame, {0x00})));

  const auto log = cable.sim.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].command, '?');
  EXPECT_EQ(log[0].letter, 'R');
  EXPECT_FALSE(log[0].check_ok);
  EXPECT_EQ(log[0].outcome, "silent");
  // By default commands() leaves out frames that failed their check. They are listed on request
  // under "?", with the letter and parameter they carried.
  EXPECT_TRUE(cable.sim.commands().empty());
  EXPECT_EQ(cable.sim.commands("?"), std::vector<std::string>{"?R65"});
}

TEST(Simulator, NoiseAndTheProbeAreEchoedAndSkipped) {
  testing::SimulatedCable cable;
  ASSERT_TRUE(cable.opened);
  // The probe, stray start bytes, a start with an unknown letter, half a frame.
  const Bytes noise = {0x4D, 0x73, 0x55, 0x55, 0x4D, 0x58, 0x00, 0x55, 0x4D, 0x52};
  write_bytes(cable.com, noise);
  // Reading the whole echo first shows that the simulator has taken in the noise, so the pause
  // that follows is counted from the half frame's last byte.
  EXPECT_EQ(hex(read_bytes(cable.com, noise.size())), hex(noise));
  // The half frame is dropped once its bytes stop coming.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(cable.com.com_read_param(PARAM_FW_MAJOR), 1);
  EXPECT_TRUE(cable.com.com_check_device());
  // None of the noise reached the command list, and both real commands were recognised. Without
  // the pause, the first bytes of the read would have been taken as the rest of the half frame.
  EXPECT_EQ(cable.sim.commands(), (std::vector<std::string>{"R65", "S"}));
}

TEST(Simulator, LogsEveryFrameAsAJsonLine) {
  std::ostringstream json;
  {
    // The stream is declared outside this scope because the simulator writes to it while it lives.
    // Leaving the scope destroys the cable, so the text is complete when it is parsed.
    testing::SimulatedCable cable({.log_stream = &json});
    ASSERT_TRUE(cable.opened);
    cable.com.com_read_param(PARAM_DEVICE_CODE);
    cable.com.com_write_param(PARAM_TIMING, 2);
    cable.com.com_send_block(test_block(0));
  }
  std::istringstream lines(json.str());
  // Only the read's line carries a reply field: 72 is 'H', the device code. The time varies from
  // run to run, so only its form is matched, with six decimals.
  const std::regex expected[] = {
      std::regex(R"(\{"t":\d+\.\d{6},"cmd":"R","id":64,"value":48,"check_ok":true,)"
                 R"("outcome":"value","reply":72\})"),
      std::regex(
          R"(\{"t":\d+\.\d{6},"cmd":"W","id":3,"value":2,"check_ok":true,"outcome":"ack"\})"),
      std::regex(R"(\{"t":\d+\.\d{6},"cmd":"F","block":0,"check_ok":true,"outcome":"ack"\})"),
  };
  std::string line;
  for (const std::regex& pattern : expected) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_TRUE(std::regex_match(line, pattern)) << line;
  }
  // A further line would mean that something other than the three commands was logged.
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

TEST(Simulator, UnitsSwappedBehindTheCableAnswerEachForItself) {
  testing::SimulatedCable cable;
  ASSERT_TRUE(cable.opened);
  ASSERT_TRUE(cable.com.com_send_block(test_block(0)));
  // Taking the unit away leaves the port open and the echo working, so the same Comport goes on to
  // talk to the next unit.
  cable.sim.take_unit();
  EXPECT_EQ(cable.sim.unit(), sim::kNoUnit);
  EXPECT_FALSE(cable.com.com_check_device());  // the cable still echoes, nobody answers
  EXPECT_EQ(cable.sim.put_unit({.device_code = 'I', .params = {{2, 1}}}), 1);
  EXPECT_EQ(cable.com.com_read_param(PARAM_DEVICE_CODE), 'I');
  EXPECT_EQ(cable.com.com_read_param(PARAM_BRAKE), 1);
  const std::vector<sim::LogEntry> log = cable.sim.log();
  std::vector<int> units;
  for (const sim::LogEntry& e : log) units.push_back(e.unit);
  // Each log entry keeps the unit present when its frame came: the block went to unit 0, the check
  // to nobody, the two reads to unit 1. Accepted blocks are kept per unit too, and unit 0's can
  // still be asked for after it has gone.
  EXPECT_EQ(units, (std::vector<int>{0, sim::kNoUnit, 1, 1}));
  EXPECT_EQ(cable.sim.accepted_blocks(0).size(), 1u);
  EXPECT_TRUE(cable.sim.accepted_blocks(1).empty());
  EXPECT_EQ(cable.sim.commands(), (std::vector<std::string>{"F", "S", "R64", "R2"}));
}

TEST(Simulator, NoDeviceMeansEchoOnly) {
  testing::SimulatedCable cable({.faults = {.no_device = true}});
  ASSERT_TRUE(cable.opened);
  EXPECT_FALSE(cable.com.com_check_device());
  EXPECT_EQ(cable.com.com_read_param_checked(PARAM_DEVICE_CODE).value_or_none(), std::nullopt);
  const std::vector<std::string> candidates = {cable.sim.port()};
  Comport searcher;
  // The port must be released first, since an open of a port that another Comport holds fails as
  // in use, and the search would then find nothing.
  cable.com.com_close();
  // The search succeeds with no device because it looks only for the returned probe. The probe is
  // no frame, so the log below holds just the check and the read.
  EXPECT_EQ(searcher.com_find_cable(candidates), cable.sim.port());
  const auto log = cable.sim.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].outcome, "silent");
}

TEST(Simulator, NoEchoMeansNothingComesBack) {
  testing::SimulatedCable cable({.faults = {.no_echo = true}});
  ASSERT_TRUE(cable.opened);
  EXPECT_FALSE(cable.com.com_check_device());
  // The command did arrive and was logged; only the way back is silent.
  EXPECT_EQ(cable.sim.commands(), std::vector<std::string>{"S"});
}

TEST(Simulator, RejectsABlockTheGivenNumberOfTimes) {
  // The pair is block number and count: block 1 is refused twice and taken on the third sending,
  // while its neighbours pass the first time.
  testing::SimulatedCable cable({.faults = {.reject_block = {{1, 2}}}});
  ASSERT_TRUE(cable.opened);
  const Block blocks[] = {test_block(0), test_block(1), test_block(2)};
  EXPECT_TRUE(cable.com.com_send_block(blocks[0]));
  EXPECT_FALSE(cable.com.com_send_block(blocks[1]));
  EXPECT_FALSE(cable.com.com_send_block(blocks[1]));
  EXPECT_TRUE(cable.com.com_send_block(blocks[1]));
  EXPECT_TRUE(cable.com.com_send_block(blocks[2]));
  const auto accepted = cable.sim.accepted_blocks();
  ASSERT_EQ(accepted.size(), 3u);
  // Each block is stored once and in sending order, so the two refused sendings leave neither a
  // duplicate nor a gap.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(accepted[i], blocks[i]) << i;
  std::vector<std::string> outcomes;
  for (const auto& entry : cable.sim.log()) outcomes.push_back(entry.outcome);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ack", "reject", "reject", "ack", "ack"}));
}

TEST(Simulator, FallsSilentAfterTheGivenNumberOfBlocks) {
  testing::SimulatedCable cable({.faults = {.silent_after_blocks = 2}});
  ASSERT_TRUE(cable.opened);
  EXPECT_TRUE(cable.com.com_send_block(test_block(0)));
  EXPECT_TRUE(cable.com.com_send_block(test_block(1)));
  EXPECT_FALSE(cable.com.com_send_block(test_block(2)));
  // The silence covers all commands after the second block, not just further blocks.
  EXPECT_FALSE(cable.com.com_check_device());
  EXPECT_EQ(cable.sim.accepted_blocks().size(), 2u);
}

TEST(Simulator, BadCheckSpoilsEveryReply) {
  testing::SimulatedCable cable({.faults = {.bad_check = true}});
  ASSERT_TRUE(cable.opened);
  EXPECT_EQ(cable.com.com_read_param_checked(PARAM_DEVICE_CODE).value_or_none(), std::nullopt);
  EXPECT_FALSE(cable.com.com_write_param(PARAM_BRAKE, 1));
  EXPECT_FALSE(cable.com.com_check_device());
  EXPECT_FALSE(cable.com.com_send_block(test_block(0)));
  // The device did take them in.
  EXPECT_EQ(cable.sim.param(PARAM_BRAKE), 1);
  EXPECT_EQ(cable.sim.accepted_blocks().size(), 1u);
}

TEST(Simulator, GarbledParametersSpoilOnlyTheirOwnReplies) {
  testing::SimulatedCable cable({.faults = {.garbled_params = {PARAM_DEVICE_CODE}}});
  ASSERT_TRUE(cable.opened);
  EXPECT_EQ(cable.com.com_check_device_checked(), Outcome::kDone);
  // kGarbled, not kNoAnswer: a reply does come, but it does not hold together.
  EXPECT_EQ(cable.com.com_read_param_checked(PARAM_DEVICE_CODE).outcome, Outcome::kGarbled);
  EXPECT_EQ(cable.com.com_read_param_checked(PARAM_FW_MAJOR).value_or_none(), 1);
  EXPECT_TRUE(cable.com.com_write_param(PARAM_BRAKE, 1));
}

TEST(Simulator, SilentAndReadOnlyParameters) {
  testing::SimulatedCable cable(
      {.params = {{3, 4}}, .faults = {.silent_params = {70}, .read_only_params = {3}}});
  ASSERT_TRUE(cable.opened);
  EXPECT_EQ(cable.com.com_read_param_checked(70).value_or_none(), std::nullopt);
  // A read-only parameter acknowledges the write and ignores the value, so only reading it back
  // shows that 4 was kept and 9 dropped.
  EXPECT_TRUE(cable.com.com_write_param(3, 9));
  EXPECT_EQ(cable.com.com_read_param(3), 4);
}

TEST(Simulator, HangsUpAfterTheGivenNumberOfFrames) {
  testing::SimulatedCable cable({.faults = {.hang_up_after_commands = 3}});
  ASSERT_TRUE(cable.opened);
  EXPECT_TRUE(cable.com.com_check_device());
  EXPECT_EQ(cable.com.com_read_param(PARAM_DEVICE_CODE), 'H');
  // The third frame still gets its reply before the line goes.
  EXPECT_TRUE(cable.com.com_write_param(PARAM_BRAKE, 1));
  // The client can have its reply before the simulator has dropped the line, so the hang-up has to
  // be waited for rather than checked at once.
  testing::wait_until([&] { return cable.sim.hung_up(); });
  EXPECT_FALSE(cable.com.com_is_open());
  EXPECT_FALSE(cable.com.com_check_device());
  // The check sent after the hang-up never reached the simulator, so the count stays at three.
  EXPECT_EQ(cable.sim.commands().size(), 3u);
}

// A tool that opens a pulled line's name again must find nothing there, never
// the line of a simulator started since (another test's, running beside).
TEST(Simulator, APulledLinesNameIsGoneAndNotGivenToAnotherLine) {
  sim::Simulator sim;
  // The slave side is held open across the hang-up, as a tool using the cable would do, and closed
  // afterwards, when the name could become free.
  const int tool = open(sim.port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(tool, 0);
  sim.hang_up();
  close(tool);

  // New pseudo-terminals take the lowest free numbers: enough of them to pass
  // the pulled line's number, had it been freed.
  std::vector<std::array<int, 2>> others(64);
  for (auto& [master, slave] : others) {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(ttyname(slave), sim.port());
  }
  // Cleared so that ENOENT below can only come from this open: the name must be missing, not
  // merely busy or refused.
  errno = 0;
  EXPECT_LT(open(sim.port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
  EXPECT_EQ(errno, ENOENT);
  for (auto [master, slave] : others) close(master), close(slave);
}

// A device runs a new image only once the whole of it has arrived: both
// passes of every block, with no other command between. Each run of blocks
// below ends with a read of the version, which ends the upload too.
TEST(Simulator, TakesTheNewVersionOnlyAfterAWholeImage) {
  constexpr int kWhole = 2 * testing::kImageBlocks;
  // The version read after a run ends the upload, so counts do not add up across runs: {kWhole -
  // 1, 1} sends enough blocks in total but stays at version 1. In {100, kWhole} the read discards
  // the 100 stray blocks, and the full run then counts from zero.
  const struct {
    std::vector<int> runs;  // blocks sent, a version read after each run
    int major;              // the version read last
  } cases[] = {
      {{0}, 1},
      {{2}, 1},
      {{testing::kImageBlocks}, 1},
      {{kWhole - 1}, 1},
      {{kWhole}, 2},
      {{testing::kImageBlocks, testing::kImageBlocks}, 1},
      {{kWhole - 1, 1}, 1},
      {{100, kWhole}, 2},
  };
  for (const auto& c : cases) {
    testing::SimulatedCable cable(
        {.version = {1, 3}, .version_after_upload = sim::VersionPair{2, 0}});
    ASSERT_TRUE(cable.opened);
    std::string runs;
    int major = -1;
    for (const int blocks : c.runs) {
      runs += std::to_string(blocks) + " ";
      // The remainder restarts the block number at 0 after kImageBlocks, which makes a run of
      // kWhole two full passes in order.
      for (int k = 0; k < blocks; ++k)
        ASSERT_TRUE(cable.com.com_send_block(test_block(k % testing::kImageBlocks))) << runs;
      major = cable.com.com_read_param(PARAM_FW_MAJOR);
    }
    EXPECT_EQ(major, c.major) << runs;
    // The minor number starts at 3, so reading 0 shows that both halves of the version changed.
    if (c.major == 2) {
      EXPECT_EQ(cable.com.com_read_param(PARAM_FW_MINOR), 0) << runs;
    }
  }
}

// Refused blocks are sent again: only the accepted ones make the image.
TEST(Simulator, RefusedBlocksDoNotCountTowardsTheImage) {
  testing::SimulatedCable cable({.version = {1, 3},
                                 .faults = {.reject_block = {{5, 2}}},
                                 .version_after_upload = sim::VersionPair{2, 0}});
  ASSERT_TRUE(cable.opened);
  int sent = 0;
  // A refused block leaves the accepted count alone, so the same block goes out again. The loop
  // ends one accepted block short of an image.
  for (int accepted = 0; accepted < 2 * testing::kImageBlocks - 1; ++sent)
    if (cable.com.com_send_block(test_block(accepted % testing::kImageBlocks))) ++accepted;
  // The 2 * kImageBlocks - 1 accepted blocks plus two refusals. That exceeds a whole image, so the
  // version would have changed if refused blocks were counted.
  EXPECT_EQ(sent, 2 * testing::kImageBlocks + 1);
  EXPECT_EQ(cable.com.com_read_param(PARAM_FW_MAJOR), 1) << "one block short";
}

TEST(Simulator, PacedOutputTakesTheLineTime) {
  testing::SimulatedCable cable({.paced = true});
  ASSERT_TRUE(cable.opened);
  constexpr int kCommands = 10;
  const auto start = Clock::now();
  for (int i = 0; i < kCommands; ++i) EXPECT_EQ(cable.com.com_read_param(PARAM_DEVICE_CODE), 'H');
  // 9 bytes of 10 bit times each at 19200 baud per command. The simulator may
  // send a byte up to 0.1 ms early to make up for late wake-ups: far less than this margin.
  const auto line_time = std::chrono::microseconds(kCommands * 9 * 10 * 1000000 / 19200);
  EXPECT_GE(Clock::now() - start, line_time * 9 / 10);
}

// kolva-sim, run as a separate process with pipes on its standard streams.
class SimulatorProgram {
 public:
  explicit SimulatorProgram(std::vector<std::string> args) {
    args.insert(args.begin(), KOLVA_SIM_EXE);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added: the pipe ends are first copied
    // onto standard input and output, then the four originals are closed. A child that kept in[1]
    // would hold its own input open and never see it end.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // list has to end in a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // Without this the parent itself would keep the output pipe open, and first_line() would block
    // forever on a program that prints nothing.
    close(out[1]);
    stdin_ = in[1];
    stdout_ = fdopen(out[0], "r");
  }
  ~SimulatorProgram() {
    // Holds only while the child has not been waited for. Killing it first keeps the wait from
    // hanging when a test stopped early.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close_stdin();
    if (stdout_) fclose(stdout_);
  }

  // Blocks until the program has written a line or closed its output. Returns an empty string when
  // nothing was printed, and drops the newline otherwise; at most 511 characters are taken.
  std::string first_line() {
    char line[512] = {};
    if (!stdout_ || !fgets(line, sizeof line, stdout_)) return {};
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Ends the program's standard input. Resetting the descriptor makes a second call, such as the
  // destructor's, do nothing.
  void close_stdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  // Call it before exit_code(), which gives up the process id this needs.
  void signal(int sig) { kill(pid_, sig); }
  // Waits for the program to end; its exit status, or -1 when it died of a signal.
  int exit_code() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    // The child is reaped and its id may be reused, so the destructor must no longer signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* stdout_ = nullptr;
};

TEST(SimulatorProgram, PrintsItsPortFirstAndPlaysTheDeviceItIsGiven) {
  SimulatorProgram program({"--code", "7", "--version", "2.5", "--param", "1=3", "--param",
                            "69=200", "--until-stdin-closes"});
  const std::string port = program.first_line();
  ASSERT_FALSE(port.empty());
  Comport com;
  ASSERT_NE(com.com_open(port, kLineBaud), kNoPort);
  EXPECT_TRUE(com.com_check_device());
  // The code given as 7 is the number 7, not the character, whereas a letter such as H in the next
  // test is also accepted.
  const std::pair<std::uint8_t, std::uint8_t> expected[] = {
      {64, 7}, {65, 2}, {66, 5}, {1, 3}, {69, 200}};
  for (const auto& [id, value] : expected) EXPECT_EQ(com.com_read_param(id), value) << int(id);
  // With --until-stdin-closes this is the request to stop, so the exit status must be waited for
  // only afterwards.
  program.close_stdin();
  EXPECT_EQ(program.exit_code(), 0);
}

TEST(SimulatorProgram, EndsCleanlyOnSigterm) {
  SimulatorProgram program({"--code", "H", "--no-device"});
  const std::string port = program.first_line();
  ASSERT_FALSE(port.empty());
  Comport com;
  ASSERT_NE(com.com_open(port, kLineBaud), kNoPort);
  EXPECT_FALSE(com.com_check_device());
  program.signal(SIGTERM);
  // Status 0 shows that the program handled the signal and exited by itself; dying of it would
  // give -1.
  EXPECT_EQ(program.exit_code(), 0);
}

// Alone, --version is the program's own; with a value, the device's firmware.
TEST(SimulatorProgram, PrintsItsOwnVersionWhenVersionHasNoValue) {
  SimulatorProgram program({"--version"});
  EXPECT_EQ(program.first_line(), "kolva-sim " + std::string(kVersion));
  EXPECT_EQ(program.exit_code(), 0);
}

TEST(SimulatorProgram, RefusesBadArguments) {
  const std::vector<std::string> bad[] = {
      {"--code"},       {"--code", "256"},    {"--code", "HH"},          {"--version", "1"},
      {"--param", "1"}, {"--param", "300=1"}, {"--reject-block", "x:1"}, {"--hang-up-after", "-1"},
      {"--frobnicate"},
  };
  for (const auto& args : bad) {
    SimulatorProgram program(args);
    // Reading to the end of output gives an empty line, so a refusal prints nothing there that a
    // caller could take for a port name. The constructor works on its own copy, so args[0] is
    // still the option under test.
    EXPECT_EQ(program.first_line(), "") << args[0];
    EXPECT_EQ(program.exit_code(), 2) << args[0];
  }
}

}  // namespace
}  // namespace kolva
