// Arguments: every bad one ends with exit 3 before the device is touched,
// and every command's help lists its options.
#include <numeric>

#include "cli_fixture.h"
#include "kolva_version.h"

namespace kolva::testing {
namespace {

// Runs the command line with wrong arguments, help requests and --version, and checks the exit
// code, the error text and the output. The large table runs against a started simulator, so that
// its empty receive log can show that nothing was sent; the other tests start none, as they must
// end without a device. Messages and help are mostly searched for fragments, so the wording around
// these can change, while the version line is compared whole.
class ArgumentsTest : public CliTest {};

// Two tables are needed because run_on_sim appends --port itself: cases about the port bring their
// own and go through run, the rest go through run_on_sim. One simulator serves both, and its log
// is checked once at the end, so a byte sent by either table fails the test.
TEST_F(ArgumentsTest, BadArgumentsEndWithExitThreeAndSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // The first case still gets --port from run_on_sim, so it is a command line with a port but no
  // subcommand. For user-cutoff, 18.1 is one step above the range, 5.45 is below it and off the
  // 0.1 grid, and "12." has no digit after the point. In the pair brake=soft cutoff=lion the first
  // setting is valid, yet it must not be written either.
  const std::vector<Case> cases = {
      {{}, "A subcommand is required"},
      {{"reboot"}, "There is no command \"reboot\""},
      {{"info", "--bogus"}, "--bogus"},
      {{"set"}, "settings is required"},
      {{"set", "brake"}, "is not NAME=VALUE"},
      {{"set", "speed=1"}, "There is no setting \"speed\""},
      {{"set", "brake=on"}, "it takes off, soft or hard"},
      {{"set", "timing=8"}, "it takes 7, 15 or 22"},
      {{"set", "user-cutoff=18.1"}, "5.5 to 18.0 in steps of 0.1"},
      {{"set", "user-cutoff=5.45"}, "5.5 to 18.0 in steps of 0.1"},
      {{"set", "user-cutoff=12."}, "5.5 to 18.0 in steps of 0.1"},
      {{"set", "brake=soft", "cutoff=lion"}, "is not a value of cutoff"},
      {{"get", "brakes"}, "There is no setting \"brakes\""},
      {{"backup"}, "file is required"},
      {{"flash"}, "file is required"},
      {{"packages", "--device", "300"}, "is not a device code"},
      {{"packages", "--device", "HH"}, "is not a device code"},
      {{"packages", "--dir", "nowhere", "--device", "H"}, "There is no directory"},
  };
  // These name the port themselves: an empty one is no request for a search,
  // and blanks around one are refused, not trimmed (and not saved).
  const std::vector<Case> own_port = {
      {{"info", "--port", ""}, "The port given with --port is empty"},
      {{"--port", "", "find", "--save"}, "The port given with --port is empty"},
      {{"ports", "--probe", "--port", ""}, "The port given with --port is empty"},
      {{"find", "--save", "--port", "PORT "}, " \" given with --port has blanks around its name"},
      {{"info", "--port", "\tPORT"}, "The port \"\\t/"},
  };
  // Has to come before the loop, which asks sim() for its port.
  start_sim();
  // Each case is copied, since its arguments are edited below and the table is const.
  for (Case c : own_port) {
    // The search is case-sensitive, so "PORT " becomes the simulator's path plus a blank, while
    // the option --port stays as it is.
    for (std::string& arg : c.args)
      if (arg.find("PORT") != std::string::npos) arg.replace(arg.find("PORT"), 4, sim().port());
    const CliRun r = run(c.args);
    EXPECT_EQ(r.code, kBadInput) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
  }
  // Two of the cases above pass --save, so a port accepted by mistake could leave a KVAT.ini in
  // the working directory.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "KVAT.ini")) << "nothing was recorded";
  for (const Case& c : cases) {
    const CliRun r = run_on_sim(c.args);
    const std::string args =
        std::accumulate(c.args.begin(), c.args.end(), std::string(),
                        [](std::string a, const std::string& b) { return a + " " + b; });
    EXPECT_EQ(r.code, kBadInput) << args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // received() is stricter than commands(), which stays empty even when a search has sent its
  // cable probe.
  EXPECT_TRUE(sim().received().empty());
}

TEST_F(ArgumentsTest, BadArgumentWithJsonStillGivesOneObject) {
  const CliRun r = run({"set", "brake=on", "--json"});
  EXPECT_EQ(r.code, kBadInput);
  // json() parses the whole of the output and throws on trailing text, so a second object or a
  // stray line would fail here.
  const nlohmann::json j = r.json();
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["exit_code"], kBadInput);
  // The JSON carries the same sentence as the error stream, only without its line end.
  EXPECT_EQ(j["error"].get<std::string>() + "\n", r.err);
}

TEST_F(ArgumentsTest, HelpOfEveryCommandListsItsOptions) {
  const std::vector<std::string> common = {"--port PORT", "--json", "--trace", "--help",
                                           "Exit codes: 0 done"};
  // A new command needs its own row here, since the loop finds none by itself; an empty list means
  // that just the common options are checked. The settings texts include their padding to 13
  // columns: cutoff (6) takes 7 blanks, user-cutoff (11) takes 2.
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"ports", {"--probe"}},
      {"find", {"--save"}},
      {"doctor", {}},
      {"info", {}},
      {"get", {"NAME", "user-cutoff  5.5 to 18.0 in steps of 0.1"}},
      {"set", {"NAME=VALUE", "cutoff       nixx, lifepo, lipo or volts"}},
      {"backup", {"FILE"}},
      {"restore", {"FILE", "--force"}},
      {"packages", {"--dir DIR", "--device CODE"}},
      {"flash", {"FILE", "--force", "--yes"}},
  };
  const CliRun top = run({"--help"});
  EXPECT_EQ(top.code, kDone);
  for (const auto& [name, options] : commands) {
    // The blanks around the name keep it from matching inside a longer word.
    EXPECT_NE(top.out.find("  " + name + " "), std::string::npos) << name;
    const CliRun r = run({name, "--help"});
    EXPECT_EQ(r.code, kDone) << name;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("kolva-cli " + name), std::string::npos) << r.out;
    for (const std::string& option : options)
      EXPECT_NE(r.out.find(option), std::string::npos) << name << " lacks " << option << r.out;
    for (const std::string& option : common)
      EXPECT_NE(r.out.find(option), std::string::npos) << name << " lacks " << option << r.out;
  }
}

TEST_F(ArgumentsTest, VersionAndEveryHelpEndWithALineEnd) {
  const CliRun version = run({"--version"});
  EXPECT_EQ(version.code, kDone);
  EXPECT_EQ(version.out, "kolva-cli " + std::string(kVersion) + "\n");
  EXPECT_EQ(version.err, "");

  const std::vector<std::vector<std::string>> helps = {
      {"--help"}, {"ports", "--help"}, {"get", "--help"}, {"flash", "--help"}};
  for (const auto& args : helps) {
    const CliRun r = run(args);
    EXPECT_EQ(r.code, kDone) << args.front();
    // Must stop the test when it fails, as back() on an empty string is undefined.
    ASSERT_FALSE(r.out.empty()) << args.front();
    EXPECT_EQ(r.out.back(), '\n') << args.front();
  }
}

}  // namespace
}  // namespace kolva::testing
