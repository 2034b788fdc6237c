// Failures keep what the system said, and a fault of the tool itself is told
// apart from the user's bad input.
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "cli_fixture.h"

namespace kolva::testing {
namespace {

inline constexpr int kFault = 70;

std::string system_text(int error) {
  return std::generic_category().message(error);
}

using ErrorsTest = CliTest;

TEST_F(ErrorsTest, UnexpectedErrorIsAFaultToReportNotBadInput) {
  struct Case {
    const char* what;
    std::function<std::vector<PortInfo>()> list_ports;
    std::string says;
  };
  const Case cases[] = {
      {"a standard exception", []() -> std::vector<PortInfo> { throw std::logic_error("boom"); },
       "(boom)"},
      {"anything else", []() -> std::vector<PortInfo> { throw 42; }, "(no description)"},
  };
  for (const Case& c : cases) {
    env_.list_ports = c.list_ports;
    const CliRun r = run({"ports"});
    EXPECT_EQ(r.code, kFault) << c.what;
    EXPECT_TRUE(one_sentence(r.err)) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("please report it"), std::string::npos) << r.err;

    const CliRun json = run({"ports", "--json"});
    EXPECT_EQ(json.code, kFault) << c.what;
    EXPECT_EQ(json.json()["exit_code"], kFault) << c.what;
  }
}

TEST_F(ErrorsTest, HelpTellsTheFaultsExitCode) {
  const CliRun r = run({"--help"});
  EXPECT_NE(r.out.find("70 a fault in kolva-cli itself"), std::string::npos) << r.out;
}

// The sentence says why the system refused the write, in its own words;
// nothing was sent to the device as the file is checked first or the
// backup failed after the reads only.
TEST_F(ErrorsTest, FailedWriteTellsWhatTheSystemSaid) {
  struct Case {
    const char* what;
    std::string file;
    std::string says;
  };
  const Case cases[] = {
      {"a folder that is not there", "no-such-folder/out.json", system_text(ENOENT)},
      {"a name too long", std::string(300, 'n') + ".json", system_text(ENAMETOOLONG)},
  };
  start_sim();
  for (const Case& c : cases) {
    const CliRun r = run_on_sim({"backup", c.file});
    EXPECT_EQ(r.code, kBadInput) << c.what;
    EXPECT_TRUE(one_sentence(r.err)) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("Unable to write to "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(" + c.says + ")"), std::string::npos) << c.what << ": " << r.err;
  }
}

TEST_F(ErrorsTest, FileThatCannotBeReadTellsWhy) {
  start_sim();
  dir_.write("plain", "x");
  const std::pair<std::string, int> cases[] = {
      {"missing.json", ENOENT},
      {"plain/in.json", ENOTDIR},
  };
  for (const auto& [file, error] : cases) {
    const CliRun r = run_on_sim({"restore", file});
    EXPECT_EQ(r.code, kBadInput) << file;
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
    EXPECT_NE(r.err.find("Cannot read "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(" + system_text(error) + ")"), std::string::npos)
        << file << ": " << r.err;
  }
  EXPECT_TRUE(sim().received().empty()) << "the file is read before the device is asked";
}

TEST_F(ErrorsTest, SavedPortThatCannotBeWrittenTellsWhy) {
  start_sim();
  // "KVAT.ini" where a plain file stands in for the working directory.
  dir_.write("plain", "x");
  env_.working_dir = dir_.path() / "plain";
  const CliRun r = run({"find", "--save"});
  EXPECT_EQ(r.code, kBadInput);
  EXPECT_TRUE(one_sentence(r.err)) << r.err;
  EXPECT_NE(r.err.find("(" + system_text(ENOTDIR) + ")"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kolva::testing
