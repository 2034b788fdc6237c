// The station's audit log on the disk: how opening it mends an end left by a
// crash (and only what is provably part of a row), that it is held for one
// station, and that a row the disk takes only part of leaves nothing behind.
#include "station_log.h"

#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "temp_dir.h"

namespace kolva {
namespace {

using testing::FileSizeLimit;
using testing::TempDir;

const std::string kHeader = StationLog::header();
const std::string kPassed =
    "2026-01-01T00:00:00Z,/dev/ttyUSB0,72,1.4,1.4,,soft,22,,,no,0,passed,\n";
// A message with a comma, quotes and a line end, as a port name could bring.
const std::string kFailed =
    "2026-01-01T00:02:00Z,\"/dev/odd,\"\"name\"\"\",72,1.3,,,,,,,yes,3,failed,\"cut\nshort\"\n";

std::string without_last(const std::string& text, std::size_t count = 1) {
  return text.substr(0, text.size() - count);
}

UnitRecord a_unit() {
  UnitRecord r;
  r.port = "/dev/ttyUSB1";
  r.device_code = 72;
  r.result = UnitResult::kPassed;
  return r;
}

TEST(StationLogOpen, MendsAnUnendedLastRowOnlyWhereItIsProvablyCut) {
  struct Case {
    const char* what;
    std::string before;
    StationLogOpen result;
    LogRepair repair;
    std::string after;
  };
  const std::string rows = kHeader + "\n" + kPassed;
  const std::vector<Case> cases = {
      {"a missing file gets the header", "", StationLogOpen::kOpened, LogRepair::kNone,
       kHeader + "\n"},
      {"whole rows", rows + kFailed, StationLogOpen::kOpened, LogRepair::kNone, rows + kFailed},
      {"whole rows with CR LF", kHeader + "\r\n" + without_last(kPassed) + "\r\n",
       StationLogOpen::kOpened, LogRepair::kNone,
       kHeader + "\r\n" + without_last(kPassed) + "\r\n"},
      {"the header without its line end", kHeader, StationLogOpen::kOpened,
       LogRepair::kCompletedLineEnd, kHeader + "\n"},
      {"the header and a CR", kHeader + "\r", StationLogOpen::kOpened, LogRepair::kCompletedLineEnd,
       kHeader + "\r\n"},
      {"a whole row without its line end", without_last(rows), StationLogOpen::kOpened,
       LogRepair::kCompletedLineEnd, rows},
      {"a whole quoted row without its line end", rows + without_last(kFailed),
       StationLogOpen::kOpened, LogRepair::kCompletedLineEnd, rows + kFailed},
      {"a row cut in its time stamp", rows + kPassed.substr(0, 10), StationLogOpen::kOpened,
       LogRepair::kRemovedCutRow, rows},
      {"a row cut in a quoted port name", rows + kFailed.substr(0, 30), StationLogOpen::kOpened,
       LogRepair::kRemovedCutRow, rows},
      {"a row cut at the line end inside its message",
       rows + kFailed.substr(0, kFailed.find("short")), StationLogOpen::kOpened,
       LogRepair::kRemovedCutRow, rows},
      {"a row cut before its closing quote", rows + without_last(kFailed, 2),
       StationLogOpen::kOpened, LogRepair::kRemovedCutRow, rows},
      // A quote left open further up makes the rows below it look like one
      // open field: whole rows, never taken for a cut-off one.
      {"a quote left open above whole rows",
       kHeader + "\n2026-01-01T00:00:00Z,\"/dev/x,72\n" + kPassed + without_last(kPassed),
       StationLogOpen::kDamagedEnd, LogRepair::kNone,
       kHeader + "\n2026-01-01T00:00:00Z,\"/dev/x,72\n" + kPassed + without_last(kPassed)},
      {"more fields than a row has", rows + "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o",
       StationLogOpen::kDamagedEnd, LogRepair::kNone, rows + "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o"},
      {"text after a closing quote", rows + "\"a\"b,", StationLogOpen::kDamagedEnd,
       LogRepair::kNone, rows + "\"a\"b,"},
      {"another header", "when,what", StationLogOpen::kOtherHeader, LogRepair::kNone, "when,what"},
      {"part of another header", "time,port", StationLogOpen::kOtherHeader, LogRepair::kNone,
       "time,port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.before.empty()) dir.write("log.csv", c.before);
    StationLog log;
    EXPECT_EQ(log.open(dir.path() / "log.csv"), c.result);
    EXPECT_EQ(log.repair(), c.repair);
    EXPECT_EQ(dir.read("log.csv"), c.after);
  }
}

TEST(StationLogOpen, AnEmptyFileGetsTheHeader) {
  TempDir dir;
  dir.write("log.csv", "");
  StationLog log;
  ASSERT_EQ(log.open(dir.path() / "log.csv"), StationLogOpen::kOpened);
  EXPECT_EQ(dir.read("log.csv"), kHeader + "\n");
}

TEST(StationLogOpen, IsHeldForOneStation) {
  TempDir dir;
  StationLog first;
  ASSERT_EQ(first.open(dir.path() / "log.csv"), StationLogOpen::kOpened);
  StationLog second;
  EXPECT_EQ(second.open(dir.path() / "log.csv"), StationLogOpen::kInUse);
  EXPECT_EQ(first.append(a_unit()), std::nullopt);
}

TEST(StationLogOpen, SaysWhyTheFileCannotBeMade) {
  TempDir dir;
  StationLog log;
  EXPECT_EQ(log.open(dir.path() / "no-folder" / "log.csv"), StationLogOpen::kCannotWrite);
  EXPECT_EQ(log.error(), std::errc::no_such_file_or_directory);
}

TEST(StationLogAppend, ARowTheDiskTakesOnlyPartOfIsCutOffAgain) {
  TempDir dir;
  StationLog log;
  ASSERT_EQ(log.open(dir.path() / "log.csv"), StationLogOpen::kOpened);
  ASSERT_EQ(log.append(a_unit()), std::nullopt);
  const std::string before = dir.read("log.csv");
  std::optional<std::string> error;
  {
    const FileSizeLimit full(before.size() + 10);
    error = log.append(a_unit());
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "No space left on device");
  EXPECT_EQ(dir.read("log.csv"), before);
  // With room again, the next row goes in whole, right after the last.
  ASSERT_EQ(log.append(a_unit()), std::nullopt);
  EXPECT_EQ(dir.read("log.csv"), before + StationLog::row(a_unit()) + "\n");
}

}  // namespace
}  // namespace kolva
