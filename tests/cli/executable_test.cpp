// The built kolva-cli itself, run as a process against the simulator.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "cli_fixture.h"
#include "package_maker.h"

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
  dir_.write("fw.upd", package_text({.blocks = 97}));
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
  const CliRun r = run_exe("flash fw.upd --port " + sim().port());
  EXPECT_EQ(r.code, kBadInput);
  EXPECT_NE(r.err.find("not confirmed: answer y, or pass --yes"), std::string::npos) << r.err;
  EXPECT_TRUE(sim().commands("F").empty());

  EXPECT_EQ(run_exe("flash fw.upd --yes --port " + sim().port()).code, kDone);
  const std::vector<Block> twice = both_passes(test_image(97));
  EXPECT_EQ(sim().accepted_blocks(), twice);
}

// The process's own streams as the system may hand them over: closed at
// start (reopened on the null device, so that the port never takes their
// place), or a disk that is full (an error, not a success).
TEST_F(ExecutableTest, StandardStreamsClosedOrFull) {
  dir_.write("fw.upd", package_text({.blocks = 97}));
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

}  // namespace
}  // namespace kolva::testing
