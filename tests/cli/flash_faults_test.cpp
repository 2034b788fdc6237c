// What `flash` reports when the upload is cut short: a pulled cable, a device
// that stops answering, and Ctrl-C or SIGTERM, in-process and against the
// real executable. Each ends with one sentence naming the pass and the block,
// and the device never holds half a frame.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include "cli_fixture.h"
#include "link_helpers.h"
#include "package_maker.h"

namespace kolva::testing {
namespace {

// The cable probe and the four commands that identify the device come first.
constexpr std::size_t kBytesBeforeBlocks = 2 + 4 * kCommandFrameSize;
constexpr int kIdentifyingCommands = 4;

bool mentions_refusal(const std::string& err) {
  return err.find("refused") != std::string::npos;
}

class FlashFaultsTest : public CliTest {};

TEST_F(FlashFaultsTest, ACutConnectionIsNamedWithItsPassAndBlock) {
  struct Case {
    const char* what;
    sim::Faults faults;
    std::string says;
  };
  const Case cases[] = {
      {"cable pulled",
       {.hang_up_after_commands = kIdentifyingCommands + 3},
       "went away while sending block 4 of pass 1"},
      {"device silent",
       {.silent_after_blocks = 2},
       "stopped answering at block 3 of pass 1 (10 attempts in a row: not answered 10 times)"},
  };
  dir_.write("fw.upd", package_text({.blocks = 5}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_sim({.faults = c.faults});
    const CliRun r = run_on_sim({"flash", "fw.upd", "--yes"});
    EXPECT_EQ(r.code, kNoDevice);
    EXPECT_NE(last_line(r.err).find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(last_line(r.err).ends_with(".")) << r.err;
    EXPECT_FALSE(mentions_refusal(r.err)) << r.err;
  }
  // The pulled cable was given up at once, not tried ten times.
  start_sim({.faults = {.hang_up_after_commands = kIdentifyingCommands + 3}});
  const CliRun r = run_on_sim({"flash", "fw.upd", "--yes"});
  EXPECT_NE(r.err.find("block 4 lost: the cable went away (attempt 1 of 10)"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("attempt 2 of 10"), std::string::npos) << r.err;
}

TEST_F(FlashFaultsTest, AnInterruptStopsAfterTheFrameOnTheWire) {
  struct Case {
    int signal;
    int code;
    const char* says;
  };
  dir_.write("fw.upd", package_text({.blocks = 5}));
  for (const Case& c : {Case{SIGINT, 130, "Stopped by Ctrl-C before block 3 of pass 1"},
                        Case{SIGTERM, 143, "Stopped by a termination signal before block 3"}}) {
    start_sim();
    // The signal comes while block 2 is being acknowledged.
    env_.interrupted = [&] { return sim().accepted_blocks().size() >= 2 ? c.signal : 0; };
    const CliRun r = run_on_sim({"flash", "fw.upd", "--yes"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(last_line(r.err).rfind(c.says, 0), 0u) << r.err;
    EXPECT_EQ(sim().commands("F").size(), 2u);
    EXPECT_EQ(sim().received().size(), kBytesBeforeBlocks + 2 * kBlockFrameSize);
  }
}

// The package is read and checked once: a file changed or replaced during
// the upload, even by a package for another device, never reaches the device.
TEST_F(FlashFaultsTest, APackageChangedDuringTheUploadIsNotSent) {
  dir_.write("fw.upd", package_text({.blocks = 3}));
  start_sim();
  // The interrupt query is asked before every frame: here it changes the file
  // between two frames instead.
  bool replaced = false;
  env_.interrupted = [&] {
    if (!replaced && sim().accepted_blocks().size() == 2) {
      dir_.write("fw.upd", package_text({.device = 'I', .blocks = 5}));
      replaced = true;
    }
    return 0;
  };
  const CliRun r = run_on_sim({"flash", "fw.upd", "--yes"});
  EXPECT_EQ(r.code, kDone) << r.err;
  ASSERT_TRUE(replaced);
  std::vector<Block> twice = test_image(3);
  twice.insert(twice.end(), twice.begin(), twice.end());
  EXPECT_EQ(sim().accepted_blocks(), twice);
}

TEST_F(FlashFaultsTest, AnInterruptElsewhereEndsPromptlyWithItsCode) {
  start_sim();
  env_.interrupted = [] { return SIGINT; };
  const CliRun r = run_on_sim({"info"});
  EXPECT_EQ(r.code, 130);
  EXPECT_TRUE(one_sentence(r.err)) << r.err;
  EXPECT_NE(r.err.find("Stopped by Ctrl-C"), std::string::npos) << r.err;
  EXPECT_TRUE(sim().commands().empty()) << "no command begun after the interrupt";
}

// The real signal handler: Ctrl-C in the middle of a paced upload.
TEST_F(FlashFaultsTest, CtrlCDuringARealUploadLeavesNoHalfFrame) {
  // A whole image: the upload goes on for seconds after the signal is due.
  dir_.write("fw.upd", package_text({.blocks = 97}));
  start_sim({.paced = true});
  const std::string err_file = (dir_.path() / "stderr.txt").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || chdir(dir_.path().c_str()) != 0) _exit(127);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execl(KOLVA_CLI_PATH, KOLVA_CLI_PATH, "flash", "fw.upd", "--yes", "--port",
          sim().port().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the upload is under way, or the tool has ended on its own.
  int status = 0;
  bool ended = false;
  testing::wait_until([&] {
    ended = waitpid(child, &status, WNOHANG) == child;
    return ended || sim().accepted_blocks().size() >= 3;
  });
  ASSERT_FALSE(ended) << "the tool ended before the upload got going: " << dir_.read("stderr.txt");
  kill(child, SIGINT);
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string err = dir_.read("stderr.txt");
  EXPECT_EQ(last_line(err).rfind("Stopped by Ctrl-C before block", 0), 0u) << err;
  const std::size_t received = sim().received().size();
  ASSERT_GE(received, kBytesBeforeBlocks);
  EXPECT_EQ((received - kBytesBeforeBlocks) % kBlockFrameSize, 0u)
      << "a frame was cut: " << received << " bytes";
  EXPECT_LT(sim().commands("F").size(), 2u * 97u) << "the upload did not stop";
}

}  // namespace
}  // namespace kolva::testing
