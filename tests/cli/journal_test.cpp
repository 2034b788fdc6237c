// The journal of an upload in progress: kept while an upload is cut short,
// told by `info`, repeated by `flash --again`, and never in the way.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>

#include "cli_fixture.h"
#include "link_helpers.h"
#include "package_maker.h"
#include "package_verdict.h"
#include "temp_dir.h"
#include "upload_journal.h"

namespace kolva::testing {
namespace {

class JournalTest : public CliTest {
 protected:
  // The file of the simulator's port's record.
  std::filesystem::path journal_file() { return journal_file(sim().port()); }
  std::filesystem::path journal_file(const std::string& port) const {
    std::ostringstream warnings;
    return UploadJournal(env_.state_dir, warnings).file(port);
  }
  // The single file of earlier versions.
  std::filesystem::path old_journal_file() const { return env_.state_dir / "upload-journal"; }
  // The real tool, flashing fw.upd on `port` with the state folder it finds
  // on its own: $XDG_STATE_HOME/kolva-prog.
  pid_t spawn_flash(const std::string& port) {
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null < 0 || chdir(dir_.path().c_str()) != 0) _exit(127);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
      unsetenv("LOCALAPPDATA");
      execl(KOLVA_CLI_PATH, KOLVA_CLI_PATH, "flash", "fw.upd", "--yes", "--port", port.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }
  // A record as an upload of fw.upd on `port` leaves it.
  JournalEntry entry_for(const std::string& port) const {
    return {.device_code = 'H',
            .port = port,
            .major_before = 1,
            .minor_before = 3,
            .package = dir_.path() / "fw.upd",
            .package_version = "1.4",
            .image_hash = image_hash(judge_package(dir_.path() / "fw.upd").image),
            .started = "2026-12-15 12:00:00 UTC",
            .passes_done = 1};
  }
  std::optional<JournalEntry> journal() { return journal(sim().port()); }
  std::optional<JournalEntry> journal(const std::string& port) {
    std::ostringstream warnings;
    auto entry = UploadJournal(env_.state_dir, warnings).load(port);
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
    dir_.write("fw.upd", package_text({.version = "1.4"}));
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

    // The same unit, which takes the package this time.
    sim().put_unit(
        {.device_code = 'H', .version = {1, 3}, .version_after_upload = sim::VersionPair{1, 4}});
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
  const std::string package = package_text({.version = "1.4"});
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
  const std::string record =
      "device_code=72\nport=" + sim().port() +
      "\nversion_before=1.3\npackage=/fw.upd\npackage_version=1.4\nimage_hash=1\n";
  std::string too_large;
  while (too_large.size() <= 16 * 1024) too_large += record;
  struct Case {
    bool old_file;  // the single file of earlier versions, else the port's own
    std::string text;
    std::string says;
  };
  const Case cases[] = {
      {false, "garbage", "is damaged (a line without \"=\")"},
      {false, "device_code=72\nport=x\n", "is damaged (no version_before)"},
      {false, "device_code=999", "is damaged"},
      {true, "garbage", "is damaged (a line without \"=\")"},
      {false, too_large, "is larger than 16 KiB, far too large to be one"},
      {true, too_large, "is larger than 16 KiB, far too large to be one"},
      {false, record + "started=\x1b]0;title\x07\npasses_done=0\n",
       "is damaged (a control character in a line)"},
      {false, record + "port=/dev/other\nstarted=x\npasses_done=0\n",
       "is damaged (port given twice)"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(env_.state_dir);
    std::filesystem::create_directories(env_.state_dir);
    std::ofstream(c.old_file ? old_journal_file() : journal_file(), std::ios::binary) << c.text;
    const CliRun info = run_on_sim({"info"});
    EXPECT_EQ(info.code, kDone) << c.says;
    EXPECT_NE(info.err.find("upload journal"), std::string::npos) << info.err;
    EXPECT_NE(info.err.find(c.says), std::string::npos) << info.err;
    EXPECT_EQ(info.err.find('\n'), info.err.size() - 1) << "one line: " << info.err;
    EXPECT_EQ(info.err.find('\x1b'), std::string::npos) << info.err;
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
  EXPECT_TRUE(std::filesystem::exists(journal_file("/dev/elsewhere")))
      << "another port: the entry stays";

  entry.port = sim().port();
  ASSERT_TRUE(journal.record(entry));
  EXPECT_EQ(run_on_sim({"info"}).out.find("interrupted"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(journal_file()));
  EXPECT_TRUE(std::filesystem::exists(journal_file("/dev/elsewhere")))
      << "only this port's entry goes";
}

// The real tool killed outright (no handler runs) in pass 1 and in pass 2:
// the journal it wrote is whole and tells the pass.
TEST_F(JournalTest, KilledUploadLeavesItsJournal) {
  struct Case {
    std::size_t accepted;  // blocks the device has taken when the kill comes
    int passes_done;
  };
  const Case cases[] = {{3, 0}, {kImageBlocks + 3, 1}};
  dir_.write("fw.upd", package_text({.version = "1.4"}));
  for (const Case& c : cases) {
    start_sim({.paced = true});
    const pid_t child = spawn_flash(sim().port());
    ASSERT_GE(child, 0);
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

// Two uploads on two cables killed at once: each left a whole record of its
// own, and `flash --again` without a port asks which one to run.
TEST_F(JournalTest, TwoUploadsKilledAtOnceLeaveARecordEach) {
  dir_.write("fw.upd", package_text({.version = "1.4"}));
  start_sim({.paced = true});
  sim::Simulator second({.paced = true});
  const pid_t children[] = {spawn_flash(sim().port()), spawn_flash(second.port())};
  ASSERT_GE(children[0], 0);
  ASSERT_GE(children[1], 0);
  bool ended = false;
  testing::wait_until([&] {
    for (const pid_t child : children) ended = ended || waitpid(child, nullptr, WNOHANG) == child;
    return ended || (sim().accepted_blocks().size() >= 3 && second.accepted_blocks().size() >= 3);
  });
  for (const pid_t child : children) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_FALSE(ended) << "a tool ended before the kill";

  for (const std::string& port : {sim().port(), second.port()}) {
    const std::optional<JournalEntry> entry = journal(port);
    ASSERT_TRUE(entry) << port;
    EXPECT_EQ(entry->port, port);
    EXPECT_EQ(entry->passes_done, 0);
  }
  ports_.push_back({second.port(), "Simulated cable"});
  const CliRun again = run({"flash", "--again", "--yes"});
  EXPECT_EQ(again.code, kBadInput);
  EXPECT_TRUE(one_sentence(again.err)) << again.err;
  for (const std::string& port : {sim().port(), second.port()})
    EXPECT_NE(again.err.find(port), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("name the port of the one to run again"), std::string::npos)
      << again.err;
}

// One cable's upload cut short, another's through meanwhile: the success
// clears its own record only, so the first is still told and run again.
TEST_F(JournalTest, ASuccessOnAnotherCableLeavesTheRecord) {
  dir_.write("fw.upd", package_text({.version = "1.4"}));
  start_sim({.faults = {.reject_block = {{0, 10}}}});
  ASSERT_EQ(run_on_sim({"flash", "fw.upd", "--yes"}).code, kRefused);
  sim::Simulator second({.version_after_upload = sim::VersionPair{1, 4}});
  const CliRun other = run({"flash", "fw.upd", "--yes", "--port", second.port()});
  ASSERT_EQ(other.code, kDone) << other.err;
  EXPECT_FALSE(journal(second.port())) << "its success cleared its own record";
  ASSERT_TRUE(journal()) << "and left the other cable's";

  const CliRun info = run_on_sim({"info"});
  EXPECT_NE(info.out.find("interrupted  the upload of fw.upd"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("`kolva-cli flash --again --port " + sim().port() + "`"),
            std::string::npos)
      << info.out;
  sim().put_unit(
      {.device_code = 'H', .version = {1, 3}, .version_after_upload = sim::VersionPair{1, 4}});
  sim().clear_log();
  const CliRun again = run_on_sim({"flash", "--again", "--yes"});
  EXPECT_EQ(again.code, kDone) << again.err;
  EXPECT_EQ(without_repeats(sim().accepted_blocks()), both_passes(test_image()));
  EXPECT_FALSE(journal());
}

// `flash --again` runs the record of the port it is given, or the only one
// there is; the record of another port is not run on this cable's device,
// and the refusal names the port it belongs to.
TEST_F(JournalTest, AgainRunsOnlyTheRecordOfItsPort) {
  const std::string there = "/dev/serial/by-id/usb-Кабель_2-if00-port0";
  struct Case {
    const char* what;
    bool record_here, record_there;
    bool port_given;
    int code;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"only another port's, with --port",
       false,
       true,
       true,
       kBadInput,
       {" was cut short, but one on " + there + " was: run `kolva-cli flash --again --port " +
        there + "`"}},
      {"only another port's, the port searched",
       false,
       true,
       false,
       kBadInput,
       {"The upload that was cut short ran on " + there + ", but the cable answered on ",
        "nothing was sent"}},
      {"two, no port given",
       true,
       true,
       false,
       kBadInput,
       {"Uploads were cut short on ", there, "name the port of the one to run again"}},
      {"two, with --port", true, true, true, kDone, {}},
      {"only this port's, the port searched", true, false, false, kDone, {}},
  };
  dir_.write("fw.upd", package_text({.version = "1.4"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_sim({.version_after_upload = sim::VersionPair{1, 4}});
    std::filesystem::remove_all(env_.state_dir);
    std::ostringstream warnings;
    const UploadJournal journal(env_.state_dir, warnings);
    if (c.record_here) {
      ASSERT_TRUE(journal.record(entry_for(sim().port())));
    }
    if (c.record_there) {
      ASSERT_TRUE(journal.record(entry_for(there)));
    }

    const CliRun r = c.port_given ? run_on_sim({"flash", "--again", "--yes"})
                                  : run({"flash", "--again", "--yes"});
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const std::string& part : c.says) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    if (c.code == kDone) {
      EXPECT_EQ(without_repeats(sim().accepted_blocks()), both_passes(test_image()));
      EXPECT_FALSE(journal.load(sim().port()));
    } else {
      EXPECT_TRUE(one_sentence(r.err)) << r.err;
      EXPECT_TRUE(sim().commands("F").empty());
      EXPECT_EQ(journal.load(sim().port()).has_value(), c.record_here);
    }
    EXPECT_EQ(journal.load(there).has_value(), c.record_there) << "another port's stays";
    EXPECT_EQ(warnings.str(), "");
  }
}

// The single file that earlier versions kept for every port is still read as
// the record of the port it names: told, run again, and cleared with that
// port's record, but never by a success on another port.
TEST_F(JournalTest, TheSingleFileOfEarlierVersionsIsStillRunAgain) {
  dir_.write("fw.upd", package_text({.version = "1.4"}));
  const std::string hash = image_hash(judge_package(dir_.path() / "fw.upd").image);
  const auto old_record = [&](const std::string& port) {
    std::filesystem::create_directories(env_.state_dir);
    std::ofstream(old_journal_file(), std::ios::binary)
        << "device_code=72\nport=" << port
        << "\nversion_before=1.3\npackage=" << (dir_.path() / "fw.upd").string()
        << "\npackage_version=1.4\nimage_hash=" << hash
        << "\nstarted=2026-12-15 12:00:00 UTC\npasses_done=0\nblock_reached=5\n";
  };
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
  old_record("/dev/ttyUSB7");
  ASSERT_EQ(run_on_sim({"flash", "fw.upd", "--yes"}).code, kDone);
  EXPECT_TRUE(std::filesystem::exists(old_journal_file())) << "another port's record stays";

  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
  old_record(sim().port());
  const CliRun info = run_on_sim({"info"});
  EXPECT_NE(info.out.find("was cut short in pass 1 at block 5"), std::string::npos) << info.out;
  const CliRun again = run_on_sim({"flash", "--again", "--yes"});
  EXPECT_EQ(again.code, kDone) << again.err;
  EXPECT_EQ(without_repeats(sim().accepted_blocks()), both_passes(test_image()));
  EXPECT_FALSE(std::filesystem::exists(old_journal_file()));
  EXPECT_FALSE(journal());
}

// A journal that cannot be written never stops the upload, and is told once,
// with what the system said.
TEST_F(JournalTest, AJournalThatCannotBeWrittenIsToldOnceWithTheReason) {
  dir_.write("fw.upd", package_text({.version = "1.4"}));
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
  std::ofstream(env_.state_dir) << "a file where the state folder belongs";
  const CliRun r = run_on_sim({"flash", "fw.upd", "--yes"});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_EQ(without_repeats(sim().accepted_blocks()), both_passes(test_image()));
  const std::string told = "Cannot write the upload journal ";
  const std::size_t first = r.err.find(told);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(told, first + 1), std::string::npos) << "told once: " << r.err;
  const std::string line = r.err.substr(first, r.err.find('\n', first) - first);
  EXPECT_NE(line.find(" (" + std::make_error_code(std::errc::not_a_directory).message() + ")"),
            std::string::npos)
      << line;
}

// Values read from the journal are printed as text: a C1 control character
// or a byte that is not UTF-8 shows escaped, and a record holding a control
// character of its own is no record.
TEST_F(JournalTest, ValuesFromTheJournalArePrintedEscaped) {
  dir_.write("fw.upd", package_text({.version = "1.4"}));
  start_sim();
  JournalEntry entry = entry_for(sim().port());
  entry.package = dir_.path() /
                  "fw\xC2\x9B"
                  "2J.upd";
  entry.package_version = "1.4\xFF";
  entry.started =
      "2026-12-15 \xC2\x9B"
      "31m12:00";
  std::ostringstream warnings;
  ASSERT_TRUE(UploadJournal(env_.state_dir, warnings).record(entry));
  const CliRun info = run_on_sim({"info"});
  EXPECT_NE(info.out.find("the upload of fw\\u009B2J.upd (firmware 1.4\\xFF) started "
                          "2026-12-15 \\u009B31m12:00 was cut short"),
            std::string::npos)
      << info.out;
  EXPECT_EQ(info.out.find("\xC2\x9B"), std::string::npos) << info.out;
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
      // Relative: not a folder the rules allow.
      {{{"HOME", "/home/u"}, {"XDG_STATE_HOME", "state"}}, "/home/u/.local/state/kolva-prog"},
      {{{"XDG_STATE_HOME", "./s"}}, std::nullopt},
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

// Port names may hold any characters: each port gets a file of its own, with
// a plain name inside the state folder, and its record back.
TEST(UploadJournalTest, EveryPortNameGetsAFileOfItsOwn) {
  const std::vector<std::string> ports = {
      "/dev/ttyUSB0",
      "/dev/ttyusb0",
      "\\\\.\\COM7",
      "\\\\.\\com7",
      "COM7",
      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
      "/dev/serial/by-id/usb-Кабель_USB-if00-port0",
      "/dev/Порт",
      "a/b",
      "a_b",
      "a:b",
      "a b",
      "a.b",
      "..",
      "/",
      "x/../../etc/passwd",
      "con",
      "%2fdev",
      std::string(1000, 'x'),
      "\xFF\xFE"};
  TempDir state;
  std::ostringstream warnings;
  const UploadJournal journal(state.path(), warnings);
  std::set<std::string> names;
  for (const std::string& port : ports) {
    ASSERT_TRUE(journal.record({.port = port, .package = "p.upd", .image_hash = "0"})) << port;
    const std::filesystem::path file = journal.file(port);
    EXPECT_EQ(file.parent_path(), state.path()) << port;
    const std::string name = file.filename().string();
    names.insert(name);
    EXPECT_LE(name.size(), 64u) << port;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "0123456789-_"),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(names.size(), ports.size()) << "no two ports share a file";
  for (const std::string& port : ports) {
    const std::optional<JournalEntry> entry = journal.load(port);
    ASSERT_TRUE(entry) << port;
    EXPECT_EQ(entry->port, port);
  }
  EXPECT_EQ(journal.load_all().size(), ports.size());
  EXPECT_EQ(warnings.str(), "");

  // A line end cannot be kept in a line: nothing is written, and that is told.
  EXPECT_FALSE(journal.record({.port = "a\nport=b", .package = "p.upd", .image_hash = "0"}));
  EXPECT_NE(warnings.str().find("holds a control character"), std::string::npos) << warnings.str();
  EXPECT_EQ(journal.load_all().size(), ports.size());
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
