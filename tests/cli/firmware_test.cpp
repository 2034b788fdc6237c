// packages and flash: the catalogue, the package checks, and the upload on
// the wire, through the window's own routines.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_fixture.h"
#include "package_maker.h"
#include "upload_journal.h"

namespace kolva::testing {
namespace {

// Runs the tool's `packages` and `flash` commands against a folder of package files and a
// simulated device. The tests write packages into dir_, start a simulator where the command needs
// one, run the command, then compare its exit code and its text or JSON with what the simulator
// logged. That log grows over successive runs on one simulator, and a finished upload can change
// the version it reports, so whether a test calls start_sim() again between two runs decides what
// the second run meets. Refusals are proved from the log: no block frames, or no bytes at all.
class FirmwareTest : public CliTest {
 protected:
  // The commands after the last block frame.
  Commands after_blocks() {
    // The log is copied once because both iterators of the returned range must come from the same
    // container.
    const Commands all = sim().commands();
    // base() of a reverse iterator names the element after the one found, so F, F, X gives X
    // alone. Without any "F", rend().base() is begin() and the whole log comes back.
    const auto last = std::find(all.rbegin(), all.rend(), "F");
    return Commands(last.base(), all.end());
  }
};

TEST_F(FirmwareTest, PackagesListsTheFittingOnesAndTheSkippedWithReasons) {
  dir_.write("b.upd", package_text({.device = 'H', .version = "1.4"}));
  dir_.write("a.UPD", package_text({.device = 'H', .version = "1.2"}));
  // A sound package for another device code: the exact comparisons below show it in neither list,
  // so it is left out without a reason.
  dir_.write("c.upd", package_text({.device = 'I'}));
  dir_.write("short.upd", "title\r\nDevice=72\r\nVersion=1.0\r\n");
  // Four empty lines bring this file to exactly six, so it passes the line count that stops
  // short.upd and fails on its device code instead.
  dir_.write("words.upd", "title\r\nDevice=seventy\r\n\r\n\r\n\r\n\r\n");
  dir_.write("example.upd", kWorkedExample);
  std::string damaged = package_text({.device = 'H', .version = "2.0", .blocks = 2});
  damaged.replace(damaged.find("[Hex]\r\n") + 7 + 18 * 3, 1, "G");  // line 9, counted from 1
  dir_.write("damaged.upd", damaged);
  // Without a dot the minor part is empty, which is why the reason below quotes '' and not '3'.
  dir_.write("minor.upd", package_text({.device = 'H', .version = "3"}));

  CliRun r = run({"packages", "--device", "H", "--json"});
  ASSERT_EQ(r.code, kDone) << r.err;
  const nlohmann::json j = r.json();
  const nlohmann::json unsigned_package{{"case", "unsigned"}, {"key_id", nullptr}};
  EXPECT_EQ(
      j["packages"],
      (nlohmann::json{{{"version", "1.2"}, {"file", "a.UPD"}, {"signature", unsigned_package}},
                      {{"version", "1.4"}, {"file", "b.upd"}, {"signature", unsigned_package}}}));
  // Damaged packages are told apart from good ones as `flash` would refuse them.
  EXPECT_EQ(
      j["skipped"],
      (nlohmann::json{
          {{"file", "short.upd"}, {"reason", "fewer than 6 lines"}},
          {{"file", "words.upd"}, {"reason", "'seventy' is not a valid integer value"}},
          {{"file", "damaged.upd"},
           {"reason",
            "it is damaged at line 9 (after \"[Hex]\" every line must begin with 16 "
            "hexadecimal digits and be at most 98 characters long, 9 lines to a block)"}},
          // The format's worked example: a reader's fixture, no whole image.
          {{"file", "example.upd"},
           {"reason", "it holds 1 of the 97 blocks the device needs, so it is cut short"}},
          {{"file", "minor.upd"},
           {"reason",
            "its version line \"Version=3\" is not two whole numbers such as 1.4 ('' is not a "
            "valid integer value)"}}}));

  start_sim({.device_code = 'I'});
  // No --device here: the code comes from the connected simulator, an 'I', so the list turns round
  // and c.upd is the one that fits.
  r = run_on_sim({"packages"});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_NE(r.out.find("  1.4      c.upd  unsigned\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("b.upd"), std::string::npos);
}

// Names and lines from files are printed as text: a control character is
// shown escaped, so no file name clears the terminal or forges a line.
TEST_F(FirmwareTest, PackagesPrintsControlCharactersEscaped) {
  // A line feed would forge a second line, and ESC [2J clears a terminal. The next name holds ESC
  // ]0; up to BEL, which sets the window title. One file is listed and the other skipped, so both
  // output paths are covered.
  dir_.write("new\nline\x1b[2J.upd", package_text({.version = "1.4"}));
  dir_.write("title\x1b]0;x\x07.upd", package_text({.version = "2.0", .blocks = 5}));
  dir_.write(".upd", package_text({.version = "3.0"}));
  const CliRun r = run({"packages", "--device", "H"});
  ASSERT_EQ(r.code, kDone) << r.err;
  EXPECT_NE(r.out.find("  1.4      new\\nline\\e[2J.upd  unsigned\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  title\\e]0;x\\x07.upd: it holds 5 of the 97 blocks"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  // No other file here has version 3.0, so searching for it tells whether ".upd" was listed.
  EXPECT_EQ(r.out.find("3.0"), std::string::npos) << "\".upd\" alone is no package: " << r.out;
}

TEST_F(FirmwareTest, PackagesInADirectoryThatCannotBeReadIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a directory of mode 000";
  const std::filesystem::path locked = dir_.path() / "locked";
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const CliRun r = run({"packages", "--dir", "locked", "--device", "H"});
  // Restored straight after the run, before anything is checked: an ordinary user cannot open a
  // directory of mode 000, which removing a tree needs.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  EXPECT_EQ(r.code, kBadInput);
  EXPECT_TRUE(one_sentence(r.err)) << r.err;
  EXPECT_NE(r.err.find("Cannot read the directory"), std::string::npos) << r.err;
}

TEST_F(FirmwareTest, FlashSendsThePackagesBlocksTwiceThenReadsBack) {
  dir_.write("fw.upd", package_text({}));
  // reject_block counts from 0 and the tool's messages from 1: {1, 3} refuses the second block
  // three times, reported as block 2.
  start_sim({.faults = {.reject_block = {{1, 3}}}, .version_after_upload = sim::VersionPair{2, 1}});
  const CliRun r = run_on_sim({"flash", "fw.upd", "--yes", "--json"});
  ASSERT_EQ(r.code, kDone) << r.err;
  EXPECT_EQ(sim().accepted_blocks(), both_passes(test_image()));
  // Refused frames count as "F" commands but not as accepted blocks: 2 * 97 = 194 for the passes,
  // plus the three refused attempts.
  EXPECT_EQ(sim().commands("F").size(), 194u + 3u);
  EXPECT_EQ(after_blocks(), kAfterUpload);
  const nlohmann::json j = r.json();
  EXPECT_EQ(j["firmware_before"], "1.3");
  EXPECT_EQ(j["firmware"], "2.1");
  EXPECT_EQ(j["blocks"], kImageBlocks);
  EXPECT_EQ(j["retries"], 3);
  EXPECT_EQ(j["settings"]["brake"]["name"], "off");
  // Without a terminal the progress is a line per pass and per refusal.
  EXPECT_NE(r.err.find("pass 1: block 2 refused (attempt 3 of 10)\n"), std::string::npos) << r.err;
  // The three refusals fell in pass 1 and still show at the end of pass 2, so the retry count runs
  // over the whole upload.
  EXPECT_NE(r.err.find("pass 2/2 [##############################] block 97/97 100%  retries 3"),
            std::string::npos)
      << r.err;
}

TEST_F(FirmwareTest, FlashAsksFirstAndSendsNothingWithoutAYes) {
  dir_.write("fw.upd", package_text({}));
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
  const CliRun no = run_on_sim({"flash", "fw.upd"}, "n\n");
  EXPECT_EQ(no.code, kBadInput);
  EXPECT_NE(no.err.find("? [y/N] n\n"), std::string::npos) << no.err;
  EXPECT_TRUE(sim().commands("F").empty());
  // No input is given, so the question meets the end of input, which must not count as consent.
  EXPECT_EQ(run_on_sim({"flash", "fw.upd"}).code, kBadInput) << "no answer at all is a no";

  const CliRun yes = run_on_sim({"flash", "fw.upd"}, "Yes\n");
  EXPECT_EQ(yes.code, kDone) << yes.err;
  // All three runs share one simulator, so exactly two passes here also proves that the two
  // refused runs sent no block.
  EXPECT_EQ(sim().accepted_blocks(), both_passes(test_image()));
}

TEST_F(FirmwareTest, PackageForAnotherDeviceIsRefusedUnlessForced) {
  dir_.write("fw.upd", package_text({.device = 'I'}));
  start_sim({.device_code = 'H', .version_after_upload = sim::VersionPair{1, 4}});
  const CliRun r = run_on_sim({"flash", "fw.upd", "--yes"});
  EXPECT_EQ(r.code, kBadInput);
  EXPECT_TRUE(one_sentence(r.err)) << r.err;
  EXPECT_NE(r.err.find("made for Zetlin Kolva 40 (code 73)"), std::string::npos) << r.err;
  // The whole log equals the identifying commands: the device had to be asked for its code before
  // the mismatch could be seen, and nothing followed.
  EXPECT_EQ(sim().commands(), kIdentify) << "nothing is sent";

  EXPECT_EQ(run_on_sim({"flash", "fw.upd", "--yes", "--force"}).code, kDone);
  EXPECT_EQ(sim().accepted_blocks(), both_passes(test_image()));
}

TEST_F(FirmwareTest, DamagedPackagesAreRefusedBeforeTheDeviceIsTouched) {
  struct Case {
    std::string name;
    std::string text;
    std::string says;
  };
  // Two blocks are also too few for the device, yet the expected message names the damaged line:
  // line damage is reported ahead of the block count.
  std::string damaged = package_text({.blocks = 2});
  damaged.replace(damaged.find("[Hex]\r\n") + 7 + 18 * 3, 1, "G");  // line 9, counted from 1
  std::string no_marker = package_text({.blocks = 1});
  // Only the case changes and the length stays the same, so this pins down that the marker is
  // matched case-sensitively.
  no_marker.replace(no_marker.find("[Hex]"), 5, "[HEX]");
  const std::vector<Case> cases = {
      {"line", damaged, "damaged at line 9"},
      {"marker", no_marker, "holds no firmware"},
      {"minor", package_text({.version = "1"}), "version line \"Version=1\""},
      {"major", package_text({.version = "a.1"}), "'a' is not a valid integer value"},
      {"device", "title\r\nDevice = 72\r\nVersion=1.0\r\n[Hex]\r\n", "gives no device code"},
      {"short", "title\r\nDevice=72\r\n", "has no version line"},
      {"cut", cut_after_blocks(package_text({}), 48),
       "The package cut.upd is refused: it holds 48 of the 97 blocks the device needs"},
      {"more", package_text({.blocks = 98}), "it holds 98 blocks, more than the 97 blocks"},
      {"escaped", "title\r\nDevice=72\r\nVersion=1.\x1b]0;x\x07\r\n[Hex]\r\n",
       "its version line \"Version=1.\\e]0;x\\x07\" is not two whole numbers"},
  };
  // One simulator serves every case, so the single check of received() at the end covers all the
  // runs, the forced one included.
  start_sim();
  for (const Case& c : cases) {
    // Each case keeps its own file name, because cut.upd is flashed once more after the loop.
    dir_.write(c.name + ".upd", c.text);
    const CliRun r = run_on_sim({"flash", c.name + ".upd", "--yes"});
    EXPECT_EQ(r.code, kBadInput) << c.name;
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
  const CliRun missing = run_on_sim({"flash", "missing.upd", "--yes"});
  EXPECT_EQ(missing.code, kBadInput);
  EXPECT_EQ(missing.err,
            "Cannot open the package missing.upd: check its name and that you may read it.\n");
  // A file that is there but cannot be read: the system's reason is told.
  std::filesystem::create_symlink("loop.upd", dir_.path() / "loop.upd");
  // The link points to itself, so opening it fails with ELOOP for any user, root included, which a
  // file without read permission would not do.
  const CliRun loop = run_on_sim({"flash", "loop.upd", "--yes"});
  EXPECT_EQ(loop.code, kBadInput);
  EXPECT_EQ(loop.err, "Cannot open the package loop.upd (" + std::string(std::strerror(ELOOP)) +
                          "): check its name and that you may read it.\n");
  // Forcing is for another device's package, never for part of an image.
  const CliRun forced = run_on_sim({"flash", "cut.upd", "--yes", "--force"});
  EXPECT_EQ(forced.code, kBadInput);
  EXPECT_NE(forced.err.find("holds 48 of the 97 blocks"), std::string::npos) << forced.err;
  // Not even the bytes that identify a device went out: these packages are judged from the file
  // alone, unlike one made for another device.
  EXPECT_TRUE(sim().received().empty());
}

TEST_F(FirmwareTest, BlockFailingTenTimesStopsTheUploadWithExitOne) {
  dir_.write("fw.upd", package_text({}));
  // Ten refusals use up all ten attempts at the second block. With three, as in the test above,
  // the upload recovers.
  start_sim({.faults = {.reject_block = {{1, 10}}}});
  const CliRun r = run_on_sim({"flash", "fw.upd", "--yes"});
  EXPECT_EQ(r.code, kRefused);
  EXPECT_NE(r.err.find("Block 2 of pass 1 was refused 10 times"), std::string::npos) << r.err;
  // rfind with position 0 matches only at the start, so the last line must begin with this
  // sentence.
  EXPECT_EQ(last_line(r.err).rfind("Block 2 of pass 1 was refused 10 times", 0), 0u)
      << "the failure is one sentence, on the last line: " << r.err;
  EXPECT_EQ(sim().accepted_blocks(), std::vector<Block>{test_block(0)});
  EXPECT_EQ(sim().commands("F").size(), 1u + 10u);
  EXPECT_EQ(after_blocks(), kAfterUpload) << "the version and settings are read again";
  EXPECT_NE(r.out.find("firmware     1.3\n"), std::string::npos) << r.out;
}

// Every block acknowledged in both passes, yet the device still reports the
// version it had: the flash did not take, which is a failure, and its record
// stays for `flash --again`. A package of the version the device already
// runs, reported again, is a success.
TEST_F(FirmwareTest, AFlashTheDeviceDidNotTakeFails) {
  struct Case {
    const char* package;
    sim::VersionPair device;
    std::optional<sim::VersionPair> after;  // nothing: the device keeps its version
    int code;
  };
  // The flash fails only if the version reported afterwards equals the one before and differs from
  // the package's. 1.3 staying 1.3 fails for package 1.4 but passes for 1.3, and a change to 2.1
  // passes although the package says 1.4.
  const Case cases[] = {
      {"1.4", {1, 3}, std::nullopt, kRefused},
      {"1.4", {0, 0}, std::nullopt, kRefused},  // still without firmware
      {"1.3", {1, 3}, std::nullopt, kDone},     // the version it runs, again
      {"1.4", {1, 3}, sim::VersionPair{1, 4}, kDone},
      {"1.4", {1, 3}, sim::VersionPair{2, 1}, kDone},
  };
  for (const Case& c : cases) {
    const std::string device =
        std::to_string(c.device.major) + "." + std::to_string(c.device.minor);
    SCOPED_TRACE(std::string(c.package) + " on " + device);
    dir_.write("fw.upd", package_text({.version = c.package}));
    start_sim({.version = c.device, .version_after_upload = c.after});
    const CliRun r = run_on_sim({"flash", "fw.upd", "--yes"});
    EXPECT_EQ(r.code, c.code) << r.err;
    // Repeats are dropped because a busy machine may see an acknowledgement late and send a block
    // again.
    EXPECT_EQ(without_repeats(sim().accepted_blocks()), both_passes(test_image()));
    EXPECT_EQ(after_blocks(), kAfterUpload);
    std::ostringstream warnings;
    const bool kept = UploadJournal(env_.state_dir, warnings).load(sim().port()).has_value();
    if (c.code == kRefused) {
      // The text can name 1.4 outright because both failing rows flash that version.
      EXPECT_EQ(last_line(r.err),
                "After the upload the device reports firmware " + device +
                    ", not the package's 1.4, so the new firmware did not take: run the same "
                    "flash again, and if it stays so, check that the package is meant for this "
                    "device.");
      EXPECT_NE(r.out.find("firmware     " + device + "\n"), std::string::npos) << r.out;
      EXPECT_TRUE(kept) << "the record stays for flash --again";
    } else {
      EXPECT_FALSE(kept);
    }
  }
}

// A device that takes every block and then does not tell its version may or
// may not run the package: the record stays for the next `info` to settle.
TEST_F(FirmwareTest, AFlashWhoseVersionIsNotToldKeepsItsRecord) {
  dir_.write("fw.upd", package_text({.version = "1.4"}));
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
  env_.interrupted = [&] {
    // The interrupt query serves as a hook between frames. The version falls silent only at 2 * 97
    // = 194 accepted blocks, so the one read before the upload was still answered.
    if (sim().accepted_blocks().size() == 2 * kImageBlocks)
      sim().set_faults({.silent_params = {PARAM_FW_MAJOR, PARAM_FW_MINOR}});
    return 0;
  };
  const CliRun r = run_on_sim({"flash", "fw.upd", "--yes"});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_NE(r.out.find("firmware     unknown (the device did not answer)"), std::string::npos)
      << r.out;
  std::ostringstream warnings;
  const UploadJournal journal(env_.state_dir, warnings);
  EXPECT_TRUE(journal.load(sim().port()));

  // The hook must go as well as the faults: the log still holds 194 blocks, so the next query
  // would silence the version again.
  env_.interrupted = [] { return 0; };
  sim().set_faults({});
  // The device now answers 1.4, the version in the record, which settles the upload as finished
  // and removes the record.
  const CliRun info = run_on_sim({"info"});
  EXPECT_EQ(info.code, kDone) << info.err;
  EXPECT_NE(info.out.find("firmware     1.4"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("interrupted"), std::string::npos) << "it runs the package";
  EXPECT_FALSE(journal.load(sim().port()));
}

// Before asking, flash tells how the package's version stands against the
// device's, in the text and in the JSON.
TEST_F(FirmwareTest, FlashComparesThePackagesVersionWithTheDevices) {
  struct Case {
    const char* package;
    sim::VersionPair taken;  // what the device reports once it runs the package
    const char* says;
    const char* is;
  };
  // The device starts at 1.3 in every row. The 1.10 row shows that the parts are compared as
  // numbers, 10 against 3; compared as text, "1.10" would come before "1.3".
  const Case cases[] = {
      {"1.4", {1, 4}, "Firmware 1.4 is newer than the device's 1.3.\n", "newer"},
      {"1.3", {1, 3}, "Firmware 1.3 is the same as the device's 1.3.\n", "the same"},
      {"1.10", {1, 10}, "Firmware 1.10 is newer than the device's 1.3.\n", "newer"},
      {"0.9", {0, 9}, "Firmware 0.9 is older than the device's 1.3.\n", "older"},
  };
  for (const Case& c : cases) {
    dir_.write("fw.upd", package_text({.version = c.package}));
    start_sim({.version_after_upload = c.taken});
    const CliRun r = run_on_sim({"flash", "fw.upd", "--yes"});
    ASSERT_EQ(r.code, kDone) << c.package << ": " << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_LT(r.out.find(c.says), r.out.find("Uploading")) << "told before the upload";
    // The first flash moved the simulator to the new version, so the JSON run needs a fresh one at
    // 1.3 or it would report "the same".
    start_sim({.version_after_upload = c.taken});
    const CliRun j = run_on_sim({"flash", "fw.upd", "--yes", "--json"});
    ASSERT_EQ(j.code, kDone) << j.err;
    EXPECT_EQ(j.json()["package_is"], c.is) << c.package;
  }
}

// Without --yes the comparison comes before the question, which refuses
// nothing by itself: an answer of no sends nothing.
TEST_F(FirmwareTest, ComparisonComesBeforeTheQuestion) {
  start_sim();
  dir_.write("fw.upd", package_text({.version = "1.2"}));
  const CliRun r = run_on_sim({"flash", "fw.upd"}, "n\n");
  // The code comes from the answer "n", not from the older version: the 0.9 row above flashes an
  // older package with --yes and succeeds.
  EXPECT_EQ(r.code, kBadInput) << r.err;
  EXPECT_NE(r.out.find("Firmware 1.2 is older than the device's 1.3."), std::string::npos) << r.out;
  EXPECT_TRUE(sim().commands("F").empty());
}

}  // namespace
}  // namespace kolva::testing
