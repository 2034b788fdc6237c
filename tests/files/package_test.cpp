/*
 * Tests how a package file is cut into lines, how the device and version are picked out of its
 * header, how text converts to integers, how hex lines become blocks, and how a refusal is worded.
 * Wherever a file is needed, the text is written into a scratch directory and read back through
 * the real readers. The image tests build their input with data_line and data_lines and compare
 * the result with expected_block, which computes the same bytes without going through text.
 * error_of turns a thrown error into a value, so that one table can hold accepted and refused
 * inputs side by side.
 */
#include "package.h"
#include "package_verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "package_maker.h"
#include "platform_error.h"
#include "temp_dir.h"

namespace kolva {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The text of the error `f` throws, or nullopt when it throws none.
template <typename F>
std::optional<std::string> error_of(F f) {
  // Only PlatformError is turned into text; an exception of another type leaves this function and
  // fails the test.
  try {
    f();
  } catch (const PlatformError& error) {
    return error.what();
  }
  // Not an empty string, so that "threw nothing" stays distinct from an error whose text is empty.
  return std::nullopt;
}

// The text is quoted exactly as given, blanks included; for empty input the message starts with
// two quotes side by side.
std::string not_an_integer(const std::string& text) {
  return "'" + text + "' is not a valid integer value";
}

// The whole-file reader and the catalogue's header reader count alike, a
// CR LF split where the header reader's pieces of the file meet included.
TEST(PackageLines, CountsLinesAsTheStringListDoes) {
  // Ends its lines with CR LF, LF and a lone CR by turns, and the sixth with nothing at all.
  const std::string six = "0\r\nDevice=72\r\nVersion=1.3\n3\r4\r\n5";
  // A line end at the very end opens no further line, but one straight after another adds an empty
  // line: "a\n" is one line, "a\n\n" two. In "a\r\r\nb" the first CR stands alone and the second
  // belongs to the LF, which gives three. A NUL ends the whole text, not just its line, so nothing
  // after "b" or "4" counts in those two cases.
  const struct {
    // A std::string with an explicit length where the text holds a NUL; built from a plain literal
    // it would stop there and the case would test nothing.
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"", {}},
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},
      {six, {"0", "Device=72", "Version=1.3", "3", "4", "5"}},
      {six + "\r\n6\n7", {"0", "Device=72", "Version=1.3", "3", "4", "5", "6", "7"}},
      {std::string("0\n1\n2\n3\n4\0\n5\n", 13), {"0", "1", "2", "3", "4"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir.write("p.upd", c.bytes);
    EXPECT_EQ(load_package_lines(file), c.lines) << c.bytes;
    const PackageHeader header = read_package_header(file);
    // The header reader stops counting at kMinPackageLines, so a longer file is expected to give
    // that number and a shorter one its true count.
    EXPECT_EQ(header.lines, std::min(c.lines.size(), kMinPackageLines)) << c.bytes;
  }
  // Slides the first line end across offset 4096: with 4095 characters the CR is byte 4095 and the
  // LF byte 4096. Were the two halves counted as two line ends, an empty line would slip in and
  // push "1 72" out of the device line's place.
  for (std::size_t length = 4090; length < 4100; ++length) {
    TempDir dir;
    const fs::path file =
        dir.write("p.upd", std::string(length, 'x') + "\r\n1 72\r\n2 1.3\r\n3\r\n4\r\n5\r\n");
    const PackageHeader header = read_package_header(file);
    EXPECT_EQ(header.lines, kMinPackageLines) << length;
    EXPECT_EQ(header.device_line, "1 72") << length;
    EXPECT_EQ(header.version_line, "2 1.3") << length;
    EXPECT_EQ(load_package_lines(file).size(), 6u) << length;
  }
}

TEST(PackageLines, UnreadableFileNamesIt) {
  TempDir dir;
  // POSIX systems can open a directory for reading and fail only at the read itself, so this takes
  // another way to the error than a missing file does.
  fs::create_directory(dir.path() / "dir.upd");
  for (const fs::path& path : {dir.path() / "missing.upd", dir.path() / "dir.upd"}) {
    EXPECT_EQ(error_of([&] { load_package_lines(path); }), "Cannot open file " + path.string());
  }
}

TEST(HeaderValue, DeviceLineForms) {
  // The first '=' or blank after the name is the separator, blanks after it are skipped, and the
  // value runs to the next blank. So "Device= 72" gives "72", while in "Device = 72" the blank
  // separates and the value is "=". A line without a name or without a separator has an empty
  // value.
  const struct {
    const char* line;
    const char* value;
    std::optional<int> code;  // nullopt: the value is not a number
  } cases[] = {
      {"Device=72", "72", 72},
      {"Device= 72", "72", 72},
      {"Device 72", "72", 72},
      {"Device=72 and more words", "72", 72},
      {"Device = 72", "=", std::nullopt},
      {"Device =72", "=72", std::nullopt},
      {"Device==72", "=72", std::nullopt},
      {"=72", "", std::nullopt},
      {"72", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string value = header_value(c.line);
    EXPECT_EQ(value, c.value) << c.line;
    if (c.code) {
      EXPECT_EQ(StrToInt(value), *c.code) << c.line;
    } else {
      EXPECT_EQ(error_of([&] { StrToInt(value); }), not_an_integer(c.value)) << c.line;
    }
  }
}

TEST(HeaderValue, VersionLineForms) {
  // The two readers cut one line differently. For "Version = 1.3" header_value stops at a blank
  // and lists "=", while version_parts takes everything from the first separator up to the first
  // dot, "= 1", as the major part. Only the first dot divides: "1.3.2" leaves "3.2" as the minor
  // part, which then fails to convert.
  const struct {
    const char* line;
    const char* listed;
    const char* major;
    const char* minor;
    std::optional<std::string> error;  // of converting major, then minor
  } cases[] = {
      {"Version=1.3", "1.3", "1", "3", std::nullopt},
      {"Version=1.3 beta", "1.3", "1", "3", std::nullopt},
      {"Version= 1.3", "1.3", " 1", "3", std::nullopt},
      {"Version=1", "1", "1", "", not_an_integer("")},
      {"Version=1.3.2", "1.3.2", "1", "3.2", not_an_integer("3.2")},
      {"Version=1.3a", "1.3a", "1", "3a", not_an_integer("3a")},
      {"Version = 1.3", "=", "= 1", "3", not_an_integer("= 1")},
      {"Version", "", "", "", not_an_integer("")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(header_value(c.line), c.listed) << c.line;
    const VersionParts parts = version_parts(c.line);
    EXPECT_EQ(parts.major, c.major) << c.line;
    EXPECT_EQ(parts.minor, c.minor) << c.line;
    // The major part goes first, so its error hides the minor's; the minor's error is seen only
    // where the major converts, as in "Version=1.3a".
    const auto convert_both = [&] {
      StrToInt(parts.major);
      StrToInt(parts.minor);
    };
    EXPECT_EQ(error_of(convert_both), c.error) << c.line;
  }
  // version_parts keeps the blank in " 1", and the number still comes out because StrToInt accepts
  // leading blanks.
  EXPECT_EQ(StrToInt(version_parts("Version= 1.3").major), 1);
}

TEST(StrToIntTest, AcceptedFormsAndRange) {
  // Leading spaces pass, but a trailing space or a tab does not. The sign comes before the hex
  // prefix: "-$10" is -16 and "$-1" is refused. Hex keeps to the range of int as well, so
  // "$80000000" is an error and does not wrap round to a negative number.
  const struct {
    const char* text;
    // The lowest int is written as -2147483647 - 1 because 2147483648 alone does not fit an int,
    // and negating it would give a wider type.
    std::optional<int> value;
  } cases[] = {
      {"12", 12},
      {" 12", 12},
      {"007", 7},
      {"-5", -5},
      {"+7", 7},
      {"$1F", 31},
      {"0x1f", 31},
      {"0X1F", 31},
      {"x10", 16},
      {"X10", 16},
      {"-$10", -16},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$7FFFFFFF", 2147483647},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"1a", std::nullopt},
      {"12 ", std::nullopt},
      {"\t12", std::nullopt},
      {"- 5", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$-1", std::nullopt},
      {"1.5", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$80000000", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.value) {
      EXPECT_EQ(StrToInt(c.text), *c.value) << c.text;
    } else {
      EXPECT_EQ(error_of([&] { StrToInt(c.text); }), not_an_integer(c.text)) << c.text;
    }
  }
}

// Data line `i` of a test image: bytes 8i to 8i+7, counting modulo 256.
std::string data_line(int i) {
  std::string line;
  for (int k = 0; k < 8; ++k) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", (8 * i + k) & 0xFF);
    line += pair;
  }
  return line;
}

// With the default line end each line takes 17 characters, which the tests rely on: substr(17)
// drops the first line, and a length of 18 * 17 - 1 drops only the last line end.
std::string data_lines(int count, const std::string& eol = "\n") {
  std::string text;
  for (int i = 0; i < count; ++i) text += data_line(i) + eol;
  return text;
}

// Nine data lines of 8 bytes fill one block, so block 1 starts with byte 72, the 48 hex that
// data_line(9) starts with. As the count runs on from block to block, blocks in the wrong order
// would not compare equal.
Block expected_block(int index) {
  Block block;
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    block[i] = static_cast<std::uint8_t>((index * kBlockSize + i) & 0xFF);
  }
  return block;
}

// Five header lines, the marker being line 5 counted from 1; data start on line 6.
const std::string kHeader = "title\nDevice=72\nVersion=1.3\nnotes\n[Hex]\n";

ImageCheck image_of(const std::string& text) {
  TempDir dir;
  return read_image(dir.write("p.upd", text));
}

TEST(ReadImage, WorkedExampleSendsItsOneWholeBlock) {
  const ImageCheck check = image_of(testing::kWorkedExample);
  ASSERT_TRUE(check.ok()) << "line " << check.line;
  EXPECT_EQ(check.blocks, std::vector<Block>{testing::worked_example_block()});
}

TEST(ReadImage, AcceptedImages) {
  // The longest data line a line buffer of 100 characters reads whole.
  const std::string longest_line = data_line(0) + std::string(82, 'F');  // 98 characters
  const struct {
    const char* name;
    std::string text;
    int blocks;
  } cases[] = {
      {"two blocks", kHeader + data_lines(18), 2},
      {"CR LF", "title\r\nDevice=72\r\nVersion=1.3\r\n[Hex]\r\n" + data_lines(18, "\r\n"), 2},
      {"no final line end", kHeader + data_lines(18).substr(0, 18 * 17 - 1), 2},
      {"98 characters read whole", kHeader + longest_line + "\n" + data_lines(9).substr(17), 1},
      {"98 characters before CR LF", kHeader + longest_line + "\r\n" + data_lines(9).substr(17), 1},
      {"characters after the 16th ignored",
       kHeader + data_line(0) + " ; start\n" + data_lines(9).substr(17), 1},
      {"blank lines after the last block", kHeader + data_lines(9) + "\n \t\n\r\n\n", 1},
      {"17 lines: the last 8 not sent", kHeader + data_lines(17), 1},
      {"incomplete block before blank lines", kHeader + data_lines(12) + "\n\n", 1},
      {"any text after the last block", kHeader + data_lines(9) + "junk\n\n1\n", 1},
      {"header lines before the marker not looked at", "junk\n\n" + kHeader + data_lines(9), 1},
  };
  for (const auto& c : cases) {
    const ImageCheck check = image_of(c.text);
    ASSERT_TRUE(check.ok()) << c.name << " line " << check.line;
    // Has to end the test on a mismatch, since the loop below indexes as many blocks as the table
    // promises.
    ASSERT_EQ(check.blocks.size(), static_cast<std::size_t>(c.blocks)) << c.name;
    for (int b = 0; b < c.blocks; ++b) EXPECT_EQ(check.blocks[b], expected_block(b)) << c.name;
  }
}

TEST(ReadImage, LowerCaseGivesTheSameBytes) {
  // Only the data are lowered; the marker has to match in case, as the "[HEX]" case among the
  // refused images shows.
  std::string lower = data_lines(9);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(image_of(kHeader + lower).blocks, image_of(kHeader + data_lines(9)).blocks);
}

TEST(ReadImage, RefusedImages) {
  const std::string no_marker_header = "title\nDevice=72\nVersion=1.3\nnotes\n";
  // The line number counts from 1 over the whole file: five header lines and nine data lines put a
  // blank line between blocks at 15. The "0011" line is the 18th data line, at 5 + 18 = 23, and is
  // refused because it completes a second block; as part of a remainder it would be ignored. Fewer
  // than nine data lines count as having no marker.
  const struct {
    const char* name;
    std::string text;
    ImageFault fault;
    // 0 where the fault belongs to no single line.
    std::size_t line;
  } cases[] = {
      {"no marker", no_marker_header + data_lines(9), ImageFault::kNoMarker, 0},
      {"marker with trailing space", no_marker_header + "[Hex] \n" + data_lines(9),
       ImageFault::kNoMarker, 0},
      {"marker in capitals", no_marker_header + "[HEX]\n" + data_lines(9), ImageFault::kNoMarker,
       0},
      {"marker only", kHeader, ImageFault::kNoMarker, 0},
      {"marker and blank lines", kHeader + "\n\n", ImageFault::kNoMarker, 0},
      {"marker and fewer than 9 lines", kHeader + data_lines(8), ImageFault::kNoMarker, 0},
      {"second marker is a data line", kHeader + data_lines(3) + "[Hex]\n" + data_lines(5),
       ImageFault::kDamaged, 9},
      {"blank line inside a block", kHeader + data_lines(4) + "\n" + data_lines(5),
       ImageFault::kDamaged, 10},
      {"blank line between blocks", kHeader + data_lines(9) + "\n" + data_lines(9),
       ImageFault::kDamaged, 15},
      {"bad line ending the last whole block", kHeader + data_lines(17) + "0011\n" + data_line(0),
       ImageFault::kDamaged, 23},
      {"8 digits only", kHeader + data_lines(2) + "A0A1A2A3\n" + data_lines(6),
       ImageFault::kDamaged, 8},
      {"not a hex digit", kHeader + "A0A1A2A3A4A5A6G7\n" + data_lines(8), ImageFault::kDamaged, 6},
      {"space among the digits", kHeader + "A0 A1A2A3A4A5A6A7\n" + data_lines(8),
       ImageFault::kDamaged, 6},
      // A reader with a 100-character buffer would take such a line apart.
      {"99 characters",
       kHeader + data_lines(3) + "A0A1A2A3A4A5A6A7" + std::string(83, '0') + "\n" + data_lines(5),
       ImageFault::kDamaged, 9},
      {"200 characters", kHeader + data_line(0) + std::string(184, 'F') + "\n" + data_lines(8),
       ImageFault::kDamaged, 6},
  };
  for (const auto& c : cases) {
    const ImageCheck check = image_of(c.text);
    EXPECT_EQ(check.fault, c.fault) << c.name;
    EXPECT_EQ(check.line, c.line) << c.name;
    // Holds even when whole blocks come before the bad line, as in "blank line between blocks": an
    // image is handed over entire or not at all.
    EXPECT_TRUE(check.blocks.empty()) << c.name;
  }
}

TEST(ReadImage, UnreadableFile) {
  TempDir dir;
  fs::create_directory(dir.path() / "dir.upd");
  // Unlike load_package_lines, which throws for the same two paths, read_image reports the failure
  // in its result.
  EXPECT_EQ(read_image(dir.path() / "missing.upd").fault, ImageFault::kCannotOpen);
  EXPECT_EQ(read_image(dir.path() / "dir.upd").fault, ImageFault::kCannotOpen);
}

// The window's words for a package it refuses with a message box.
TEST(RefusalMessage, Texts) {
  // One verdict serves all the steps, so fields set earlier stay filled; the messages after
  // kDamaged must not pick up its line number.
  PackageVerdict verdict;
  EXPECT_EQ(update_refusal_message(verdict, "fw.upd"), "");
  verdict.fault = PackageFault::kNoFirmware;
  EXPECT_EQ(update_refusal_message(verdict, "fw.upd"), "В файле обновления нет прошивки: fw.upd");
  verdict.fault = PackageFault::kDamaged;
  verdict.line = 15;
  EXPECT_EQ(update_refusal_message(verdict, "fw.upd"),
            "Файл обновления поврежден: fw.upd, строка 15");
  verdict.fault = PackageFault::kWrongSize;
  verdict.device_blocks = 97;
  // The noun follows the Russian plural: 1, 3 and 48 each take a form of their own, and 11 goes
  // with 48 although it ends in 1. With 97 blocks wanted, 98 also covers an image that is too
  // large.
  for (const auto& [blocks, text] :
       std::vector<std::pair<std::size_t, std::string>>{{1, "1 блок"},
                                                        {3, "3 блока"},
                                                        {11, "11 блоков"},
                                                        {48, "48 блоков"},
                                                        {98, "98 блоков"}}) {
    verdict.blocks = blocks;
    EXPECT_EQ(update_refusal_message(verdict, "fw.upd"),
              "В файле обновления " + text + " вместо 97, нужных устройству: fw.upd");
  }
  verdict.fault = PackageFault::kOtherDevice;
  EXPECT_EQ(update_refusal_message(verdict, "fw.upd"),
            "Файл обновления не подходит к устройству: fw.upd");
}

}  // namespace
}  // namespace kolva
