// The journal of an upload in progress: kept while an upload is cut short,
// told by `info`, repeated by `flash --again`, and never in the way.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "cli_fixture.h"
#include "link_helpers.h"
#include "package_maker.h"
#include "upload_journal.h"

namespace kolva::testing {
namespace {

class JournalTest : public CliTest {
 protected:
  std::filesystem::path journal_file() const { return env_.state_dir / "upload-journal"; }
  std::optional<JournalEntry> journal() {
    std::ostringstream warnings;
    auto entry = UploadJournal(env_.state_dir, warnings).load();
    EXPECT_EQ(warnings.str(), "");
    return entry;
  }
};

// A block refused ten times cuts the upload short in the pass named; the
// journal keeps it, `info` tells it, and `flash --again` runs it to the end.
TEST_F(JournalTest, CutShortUploadIsToldAndRunAgain) {
  struct Case {
    int rejected_block;  // counted over both passes: 97 blocks a pass
    int passes_done;
    int block_reached;  // in its pass, counted from 1
    const char* says;
  };
  const Case cases[] = {{1, 0, 2, "was cut short in pass 1 at block 2"},
                        {100, 1, 4, "was cut short after pass 1, in pass 2 at block 4"}};
  for (const Case& c : cases) {
    start_sim({.faults = {.reject_block = {{c.rejected_block, 10}}}});
    dir_.write("fw.upd", package_text({.version = "1.4", .blocks = 97}));
    ASSERT_EQ(run_on_sim({"flash", "fw.upd", "--yes"}).code, kRefused);

    const std::optional<JournalEntry> entry = journal();
    ASSERT_TRUE(entry) << c.says;
    EXPECT_EQ(entry->device_code, 72);
    EXPECT_EQ(entry->port, sim().port());
    EXPECT_EQ(entry->version_before(), "1.3");
    EXPECT_EQ(entry->package, dir_.path() / "fw.upd");
    EXPECT_EQ(entry->package_version, "1.4");
    EXPECT_EQ(entry->passes_done, c.passes_done);
    EXPECT_EQ(entry->block_reached, c.block_reached);

    const CliRun info = run_on_sim({"info"});
    EXPECT_EQ(info.code, kDone) << info.err;
    EXPECT_NE(info.out.find("interrupted  the upload of fw.upd (firmware 1.4) started "),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find(c.says), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("kolva-cli flash --again"), std::string::npos) << info.out;

    sim().set_faults({});
    sim().clear_log();
    const CliRun again = run_on_sim({"flash", "--again", "--yes"});
    EXPECT_EQ(again.code, kDone) << again.err;
    EXPECT_EQ(sim().commands("F").size(), 194u) << "both passes of the journaled package";
    EXPECT_FALSE(std::filesystem::exists(journal_file())) << "a success clears the entry";
    EXPECT_EQ(run_on_sim({"info"}).out.find("interrupted"), std::string::npos);
  }
}

TEST_F(JournalTest, AgainRefusesAChangedPackageAndAnEmptyJournal) {
  start_sim({.faults = {.reject_block = {{0, 10}}}});
  const std::string package = package_text({.version = "1.4", .blocks = 97});
  dir_.write("fw.upd", package);
  ASSERT_EQ(run_on_sim({"flash", "fw.upd", "--yes"}).code, kRefused);
  ASSERT_TRUE(journal());

  // The same size and version, one digit of the last block's last line other.
  std::string changed_package = package;
  char& digit = changed_package[changed_package.size() - 2 - 16];
  digit = digit == '0' ? '1' : '0';
  dir_.write("fw.upd", changed_package);
  sim().clear_log();
  const CliRun changed = run_on_sim({"flash", "--again", "--yes"});
  EXPECT_EQ(changed.code, kBadInput);
  EXPECT_TRUE(one_sentence(changed.err)) << changed.err;
  EXPECT_NE(changed.err.find("fw.upd has changed since the upload that was cut short"),
            std::string::npos)
      << changed.err;
  EXPECT_TRUE(sim().commands().empty()) << "refused before the device is asked";
  EXPECT_TRUE(journal()) << "the entry stays for the user to see";

  std::filesystem::remove(journal_file());
  const CliRun none = run_on_sim({"flash", "--again", "--yes"});
  EXPECT_EQ(none.code, kBadInput);
  EXPECT_NE(none.err.find("nothing to run again"), std::string::npos) << none.err;
  EXPECT_EQ(run_on_sim({"flash", "fw.upd", "--again"}).code, kBadInput);
  EXPECT_EQ(run_on_sim({"flash"}).code, kBadInput);
}

TEST_F(JournalTest, DamagedJournalIsIgnoredWithOneLine) {
  start_sim();
  for (const std::string damaged : {"garbage", "device_code=72\nport=x\n", "device_code=999"}) {
    std::filesystem::create_directories(env_.state_dir);
    std::ofstream(journal_file(), std::ios::binary) << damaged;
    const CliRun info = run_on_sim({"info"});
    EXPECT_EQ(info.code, kDone) << damaged;
    EXPECT_NE(info.err.find("upload journal"), std::string::npos) << info.err;
    EXPECT_EQ(info.err.find('\n'), info.err.size() - 1) << "one line: " << info.err;
    EXPECT_EQ(info.out.find("interrupted"), std::string::npos);
  }
}

// The journal tells a device that lost its firmware (0.0) or kept the old
// one; one that shows the package's version has it, and the entry goes.
TEST_F(JournalTest, DeviceShowingTheNewVersionClearsTheEntry) {
  start_sim();  // firmware 1.3
  std::ostringstream warnings;
  const UploadJournal journal(env_.state_dir, warnings);
  JournalEntry entry{.device_code = 72,
                     .port = sim().port(),
                     .major_before = 1,
                     .minor_before = 2,
                     .package = dir_.path() / "fw.upd",
                     .package_version = "1.3",
                     .image_hash = "0",
                     .started = "2026-12-15 12:00:00 UTC"};
  entry.port = "/dev/elsewhere";
  ASSERT_TRUE(journal.record(entry));
  EXPECT_EQ(run_on_sim({"info"}).out.find("interrupted"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(journal_file())) << "another port: the entry stays";

  entry.port = sim().port();
  ASSERT_TRUE(journal.record(entry));
  EXPECT_EQ(run_on_sim({"info"}).out.find("interrupted"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(journal_file()));
}

// The real tool killed outright (no handler runs) in pass 1 and in pass 2:
// the journal it wrote is whole and tells the pass.
TEST_F(JournalTest, KilledUploadLeavesItsJournal) {
  struct Case {
    std::size_t accepted;  // blocks the device has taken when the kill comes
    int passes_done;
  };
  const Case cases[] = {{3, 0}, {97 + 3, 1}};
  dir_.write("fw.upd", package_text({.version = "1.4", .blocks = 97}));
  for (const Case& c : cases) {
    start_sim({.paced = true});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null < 0 || chdir(dir_.path().c_str()) != 0) _exit(127);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      // The state folder the tool finds on its own: $XDG_STATE_HOME/kolva-prog.
      setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
      unsetenv("LOCALAPPDATA");
      execl(KOLVA_CLI_PATH, KOLVA_CLI_PATH, "flash", "fw.upd", "--yes", "--port",
            sim().port().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    bool ended = false;
    testing::wait_until([&] {
      ended = waitpid(child, &status, WNOHANG) == child;
      return ended || sim().accepted_blocks().size() >= c.accepted;
    });
    ASSERT_FALSE(ended) << "the tool ended before the kill";
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::optional<JournalEntry> entry = journal();
    ASSERT_TRUE(entry) << c.accepted;
    EXPECT_EQ(entry->passes_done, c.passes_done);
    EXPECT_EQ(entry->package, dir_.path() / "fw.upd");
    EXPECT_EQ(entry->port, sim().port());
    EXPECT_EQ(entry->image_hash.size(), 16u);
    std::filesystem::remove(journal_file());
  }
}

TEST(UploadJournalTest, MatchesTheDeviceItWasWrittenFor) {
  const JournalEntry entry{.device_code = 72,
                           .port = "p",
                           .major_before = 1,
                           .minor_before = 3,
                           .package_version = "1.4"};
  struct Case {
    std::uint8_t code;
    const char* port;
    std::uint8_t major, minor;
    JournalMatch match;
  };
  const Case cases[] = {
      {72, "p", 0, 0, JournalMatch::kInterrupted}, {72, "p", 1, 3, JournalMatch::kInterrupted},
      {72, "p", 1, 4, JournalMatch::kFinished},    {72, "p", 2, 0, JournalMatch::kOther},
      {73, "p", 0, 0, JournalMatch::kOther},       {72, "q", 0, 0, JournalMatch::kOther},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_device(entry, c.code, c.port, c.major, c.minor), c.match)
        << int{c.code} << " " << c.port << " " << int{c.major} << "." << int{c.minor};
}

TEST(UploadJournalTest, StateFolderFollowsTheSystemsVariables) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::optional<std::filesystem::path> folder;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/state/kolva-prog"},
      {{{"HOME", "/home/u"}, {"XDG_STATE_HOME", "/s"}}, "/s/kolva-prog"},
      {{{"HOME", "/home/u"}, {"XDG_STATE_HOME", ""}}, "/home/u/.local/state/kolva-prog"},
      {{{"LOCALAPPDATA", "C:/Users/u/AppData/Local"}, {"HOME", "/home/u"}},
       "C:/Users/u/AppData/Local/kolva-prog"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto folder = state_folder([&](const char* name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      return found == c.env.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    EXPECT_EQ(folder, c.folder);
  }
}

TEST(UploadJournalTest, ImageHashTellsImagesApart) {
  Block a{};
  Block b{};
  b[5] = 1;
  EXPECT_EQ(image_hash(std::vector<Block>{a, b}), image_hash(std::vector<Block>{a, b}));
  EXPECT_NE(image_hash(std::vector<Block>{a, b}), image_hash(std::vector<Block>{b, a}));
  EXPECT_NE(image_hash(std::vector<Block>{a}), image_hash(std::vector<Block>{a, a}));
  EXPECT_EQ(image_hash(std::vector<Block>{}).size(), 16u);
}

}  // namespace
}  // namespace kolva::testing
