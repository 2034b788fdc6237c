// `station`: the inputs it refuses before touching a cable, the audit log it
// keeps, what it prints and its exit codes, on two simulated cables.
#include <array>
#include <limits>
#include <set>

#include <sys/stat.h>

#include "cli_fixture.h"
#include "csv_reader.h"
#include "device_table.h"
#include "file_size_limit.h"
#include "package_maker.h"
#include "unit_id.h"

namespace kolva::testing {
namespace {

const std::string kHeader =
    "time,port,device_code,firmware_before,firmware_after,cutoff,brake,timing,direction,"
    "user-cutoff,flashed,retries,result,message,station,unit_id";
// Where a row made by a station named line-1 ends.
const std::string kIds = ",line-1,0b9a3c4e-5f60-4a71-8b92-a3b4c5d6e7f8";
const std::string kBackup =
    R"({"device_code": 72, "firmware": "1.4", "settings": {"brake": "soft", "timing": "22"}})";

// A row this station wrote for a unit that passed: its result, and a unit id at its end.
bool passed_here(const std::string& row) {
  const CsvRecord record = csv_fields(row);
  return record.fields.size() == 16 && record.fields[12] == "passed" &&
         is_unit_id(record.fields.back());
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

// The image size of the Kolva 20 (code 72), from the device table.
const int kKolva20Blocks = find_device('H')->image_blocks;

class StationCliTest : public CliTest {
 protected:
  StationCliTest() {
    dir_.write("fw.upd", package_text({.device = 'H', .version = "1.4", .blocks = kKolva20Blocks}));
    dir_.write("golden.json", kBackup);
  }

  // Two cables, each with one unit behind it.
  void start_cables(sim::Options first, sim::Options second) {
    first.version_after_upload = second.version_after_upload = sim::VersionPair{1, 4};
    cables_[0] = std::make_unique<sim::Simulator>(first);
    cables_[1] = std::make_unique<sim::Simulator>(second);
    ports_ = {{cables_[0]->port(), "cable 1"}, {cables_[1]->port(), "cable 2"}};
  }

  std::array<std::unique_ptr<sim::Simulator>, 2> cables_;
};

TEST_F(StationCliTest, TwoCablesAreProgrammedAndEachUnitLogged) {
  start_cables({}, {.version = {1, 4}});  // the second runs the version already
  const CliRun run_ = run(
      {"station", "--firmware", "fw.upd", "--settings", "golden.json", "--units", "2", "--json"});
  EXPECT_EQ(run_.code, kDone) << run_.err;

  // One JSON object a unit as it finished, then the summary.
  const std::vector<std::string> out = lines(run_.out);
  ASSERT_GE(out.size(), 3u) << run_.out;
  std::set<std::string> flashed_ports;
  for (int i = 0; i < 2; ++i) {
    const nlohmann::json unit = nlohmann::json::parse(out[static_cast<std::size_t>(i)]);
    EXPECT_EQ(unit["result"], "passed");
    EXPECT_EQ(unit["settings"]["brake"]["name"], "soft");
    if (unit["flashed"]) flashed_ports.insert(unit["port"].get<std::string>());
  }
  EXPECT_EQ(flashed_ports, std::set<std::string>{cables_[0]->port()});
  std::string rest;
  for (std::size_t i = 2; i < out.size(); ++i) rest += out[i] + "\n";
  const nlohmann::json summary = nlohmann::json::parse(rest);
  EXPECT_EQ(summary["passed"], 2);
  EXPECT_EQ(summary["exit_code"], 0);

  // The image went twice to the unit that needed it (a late answer on a busy
  // machine may have a block sent again), never to the other.
  EXPECT_EQ(without_repeats(cables_[0]->accepted_blocks()).size(),
            2u * static_cast<std::size_t>(kKolva20Blocks));
  EXPECT_TRUE(cables_[1]->accepted_blocks().empty());
  for (const auto& cable : cables_)
    EXPECT_EQ(cable->commands("W"), (std::vector<std::string>{"W2=1", "W3=2"}));

  const std::vector<std::string> log = lines(dir_.read("station-log.csv"));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], kHeader);
  for (const std::string& row : {log[1], log[2]}) {
    EXPECT_TRUE(passed_here(row)) << row;
    EXPECT_NE(row.find(",72,1."), std::string::npos) << row;
    EXPECT_NE(row.find(",soft,22,"), std::string::npos) << row;
  }
}

// Piped, standard error gets a line per event, each once: a cable's lines
// read as its unit went, pass by pass.
TEST_F(StationCliTest, PipedEachEventIsOneLine) {
  start_cables({}, {});
  const CliRun r =
      run({"station", "--firmware", "fw.upd", "--settings", "golden.json", "--units", "2"});
  EXPECT_EQ(r.code, kDone) << r.err;
  const std::string blocks = std::to_string(kKolva20Blocks);
  const std::vector<std::string> expected = {"cable found",
                                             "waiting for a unit",
                                             "identifying the unit",
                                             "flashing pass 1/2 block 0/" + blocks,
                                             "flashing pass 2/2 block 0/" + blocks,
                                             "writing the settings",
                                             "unit passed"};
  for (const auto& cable : cables_) {
    const std::string port = cable->port() + ": ";
    std::vector<std::string> said;
    for (const std::string& line : lines(r.err))
      if (line.starts_with(port)) said.push_back(line.substr(port.size()));
    EXPECT_EQ(said, expected) << r.err;
  }
}

TEST_F(StationCliTest, ARefusedUnitIsLoggedAndTheExitCodeSaysSo) {
  start_cables({}, {.device_code = 'I'});
  std::optional<int> told;  // the code the process would end with, were its output stuck
  env_.on_work_done = [&](int code) { told = code; };
  const CliRun run_ =
      run({"station", "--firmware", "fw.upd", "--units", "2", "--log", "shift.csv"});
  EXPECT_EQ(run_.code, kRefused) << run_.err;
  EXPECT_EQ(told, kRefused);
  EXPECT_TRUE(one_sentence(last_line(run_.err) + "\n")) << run_.err;
  EXPECT_NE(run_.out.find(cables_[1]->port() + ": unit refused, Zetlin Kolva 40 (code 73)"),
            std::string::npos)
      << run_.out;
  EXPECT_NE(run_.out.find("2 units: 1 passed, 0 failed, 1 refused"), std::string::npos);
  EXPECT_TRUE(cables_[1]->commands("WF").empty());
  const std::vector<std::string> log = lines(dir_.read("shift.csv"));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& row) {
                            return row.find(",73,1.3,1.3,") != std::string::npos &&
                                   row.find(",no,0,refused,\"the unit is") != std::string::npos;
                          }),
            1);
}

TEST_F(StationCliTest, InputsItRefusesBeforeAnyCableIsTouched) {
  start_cables({}, {});
  dir_.write("other.csv", "when,what\n");
  dir_.write("card.json", R"({"device_code": 70, "settings": {"brake": "soft"}})");
  dir_.write("damaged.upd", "title\r\nDevice=72\r\nVersion=1.4\r\n\r\n[Hex]\r\nnot hex\r\n");
  // A device the table does not know: its image size is unknown, so no image fits.
  dir_.write("unknown.upd", package_text({.device = 99, .blocks = kKolva20Blocks}));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{}, kBadInput, "needs something to program"},
      {{"--firmware", "fw.upd", "--log", "other.csv"}, kBadInput, "is not a station log"},
      {{"--firmware", "fw.upd", "--settings", "card.json"}, kBadInput, "was made from"},
      {{"--firmware", "fw.upd", "--device", "I"}, kBadInput, "is made for device code 72"},
      {{"--firmware", "damaged.upd"}, kBadInput, "is refused"},
      {{"--firmware", "unknown.upd"}, kBadInput, "does not know how many blocks device code 99"},
      {{"--settings", "golden.json", "--port", "/dev/kolva-no-such-port"},
       kNoDevice,
       "There is no serial port /dev/kolva-no-such-port"},
      {{"--settings", "golden.json", "--station", ""}, kBadInput, "--station takes a name"},
      {{"--settings", "golden.json", "--station", "line\n2"}, kBadInput, "without control"},
      {{"--settings", "golden.json", "--database", "dbname=line nokey=secret-1"},
       kBadInput,
       "libpq connection string"},
      {{"--send-only"}, kBadInput, "give it with --database"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"station"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = run(args);
    SCOPED_TRACE(args.back());
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret-1"), std::string::npos) << r.err;  // a password never shows
  }
  EXPECT_EQ(dir_.read("other.csv"), "when,what\n");
  for (const auto& cable : cables_) EXPECT_TRUE(cable->received().empty());
}

// --units takes decimal digits for a count from 1 to the largest int; every
// other text is refused in one sentence before anything is opened.
TEST_F(StationCliTest, UnitsIsAWholeNumberFromOne) {
  start_cables({}, {});
  const std::string says = "--units takes a whole number of units from 1 to " +
                           std::to_string(std::numeric_limits<int>::max()) + ", not \"";
  for (const std::string units : {"0", "-1", "-0", "ten", "", " 5", "2.5", "1e3", "0x10",
                                  "2147483648", "99999999999999999999999"}) {
    SCOPED_TRACE(units);
    const CliRun r = run({"station", "--settings", "golden.json", "--units", units});
    EXPECT_EQ(r.code, kBadInput) << r.err;
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
    EXPECT_EQ(r.err, says + units + "\".\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "station-log.csv"));
  for (const auto& cable : cables_) EXPECT_TRUE(cable->received().empty());
}

TEST_F(StationCliTest, ARowCutOffByACrashIsRemovedBeforeTheNextIsAppended) {
  start_cables({.version = {1, 4}}, {});
  const std::string whole =
      "2026-01-01T00:00:00Z,/dev/ttyUSB0,72,1.4,1.4,,soft,22,,,no,0,passed," + kIds + "\n";
  dir_.write("station-log.csv", kHeader + "\n" + whole + "2026-01-01T00:01:00Z,/dev/tty");
  const CliRun r =
      run({"station", "--settings", "golden.json", "--port", cables_[0]->port(), "--units", "1"});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_NE(r.err.find("was cut off"), std::string::npos) << r.err;
  const std::vector<std::string> log = lines(dir_.read("station-log.csv"));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1] + "\n", whole);
  EXPECT_NE(log[2].find("," + cables_[0]->port() + ",72,1.4,1.4,"), std::string::npos) << log[2];
  EXPECT_TRUE(cables_[1]->received().empty());  // only the port given is used
}

// A last row without its line end is removed only when it is provably part of
// a row; a whole row, and the header above all, is kept and gets its line end.
TEST_F(StationCliTest, AnUnendedLogIsMendedWithoutLosingAWholeRow) {
  start_cables({.version = {1, 4}}, {});
  const std::string whole =
      "2026-01-01T00:00:00Z,/dev/ttyUSB0,72,1.4,1.4,,soft,22,,,no,0,passed," + kIds + "\n";
  const std::string failed =
      "2026-01-01T00:02:00Z,/dev/ttyUSB1,72,1.3,,,,,,,yes,3,failed,\"the unit "
      "\"\"went\"\",\naway\"" +
      kIds + "\n";
  struct Case {
    const char* what;
    std::string log;   // as a crash left it
    std::string kept;  // what stands before the new row afterwards
    std::string says;
  };
  const std::vector<Case> cases = {
      {"the header alone, without its line end", kHeader, kHeader + "\n", "lacked its line end"},
      {"a passed unit's row without its line end",
       kHeader + "\n" + whole.substr(0, whole.size() - 1), kHeader + "\n" + whole,
       "lacked its line end"},
      {"a row with a quoted line end, without its own",
       kHeader + "\n" + failed.substr(0, failed.size() - 1), kHeader + "\n" + failed,
       "lacked its line end"},
      {"part of a time stamp", kHeader + "\n" + whole + "2026-01-01T00:01:00Z,/dev/tty",
       kHeader + "\n" + whole, "was cut off"},
      {"part of a row, cut right after a line end in its quoted message",
       kHeader + "\n" + whole + failed.substr(0, failed.find("away")), kHeader + "\n" + whole,
       "was cut off"},
      {"a row cut in its unit id", kHeader + "\n" + whole + failed.substr(0, failed.size() - 5),
       kHeader + "\n" + whole, "was cut off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("station-log.csv", c.log);
    const CliRun r =
        run({"station", "--settings", "golden.json", "--port", cables_[0]->port(), "--units", "1"});
    EXPECT_EQ(r.code, kDone) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    const std::string log = dir_.read("station-log.csv");
    ASSERT_TRUE(log.starts_with(c.kept)) << log;
    const std::vector<std::string> added = lines(log.substr(c.kept.size()));
    ASSERT_EQ(added.size(), 1u) << log;
    EXPECT_TRUE(added[0].find("," + cables_[0]->port() + ",72,1.4,1.4,") != std::string::npos &&
                passed_here(added[0]))
        << log;
  }
}

TEST_F(StationCliTest, ALogThatCannotBeMadeIsNamedWithTheSystemsReason) {
  start_cables({}, {});
  dir_.write("locked.csv", kHeader + "\n");
  ::chmod((dir_.path() / "locked.csv").c_str(), 0444);
  struct Case {
    std::string log;
    std::uintmax_t size_limit;  // the largest file this process may write
    std::string says;
  };
  constexpr std::uintmax_t kNoLimit = RLIM_INFINITY;
  const std::vector<Case> cases = {
      {"no-such-folder/log.csv", kNoLimit, "(No such file or directory)"},
      {"locked.csv", kNoLimit, "which is read-only"},
      {"new.csv", 0, "(File too large)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    std::optional<FileSizeLimit> limit;
    if (c.size_limit != kNoLimit) limit.emplace(c.size_limit);
    const CliRun r = run({"station", "--settings", "golden.json", "--units", "1", "--log", c.log});
    limit.reset();
    EXPECT_EQ(r.code, kBadInput) << r.err;
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir_.read("locked.csv"), kHeader + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "new.csv"));
  for (const auto& cable : cables_) EXPECT_TRUE(cable->received().empty());
}

// The disk fills while a row goes out: the part it took is taken off again,
// and the station stops saying so, with the system's reason.
TEST_F(StationCliTest, AFullDiskLeavesNoPartOfARowInTheLog) {
  start_cables({.version = {1, 4}}, {});
  const std::string before =
      kHeader + "\n2026-01-01T00:00:00Z,/dev/ttyUSB0,72,1.4,1.4,,soft,22,,,no,0,passed," + kIds +
      "\n";
  dir_.write("station-log.csv", before);
  CliRun r;
  {
    const FileSizeLimit full(before.size() + 10);  // room for part of a time stamp
    r = run({"station", "--settings", "golden.json", "--port", cables_[0]->port(), "--units", "1"});
  }
  EXPECT_EQ(r.code, kBadInput) << r.err;
  EXPECT_NE(last_line(r.err).find("Cannot append to the station log"), std::string::npos) << r.err;
  EXPECT_NE(last_line(r.err).find("(No space left on device)"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.read("station-log.csv"), before);
}

}  // namespace
}  // namespace kolva::testing
