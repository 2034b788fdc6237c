/*
 * Tests reading and writing of single values in an INI file on real temporary files. Reads go
 * through IniFile, which looks at the disk each time, or through IniText, one snapshot that also
 * tells whether the file is missing or faulty. Writes are compared byte for byte, since the rest
 * of the file, its line ends, owner and permissions must survive a change. The later tests cover
 * links, targets that must be refused with nothing changed, and text that would break the format.
 */
#include "ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform_error.h"
#include "port_config.h"
#include "temp_dir.h"

namespace kolva {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The file content is a C string, so a case here cannot hold a NUL byte; the IniText cases use
// std::string for that.
struct ReadCase {
  const char* name;
  const char* file;
  const char* expected;
};

TEST(IniFileRead, FindsTheValueAsWrittenOrTheDefault) {
  // An expected "0" is the default passed in, so it means the key was not found, unlike "", which
  // is a value that was found empty. Lookup stops at the first section of the name: with "[KVAT]
  // A=1 [KVAT] Port=2" the second section is not searched and the default comes back.
  const ReadCase cases[] = {
      {"raw backslashes", "[KVAT]\r\nPort=\\\\.\\COM3\r\n", "\\\\.\\COM3"},
      {"names in any case, value trimmed", "[kvat]\nport = \t COM3 \t\n", "COM3"},
      {"last line without line end", "[KVAT]\nPort=COM4", "COM4"},
      {"empty value is a value", "[KVAT]\nPort=\n", ""},
      {"utf-8 mark before the first section", "\xEF\xBB\xBF[KVAT]\r\nPort=COM5\r\n", "COM5"},
      {"first key wins", "[KVAT]\nPort=1\nPort=2\n", "1"},
      {"first section wins", "[KVAT]\nA=1\n[KVAT]\nPort=2\n", "0"},
      {"comment is not a key", "[KVAT]\n;Port=1\n", "0"},
      {"key of another section", "[Other]\nPort=1\n[KVAT]\nA=2\n", "0"},
      {"key before any section", "Port=1\n[KVAT]\n", "0"},
      {"missing section", "[Other]\nPort=1\n", "0"},
      {"empty file", "", "0"},
  };
  for (const ReadCase& c : cases) {
    TempDir dir;
    IniFile ini(dir.write("KVAT.ini", c.file));
    EXPECT_EQ(ini.ReadString(kIniSection, kIniPortKey, kNoPortRecorded), c.expected) << c.name;
  }
}

TEST(IniFileRead, MissingFileGivesDefaultAndEveryReadGoesToTheDisk) {
  TempDir dir;
  // The same object serves the reads before and after both edits, so a value cached in it would
  // show up as a stale result.
  IniFile ini(dir.path() / "KVAT.ini");
  EXPECT_EQ(ini.ReadString("KVAT", "Port", "0"), "0");
  EXPECT_FALSE(fs::exists(dir.path() / "KVAT.ini"));  // reading creates nothing

  dir.write("KVAT.ini", "[KVAT]\nPort=COM1\n");
  EXPECT_EQ(ini.ReadString("KVAT", "Port", "0"), "COM1");
  dir.write("KVAT.ini", "[KVAT]\nPort=COM2\n");  // a hand edit shows at once
  EXPECT_EQ(ini.ReadString("KVAT", "Port", "0"), "COM2");
}

// One read tells whether the file is there, why it cannot be read, and its
// values, as the separate questions did.
TEST(IniTextRead, OneReadTellsPresenceFaultAndValue) {
  // A missing file is not a fault: it has missing set and no fault. A link to nothing is the
  // reverse, as an entry of that name does exist.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool missing;
    std::optional<IniFault> fault;
    std::string port;
  };
  // The returned function holds its own copy of the bytes, because it runs in the loop below,
  // after this call's argument is gone.
  const auto text = [](std::string bytes) {
    return [bytes](const fs::path& p) { std::ofstream(p, std::ios::binary) << bytes; };
  };
  // The NUL case gives its length, 20: 8 bytes for the section line, 11 for the key line and 1 for
  // the NUL itself. Without the length the string would end before the NUL and the case would test
  // plain text.
  const Case cases[] = {
      {"no file", [](const fs::path&) {}, true, std::nullopt, "0"},
      {"text", text("[KVAT]\r\nPort=COM3\r\n"), false, std::nullopt, "COM3"},
      {"a link to nothing",
       [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone" / "KVAT.ini", p); },
       false, IniFault::kDanglingLink, "0"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, false,
       IniFault::kNotAFile, "0"},
      {"far too large", text(std::string(100 * 1024, ';')), false, IniFault::kTooLarge, "0"},
      // The bytes were read: the value is there, as a plain read gives it.
      {"a NUL byte", text(std::string("[KVAT]\r\nPort=COM4\r\n\0", 20)), false, IniFault::kNulByte,
       "COM4"},
      {"a control character", text("[KVAT]\r\nPort=COM5\r\n\x1b"), false, IniFault::kNotText,
       "COM5"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path path = dir.path() / "KVAT.ini";
    c.make(path);
    const IniText read = IniText::read(path);
    EXPECT_EQ(read.missing(), c.missing) << c.name;
    EXPECT_EQ(read.fault(), c.fault) << c.name;
    // The standalone check and the fresh IniFile read below must agree with the snapshot, so
    // callers may use either route.
    EXPECT_EQ(ini_fault(path), c.fault) << c.name;
    EXPECT_EQ(read.value(kIniSection, kIniPortKey, kNoPortRecorded), c.port) << c.name;
    EXPECT_EQ(IniFile(path).ReadString(kIniSection, kIniPortKey, kNoPortRecorded), c.port)
        << c.name;
  }
}

// A write over a read a moment ago keeps what that read saw and gives the
// file as written; one that could not be read is never written over.
TEST(IniTextWrite, WritesOverTheReadAndGivesTheFileAsWritten) {
  TempDir dir;
  const fs::path path = dir.path() / "KVAT.ini";
  IniFile ini(path);
  IniText now = IniText::read(path);
  // The returned text replaces the old snapshot, so the second write builds on the first; with the
  // stale one it would start from a file that had no Port. The blanks around COM7 are trimmed
  // before writing.
  now = ini.WriteString(now, kIniSection, kIniPortKey, " COM7 ");
  now = ini.WriteString(now, kIniSection, kIniLanguageKey, "en");
  EXPECT_EQ(dir.read("KVAT.ini"), "[KVAT]\r\nPort=COM7\r\nLanguage=en\r\n");
  EXPECT_FALSE(now.missing());
  EXPECT_EQ(now.fault(), std::nullopt);
  EXPECT_EQ(now.value(kIniSection, kIniPortKey, ""), "COM7");

  // The file must go first, since a directory cannot be created under a name already taken. The
  // read then carries a fault, and the write must throw instead of replacing the directory.
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_THROW(ini.WriteString(IniText::read(path), kIniSection, kIniPortKey, "COM8"),
               FileWriteError);
  EXPECT_TRUE(fs::is_directory(path));
}

struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no file yet
  std::string after;
};

TEST(IniFileWrite, ChangesOnlyTheOneValue) {
  // Each case writes the raw value \\.\COM7. A new key goes after the last key of its section,
  // before trailing blank lines, or right under the header when there is no key. Added lines
  // follow the file's own line ends, and CR LF where it has none. In the last case the unfinished
  // line gets CR LF although the file uses LF: LF alone would turn the CR that belongs to the line
  // into part of its line end.
  const WriteCase cases[] = {
      {"new file in Windows format", std::nullopt, "[KVAT]\r\nPort=\\\\.\\COM7\r\n"},
      {"empty file", "", "[KVAT]\r\nPort=\\\\.\\COM7\r\n"},
      {"comments, blank lines, other sections and CR LF kept",
       "; settings\r\n[Other]\r\nPort=1\r\n\r\n[KVAT]\r\n; the cable\r\nPort=\\\\.\\COM3\r\n"
       "Speed=5\r\n\r\n[Tail]\r\nx=y\r\n",
       "; settings\r\n[Other]\r\nPort=1\r\n\r\n[KVAT]\r\n; the cable\r\nPort=\\\\.\\COM7\r\n"
       "Speed=5\r\n\r\n[Tail]\r\nx=y\r\n"},
      {"key in other case replaced in place, spacing kept", "[kvat]\nPORT = old  \nB=2\n",
       "[kvat]\nPORT = \\\\.\\COM7  \nB=2\n"},
      {"longer value on a last line without line end", "[KVAT]\r\nPort=1",
       "[KVAT]\r\nPort=\\\\.\\COM7"},
      {"missing section appended in the file's LF style", "[Other]\nA=1\n",
       "[Other]\nA=1\n[KVAT]\nPort=\\\\.\\COM7\n"},
      {"missing section after a last line without line end", "[Other]\r\nA=1",
       "[Other]\r\nA=1\r\n[KVAT]\r\nPort=\\\\.\\COM7\r\n"},
      {"missing key added after the section's last key", "[KVAT]\r\nA=1\r\n\r\n[Next]\r\nB=2\r\n",
       "[KVAT]\r\nA=1\r\nPort=\\\\.\\COM7\r\n\r\n[Next]\r\nB=2\r\n"},
      {"missing key in a section that ends the file", "[KVAT]", "[KVAT]\r\nPort=\\\\.\\COM7\r\n"},
      {"commented key left alone", "[KVAT]\n;Port=old\n", "[KVAT]\nPort=\\\\.\\COM7\n;Port=old\n"},
      {"only the first of two sections", "[KVAT]\nPort=1\n[KVAT]\nPort=2\n",
       "[KVAT]\nPort=\\\\.\\COM7\n[KVAT]\nPort=2\n"},
      {"same key of another section untouched", "[Other]\nPort=1\n[KVAT]\nA=1\n",
       "[Other]\nPort=1\n[KVAT]\nA=1\nPort=\\\\.\\COM7\n"},
      {"utf-8 mark kept", "\xEF\xBB\xBF[KVAT]\r\nPort=1\r\n",
       "\xEF\xBB\xBF[KVAT]\r\nPort=\\\\.\\COM7\r\n"},
      {"a CR ending the last line stays in it", "[Other]\nA=x\r",
       "[Other]\nA=x\r\r\n[KVAT]\nPort=\\\\.\\COM7\n"},
  };
  for (const WriteCase& c : cases) {
    TempDir dir;
    const fs::path path = dir.path() / "KVAT.ini";
    if (c.before) dir.write("KVAT.ini", *c.before);
    IniFile ini(path);
    ini.WriteString(kIniSection, kIniPortKey, "\\\\.\\COM7");
    // WriteString by itself already reaches the disk, as the link test below relies on; this call
    // must leave the bytes as they are.
    ini.UpdateFile();
    EXPECT_EQ(dir.read("KVAT.ini"), c.after) << c.name;
    EXPECT_EQ(ini.ReadString(kIniSection, kIniPortKey, kNoPortRecorded), "\\\\.\\COM7") << c.name;
    // The temporary file was renamed into place: nothing else is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << c.name;
  }
}

// "KVAT.ini" may be a link to a kept "KVAT.ini" elsewhere.
TEST(IniFileWrite, KeepsOwnerAndPermissionsAndWritesThroughALink) {
  TempDir dir;
  fs::create_directory(dir.path() / "kept");
  const fs::path real = dir.write("kept/KVAT.ini", "[KVAT]\nPort=1\n");
  // Mode 0640, with neither group write nor access for others, so that a replacement file made
  // with usual default permissions would be noticed.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, dir.path() / "KVAT.ini");
  // Only root may give a file away; another user's file keeps its owner too.
  constexpr uid_t kOtherUser = 4321;
  constexpr gid_t kOtherGroup = 4322;
  // Giving a file to another user needs root, so the owner is checked just in that case; the link,
  // content and permission checks run for other users too.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(real.c_str(), kOtherUser, kOtherGroup), 0);
  }

  IniFile(dir.path() / "KVAT.ini").WriteString("KVAT", "Port", "COM2");

  // Renaming a new file onto the link's own path would replace the link and leave the kept file
  // old, so the writer has to work at the link's target.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "KVAT.ini"));
  EXPECT_EQ(dir.read("kept/KVAT.ini"), "[KVAT]\nPort=COM2\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // std::filesystem does not report owner or group, hence the system call.
  struct stat after {};
  ASSERT_EQ(::stat(real.c_str(), &after), 0);
  if (root) {
    EXPECT_EQ(after.st_uid, kOtherUser);
    EXPECT_EQ(after.st_gid, kOtherGroup);
  }
}

// A link that leads, directly or through other links, to a file of another
// name (a shell's settings, say) is never written through, nor is one that
// leads nowhere by another name.
TEST(IniFileWrite, NeverWritesThroughALinkToAnotherName) {
  TempDir dir;
  fs::create_directory(dir.path() / "kept");
  dir.write("bashrc", "alias ls='ls -F'\n");
  // Relative targets are resolved from the directory of the link, so "bashrc" is the file beside
  // it. What counts is the name at the end of the chain, compared without regard to case. The two
  // allowed targets are not created beforehand: a link to nothing is acceptable when the name
  // fits.
  const struct {
    const char* name;
    fs::path target;
    bool written;
  } cases[] = {
      {"another name", "bashrc", false},
      {"another name, absolute", dir.path() / "bashrc", false},
      {"through a second link", "hop", false},
      {"to nothing, by another name", "kept/profile", false},
      {"a kept KVAT.ini", "kept/KVAT.ini", true},
      {"a kept kvat.ini", "kept/kvat.ini", true},
  };
  // Makes the chain KVAT.ini -> hop -> bashrc, which a check of just the first link would judge by
  // the name "hop".
  fs::create_symlink("bashrc", dir.path() / "hop");
  for (const auto& c : cases) {
    const fs::path ini = dir.path() / "KVAT.ini";
    fs::create_symlink(c.target, ini);
    EXPECT_EQ(links_elsewhere(ini), !c.written) << c.name;
    bool threw = false;
    try {
      IniFile(ini).WriteString("KVAT", "Port", "COM2");
    } catch (const PlatformError& e) {
      threw = true;
      // The message gives the path the caller used, not the place the link leads to.
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini.string()) << c.name;
    }
    EXPECT_EQ(threw, !c.written) << c.name;
    // Checked after each case, allowed ones included, because the directory is shared by the whole
    // table.
    EXPECT_EQ(dir.read("bashrc"), "alias ls='ls -F'\n") << c.name;
    EXPECT_FALSE(fs::exists(dir.path() / "kept" / "profile")) << c.name;
    // Removes the link, not its target, and frees the name for the next case.
    fs::remove(ini);
  }
}

TEST(IniFileWrite, FailureNamesTheFullPath) {
  // Each of these fails for root too.
  TempDir dir;
  dir.write("plain-file", "x");
  fs::create_directory(dir.path() / "is-a-directory");
  // A plain open of a FIFO for writing waits for a reader, and none comes here, so a writer that
  // did not refuse it would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0666), 0);
  // Root may write it, but a file without a write bit is meant to stay as it is.
  const fs::path read_only = dir.write("read-only.ini", "[KVAT]\nPort=1\n");
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read);
  const fs::path paths[] = {
      dir.path() / "missing-dir" / "KVAT.ini",
      dir.path() / "plain-file" / "KVAT.ini",
      dir.path() / "is-a-directory",
      dir.path() / "fifo",
      read_only,
  };
  // ADD_FAILURE does not leave the loop, so one path that is wrongly accepted does not hide the
  // results of the others.
  for (const fs::path& path : paths) {
    IniFile ini(path);
    try {
      ini.WriteString("KVAT", "Port", "\\\\.\\COM3");
      ADD_FAILURE() << "no error for " << path;
    } catch (const PlatformError& error) {
      EXPECT_STREQ(error.what(), ("Unable to write to " + path.string()).c_str());
    }
  }
  // What the system said stays with the failure, for the command line to tell.
  try {
    IniFile(paths[0]).WriteString("KVAT", "Port", "COM3");
    ADD_FAILURE() << "no error for " << paths[0];
  } catch (const FileWriteError& error) {
    // The first path lies in a directory that does not exist, so the system's error is known
    // exactly. The same failure is caught as a PlatformError in the loop above; its reason is read
    // through FileWriteError.
    EXPECT_EQ(error.reason(), std::errc::no_such_file_or_directory);
  }
  // Nothing is left behind or changed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
  EXPECT_TRUE(fs::is_empty(dir.path() / "is-a-directory"));
  EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo"));
  EXPECT_EQ(dir.read("read-only.ini"), "[KVAT]\nPort=1\n");
}

TEST(IniFileWrite, RefusesTextThatWouldBreakTheFormat) {
  TempDir dir;
  IniFile ini(dir.path() / "KVAT.ini");
  // Written as given, the line break would end the value and make "[Evil]" a section header of its
  // own. Likewise "]" would close the section name early, and "Po=rt" would read back as key "Po".
  // These are caller errors, so they throw std::invalid_argument and not the error for a failed
  // write.
  EXPECT_THROW(ini.WriteString("KVAT", "Port", "COM3\r\n[Evil]"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("KV]AT", "Port", "1"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("KVAT", "Po=rt", "1"), std::invalid_argument);
  // The text is checked before the disk is touched, so a refused write does not even leave an
  // empty file.
  EXPECT_FALSE(fs::exists(dir.path() / "KVAT.ini"));
}

}  // namespace
}  // namespace kolva
