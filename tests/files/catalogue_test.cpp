/*
 * Builds small package files in a temporary directory, catalogues them for one device code and
 * compares the entries, the skipped files and the directory flag with what is expected. A file
 * lands in one of three places: listed with its version, skipped with a reason, or left out
 * silently when it is for another device or has another extension. The comparison and print
 * functions at the top let GoogleTest compare whole lists and show them readably when they differ.
 */
#include "catalogue.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace kolva {

// Declared in kolva, not in the unnamed namespace, so that argument-dependent lookup finds it from
// std::vector's own comparison; the same holds for the other three functions.
bool operator==(const CatalogueEntry& a, const CatalogueEntry& b) {
  return a.version == b.version && a.file == b.file;
}
bool operator==(const SkippedPackage& a, const SkippedPackage& b) {
  return a.file == b.file && a.reason == b.reason;
}
void PrintTo(const CatalogueEntry& e, std::ostream* os) {
  *os << e.version << " <- " << e.file;
}
void PrintTo(const SkippedPackage& s, std::ostream* os) {
  *os << s.file << ": " << s.reason;
}

namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Entries = std::vector<CatalogueEntry>;
using Skipped = std::vector<SkippedPackage>;

// A package of exactly six lines.
std::string package(const std::string& device_line, const std::string& version_line) {
  // Title, device, version, notes, [Hex] and one data line make six, the fewest a package may
  // have; a file with five is skipped as too short.
  return "title\n" + device_line + "\n" + version_line + "\nnotes\n[Hex]\nA0A1A2A3A4A5A6A7\n";
}

TEST(Catalogue, EmptyOrMissingDirectory) {
  TempDir dir;
  const Catalogue empty = build_catalogue(dir.path(), 72);
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_TRUE(empty.skipped.empty());
  EXPECT_FALSE(empty.dir_unreadable);
  const Catalogue missing = build_catalogue(dir.path() / "missing", 72);
  EXPECT_TRUE(missing.entries.empty());
  // Both cases list nothing, so this flag is what tells a missing directory from an empty one.
  EXPECT_TRUE(missing.dir_unreadable);
}

TEST(Catalogue, ListsFittingPackagesInNameOrderAndSkipsBadOnes) {
  TempDir dir;
  dir.write("B.UPD", package("Device=72", "Version=2.0"));
  dir.write("A.upd", package("Device 72", "Version=1.0"));
  dir.write("a.upd", package("Device=72", "Version=1.1"));  // same name in other case: after A
  dir.write("c.upd", package("Device= 72", "Version=3.0 beta"));
  dir.write("bad.upd", package("Device=H", "Version=9.9"));
  dir.write("short.upd", "title\nDevice=72\nVersion=5.0\nnotes\n[Hex]\n");  // 5 lines
  dir.write("other.upd", package("Device=73", "Version=4.0"));
  dir.write("novalue.upd", package("Device=72", "Version"));
  dir.write("d.upd.bak", package("Device=72", "Version=6.0"));
  dir.write("e.txt", package("Device=72", "Version=7.0"));
  // A directory with the package extension is not passed over: it is reported as a file that
  // cannot be opened.
  fs::create_directory(dir.path() / "z.upd");

  const Catalogue catalogue = build_catalogue(dir.path(), 72);
  // Names sort without regard to case, and case settles ties: plain byte order would put B.UPD
  // before a.upd. "3.0 beta" is cut to "3.0", and a version line without a value still gives an
  // entry, with an empty version.
  EXPECT_EQ(catalogue.entries, (Entries{{"1.0", "A.upd"},
                                        {"1.1", "a.upd"},
                                        {"2.0", "B.UPD"},
                                        {"3.0", "c.upd"},
                                        {"", "novalue.upd"}}));
  EXPECT_EQ(catalogue.skipped, (Skipped{{"bad.upd", "'H' is not a valid integer value"},
                                        {"short.upd", "fewer than 6 lines"},
                                        {"z.upd", "Cannot open file z.upd"}}));
  // The window names each file it could not take, a line each, as its list
  // would (by its name, not its path); too short files are no packages and go
  // unsaid.
  EXPECT_EQ(skipped_report(catalogue),
            "bad.upd: 'H' is not a valid integer value\nCannot open file z.upd");
}

TEST(Catalogue, SameVersionTwiceLeadsToEachFile) {
  TempDir dir;
  dir.write("one.upd", package("Device=72", "Version=1.3"));
  dir.write("two.upd", package("Device=72", "Version=1.3"));
  // A version is no unique key: equal versions stay separate entries, in file name order.
  EXPECT_EQ(build_catalogue(dir.path(), 72).entries,
            (Entries{{"1.3", "one.upd"}, {"1.3", "two.upd"}}));
}

TEST(Catalogue, EachBuildIsForItsDeviceAlone) {
  TempDir dir;
  dir.write("h1.upd", package("Device=72", "Version=1.0"));
  dir.write("i1.upd", package("Device=73", "Version=2.0"));
  dir.write("h2.upd", package("Device=72", "Version=1.1"));
  dir.write("none.upd", package("Device=0", "Version=0.1"));

  EXPECT_EQ(build_catalogue(dir.path(), 72).entries,
            (Entries{{"1.0", "h1.upd"}, {"1.1", "h2.upd"}}));
  EXPECT_EQ(build_catalogue(dir.path(), 73).entries, (Entries{{"2.0", "i1.upd"}}));
  // Code 0 is matched like the others and does not stand for every device.
  EXPECT_EQ(build_catalogue(dir.path(), 0).entries, (Entries{{"0.1", "none.upd"}}));
  EXPECT_TRUE(build_catalogue(dir.path(), 74).entries.empty());
}

}  // namespace
}  // namespace kolva
