// The built kolva-cli itself, run as a process against the simulator.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "cli_fixture.h"
#include "device_table.h"
#include "link_helpers.h"
#include "package_maker.h"
#include "spawn_cli.h"

namespace kolva::testing {
namespace {

class ExecutableTest : public CliTest {
 protected:
  // Runs the tool in the working directory, with standard input empty.
  CliRun run_exe(const std::string& args) {
    const std::filesystem::path out = dir_.path() / "stdout.txt";
    const std::filesystem::path err = dir_.path() / "stderr.txt";
    const std::string command = "cd '" + dir_.path().string() + "' && '" KOLVA_CLI_PATH "' " +
                                args + " >'" + out.string() + "' 2>'" + err.string() +
                                "' </dev/null";
    const int status = std::system(command.c_str());
    CliRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = dir_.read("stdout.txt");
    r.err = dir_.read("stderr.txt");
    return r;
  }
};

TEST_F(ExecutableTest, InfoJsonAndExitCodes) {
  start_sim({.device_code = 'G', .version = {3, 2}});
  const CliRun info = run_exe("info --json --port " + sim().port());
  ASSERT_EQ(info.code, kDone) << info.err;
  EXPECT_EQ(info.json()["device"], "Kolva ESC");
  EXPECT_EQ(info.json()["firmware"], "3.2");

  const CliRun bad = run_exe("set brake=sometimes --port " + sim().port());
  EXPECT_EQ(bad.code, kBadInput);
  EXPECT_TRUE(one_sentence(bad.err)) << bad.err;

  const CliRun none = run_exe("info --port " + (dir_.path() / "no-such-port").string());
  EXPECT_EQ(none.code, kNoDevice);
  EXPECT_TRUE(one_sentence(none.err)) << none.err;
}

TEST_F(ExecutableTest, FlashWithoutAnAnswerSendsNothing) {
  dir_.write("fw.upd", package_text({}));
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
  const CliRun r = run_exe("flash fw.upd --port " + sim().port());
  EXPECT_EQ(r.code, kBadInput);
  EXPECT_NE(r.err.find("not confirmed: answer y, or pass --yes"), std::string::npos) << r.err;
  EXPECT_TRUE(sim().commands("F").empty());

  EXPECT_EQ(run_exe("flash fw.upd --yes --port " + sim().port()).code, kDone);
  const std::vector<Block> twice = both_passes(test_image());
  EXPECT_EQ(sim().accepted_blocks(), twice);
}

// The process's own streams as the system may hand them over: closed at
// start (reopened on the null device, so that the port never takes their
// place), or a disk that is full (an error, not a success).
TEST_F(ExecutableTest, StandardStreamsClosedOrFull) {
  dir_.write("fw.upd", package_text({}));
  start_sim();
  struct Case {
    std::string args;
    std::string redirections;
    int code;
    std::string says;  // on standard error, when anything
  };
  const Case cases[] = {
      {"info --port " + sim().port(), "<&- 2>err.txt", kDone, ""},
      {"info --port " + sim().port(), "<&- >&- 2>err.txt", kDone, ""},
      {"packages --device H", "</dev/null >/dev/full 2>err.txt", kBadInput,
       "The output could not be written in full"},
  };
  for (const Case& c : cases) {
    const std::string command = "cd '" + dir_.path().string() + "' && '" KOLVA_CLI_PATH "' " +
                                c.args + " " + c.redirections;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.args << " " << c.redirections;
    const std::string err = dir_.read("err.txt");
    if (c.says.empty()) {
      EXPECT_EQ(err, "") << c.redirections;
    } else {
      EXPECT_TRUE(one_sentence(err)) << err;
      EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
    }
  }
}

// A pipe whose reader never reads, filled to capacity: every write to it
// blocks, as output to a terminal stopped with Ctrl-S does.
struct FullPipe {
  FullPipe() {
    if (pipe(ends) != 0) return;
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::array<char, 4096> page{};
    while (write(ends[1], page.data(), page.size()) > 0) {
    }
    while (write(ends[1], page.data(), 1) > 0) {
    }
    full = errno == EAGAIN;
    fcntl(ends[1], F_SETFL, 0);  // the tool gets a blocking one, as a pipe usually is
  }
  ~FullPipe() {
    for (const int fd : ends)
      if (fd >= 0) close(fd);
  }
  void close_writer() {
    close(ends[1]);
    ends[1] = -1;
  }
  int ends[2] = {-1, -1};
  bool full = false;
};

// Standard output and error stuck for good: the cables go on as if nothing
// were wrong, every unit is logged (the one that SIGTERM cuts short too), and
// SIGTERM ends the run with its exit code.
TEST_F(ExecutableTest, AStationWhoseOutputIsStuckGoesOnAndStillStops) {
  using namespace std::chrono_literals;
  // Far beyond a unit's time here (well under a second) and the time the
  // tool gives its output once the work is over.
  constexpr auto kGenerous = 60s;
  constexpr auto kEndBound = 20s;
  const int blocks = find_device('H')->image_blocks;
  dir_.write("fw.upd", package_text({.device = 'H', .version = "1.4", .blocks = blocks}));
  sim::Options needs_flash;
  needs_flash.version_after_upload = sim::VersionPair{1, 4};
  sim::Simulator first(needs_flash);
  sim::Simulator second(needs_flash);
  // The third cable gets its unit only later, paced, so that SIGTERM finds
  // its upload under way.
  sim::Options paced = needs_flash;
  paced.paced = true;
  sim::Simulator third(paced);
  third.take_unit();

  FullPipe stuck;
  ASSERT_TRUE(stuck.full);
  const pid_t pid = spawn_cli(dir_.path(),
                              {"station", "--firmware", "fw.upd", "--port", first.port(), "--port",
                               second.port(), "--port", third.port()},
                              stuck.ends[1], stuck.ends[1]);
  ASSERT_GT(pid, 0);
  ChildGuard child(pid);
  stuck.close_writer();
  const auto rows = [&] {
    const std::string log = dir_.read("station-log.csv");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n')) - 1;
  };
  int status = 0;
  ASSERT_TRUE(wait_until([&] { return rows() >= 2 || child.ended(status); }, kGenerous))
      << "the cables froze while the output was stuck";
  ASSERT_EQ(rows(), 2) << "the tool ended: " << status;
  // Whole, both passes (on a busy machine a late answer may have a block sent again).
  EXPECT_EQ(without_repeats(first.accepted_blocks()).size(), 2u * static_cast<std::size_t>(blocks));
  EXPECT_EQ(without_repeats(second.accepted_blocks()).size(),
            2u * static_cast<std::size_t>(blocks));

  third.put_unit(paced);
  ASSERT_TRUE(wait_until([&] { return third.accepted_blocks().size() >= 3; }, kGenerous));
  kill(pid, SIGTERM);
  ASSERT_TRUE(wait_until([&] { return child.ended(status); }, kEndBound))
      << "SIGTERM did not end the run while its output was stuck";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);

  const std::string log = dir_.read("station-log.csv");
  for (const sim::Simulator* cable : {&first, &second})
    EXPECT_NE(log.find("," + cable->port() + ",72,1.3,1.4,"), std::string::npos) << log;
  EXPECT_NE(log.find("," + third.port() + ",72,1.3,,"), std::string::npos) << log;
  EXPECT_NE(log.find("the station was stopped before block"), std::string::npos) << log;
  EXPECT_EQ(rows(), 3) << log;
  EXPECT_LT(third.accepted_blocks().size(), 2u * static_cast<std::size_t>(blocks));
}

}  // namespace
}  // namespace kolva::testing
