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
#include "spawn_cli.h"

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
  dir_.write("fw.upd", package_text({}));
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
  dir_.write("fw.upd", package_text({}));
  for (const Case& c : {Case{SIGINT, 130, "Stopped by Ctrl-C before block 3 of pass 1"},
                        Case{SIGTERM, 143, "Stopped by a termination signal before block 3"},
                        Case{SIGHUP, 129,
                             "Stopped by a hang-up signal (the terminal or session closed) before "
                             "block 3 of pass 1"}}) {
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
  dir_.write("fw.upd", package_text({}));
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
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
  const std::vector<Block> twice = both_passes(test_image());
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

// The real signal handlers: Ctrl-C, or the terminal closing (SIGHUP), in the
// middle of a paced upload.
TEST_F(FlashFaultsTest, ASignalDuringARealUploadLeavesNoHalfFrame) {
  struct Case {
    int signal;
    int code;
    const char* says;
  };
  // A whole image: the upload goes on for seconds after the signal is due.
  dir_.write("fw.upd", package_text({}));
  for (const Case& c : {Case{SIGINT, 130, "Stopped by Ctrl-C before block"},
                        Case{SIGHUP, 129, "Stopped by a hang-up signal"}}) {
    SCOPED_TRACE(c.says);
    start_sim({.paced = true});
    const std::string err_file = (dir_.path() / "stderr.txt").string();
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(err, 0);
    const pid_t child =
        spawn_cli(dir_.path(), {"flash", "fw.upd", "--yes", "--port", sim().port()}, null, err);
    close(err);
    close(null);
    ASSERT_GE(child, 0);
    // Until the upload is under way, or the tool has ended on its own.
    int status = 0;
    bool ended = false;
    testing::wait_until([&] {
      ended = waitpid(child, &status, WNOHANG) == child;
      return ended || sim().accepted_blocks().size() >= 3;
    });
    ASSERT_FALSE(ended) << "the tool ended before the upload got going: "
                        << dir_.read("stderr.txt");
    kill(child, c.signal);
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    const std::string said = dir_.read("stderr.txt");
    EXPECT_EQ(last_line(said).rfind(c.says, 0), 0u) << said;
    const std::size_t received = sim().received().size();
    ASSERT_GE(received, kBytesBeforeBlocks);
    EXPECT_EQ((received - kBytesBeforeBlocks) % kBlockFrameSize, 0u)
        << "a frame was cut: " << received << " bytes";
    EXPECT_LT(sim().commands("F").size(), 2u * 97u) << "the upload did not stop";
  }
}

// A reader that went away (`| head -c1`) ends nothing: what cannot be written
// is dropped, the whole image goes twice, and the exit code is the work's.
TEST_F(FlashFaultsTest, AClosedPipeOnAnOutputEndsNothing) {
  dir_.write("fw.upd", package_text({}));
  const std::vector<Block> twice = both_passes(test_image());
  for (const bool on_stdout : {true, false}) {
    SCOPED_TRACE(on_stdout ? "standard output" : "standard error");
    start_sim({.version_after_upload = sim::VersionPair{1, 4}});
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]);  // no reader from the start: every write to it fails
    const int null = open("/dev/null", O_WRONLY);
    const int out = on_stdout ? pipe_ends[1] : null;
    const int err = on_stdout ? null : pipe_ends[1];
    const pid_t child =
        spawn_cli(dir_.path(), {"flash", "fw.upd", "--yes", "--port", sim().port()}, out, err);
    close(pipe_ends[1]);
    close(null);
    ASSERT_GE(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kDone);
    // Both passes went whole (a busy machine may see an answer late and send
    // a block again), and no frame went out torn.
    EXPECT_EQ(without_repeats(sim().accepted_blocks()), twice);
    for (const sim::LogEntry& frame : sim().log()) EXPECT_TRUE(frame.check_ok) << frame.command;
  }
}

}  // namespace
}  // namespace kolva::testing
