// The station's log sent to a real PostgreSQL server of the test's own: the
// built kolva-cli runs as a process (as a station PC runs it) against
// simulated cables, and the test looks at the logs and at the table. Every
// unit must be in the table exactly once, whatever happened to the server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "csv_reader.h"
#include "postgres_cluster.h"
#include "scratch_state_home.h"
#include "simulator.h"
#include "station_log.h"
#include "station_sender.h"
#include "temp_dir.h"
#include "unit_id.h"

namespace kolva::testing {
namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kBadInput = 3;
constexpr int kStoppedByTerm = 128 + SIGTERM;
constexpr int kEndedAfterCommit = 99;  // the test hook's exit code

const std::string kGolden =
    R"({"device_code": 72, "firmware": "1.4", "settings": {"brake": "soft", "timing": "22"}})";

struct Ran {
  int code = 0;
  std::string out;
  std::string err;
};

// The unit ids of a log's rows, in order.
std::vector<std::string> unit_ids_in(const std::string& log) {
  std::vector<std::string> ids;
  CsvReader reader;
  bool header = true;
  for (char c : log) {
    if (!reader.take(c)) continue;
    if (!std::exchange(header, false)) ids.push_back(reader.record().fields.back());
  }
  return ids;
}

// A log of `rows` units that wait to be sent.
std::string waiting_log(int rows) {
  std::string log = StationLog::header() + "\n";
  for (int i = 0; i < rows; ++i) {
    UnitRecord r;
    r.time = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + i));
    r.port = "/dev/ttyUSB" + std::to_string(i % 4);
    r.device_code = 72;
    r.firmware_before = FirmwareVersion{1, 3};
    r.firmware_after = FirmwareVersion{1, 4};
    r.flashed = true;
    r.retries = i % 3;
    r.result = i % 5 == 0 ? UnitResult::kFailed : UnitResult::kPassed;
    if (r.result == UnitResult::kFailed) r.message = "the unit went away, \"mid-block\"";
    r.station = "line-9";
    r.unit_id = new_unit_id();
    log += StationLog::row(r) + "\n";
  }
  return log;
}

class StationDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = PostgresCluster::missing()) GTEST_SKIP() << *why;
    cluster_ = std::make_unique<PostgresCluster>();
    dir_.write("golden.json", kGolden);
  }

  ChildProcess::Spec cli_spec(std::vector<std::string> args, const std::string& name,
                              const std::string& password = PostgresCluster::kPassword,
                              std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), KOLVA_CLI_PATH);
    for (const auto& [key, value] : cluster_->client_env(password)) env.emplace(key, value);
    return {.argv = args,
            .dir = dir_.path(),
            .env = env,
            .out = dir_.path() / (name + ".out"),
            .err = dir_.path() / (name + ".err")};
  }

  Ran outcome(const std::string& name, int code) {
    return {code, dir_.read(name + ".out"), dir_.read(name + ".err")};
  }

  Ran cli(const std::vector<std::string>& args,
          const std::string& password = PostgresCluster::kPassword,
          std::map<std::string, std::string> env = {}) {
    const std::string name = "run" + std::to_string(++runs_);
    return outcome(name, run_program(cli_spec(args, name, password, std::move(env))));
  }

  // A station with one cable per simulator, sending to the test's database.
  std::vector<std::string> station_args(const std::vector<sim::Simulator*>& cables,
                                        const std::string& log) {
    std::vector<std::string> args = {"station", "--settings", "golden.json",       "--log",
                                     log,       "--database", cluster_->conninfo()};
    for (sim::Simulator* cable : cables) args.insert(args.end(), {"--port", cable->port()});
    return args;
  }

  std::set<std::string> unit_ids_in_table() {
    std::set<std::string> ids;
    for (const auto& row : cluster_->query("SELECT unit_id FROM station_units")) ids.insert(row[0]);
    return ids;
  }

  long long rows_in_table() {
    if (cluster_->query("SELECT to_regclass('station_units') IS NULL")[0][0] == "t") return 0;
    return std::stoll(cluster_->query("SELECT count(*) FROM station_units")[0][0]);
  }

  static std::set<std::string> as_set(const std::vector<std::string>& ids) {
    return {ids.begin(), ids.end()};
  }

  std::unique_ptr<PostgresCluster> cluster_;
  TempDir dir_;
  int runs_ = 0;
};

// Polls `condition` until it holds; false after a generous bound (the
// server's queries are cheap, but each makes a connection).
bool eventually(const std::function<bool()>& condition) {
  constexpr auto kBound = std::chrono::seconds(120);
  constexpr auto kInterval = std::chrono::milliseconds(20);
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(kInterval);
  }
  return true;
}

sim::Options a_unit() {
  sim::Options o;
  o.version = {1, 4};
  return o;
}

TEST_F(StationDatabaseTest, TwoStationsWithTwoCablesEachRecordEveryUnitOnce) {
  sim::Simulator a1(a_unit()), a2(a_unit()), b1(a_unit()), b2(a_unit());
  // The second station names the database by a URI with the password in it:
  // the password must show nowhere.
  std::vector<std::string> second = station_args({&b1, &b2}, "b.csv");
  second[std::find(second.begin(), second.end(), "--database") - second.begin() + 1] =
      std::string("postgresql://") + PostgresCluster::kUser + ":" + PostgresCluster::kPassword +
      "@/" + PostgresCluster::kDatabase + "?host=" + cluster_->socket_dir().string();
  std::vector<std::string> first = station_args({&a1, &a2}, "a.csv");
  first.insert(first.end(), {"--units", "2", "--station", "line-1"});
  second.insert(second.end(), {"--units", "2", "--station", "line-2"});

  ChildProcess station_a(cli_spec(first, "a"));
  ChildProcess station_b(cli_spec(second, "b", "not-the-password: the URI has it"));
  const Ran ran_a = outcome("a", station_a.wait());
  const Ran ran_b = outcome("b", station_b.wait());
  ASSERT_EQ(ran_a.code, kDone) << ran_a.err;
  ASSERT_EQ(ran_b.code, kDone) << ran_b.err;

  const std::vector<std::string> ids_a = unit_ids_in(dir_.read("a.csv"));
  const std::vector<std::string> ids_b = unit_ids_in(dir_.read("b.csv"));
  ASSERT_EQ(ids_a.size(), 2u);
  ASSERT_EQ(ids_b.size(), 2u);
  std::set<std::string> all = as_set(ids_a);
  all.insert(ids_b.begin(), ids_b.end());
  EXPECT_EQ(rows_in_table(), 4);
  EXPECT_EQ(unit_ids_in_table(), all);
  EXPECT_EQ(cluster_->query("SELECT station, count(*) FROM station_units GROUP BY station "
                            "ORDER BY station"),
            (std::vector<std::vector<std::string>>{{"line-1", "2"}, {"line-2", "2"}}));
  for (const Ran& r : {ran_a, ran_b}) {
    EXPECT_NE(r.out.find("Database: 2 rows of the log are in the database postgres at "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("none waits"), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find(PostgresCluster::kPassword), std::string::npos)
        << r.out << r.err;
  }
  EXPECT_EQ(dir_.read("b.csv").find(PostgresCluster::kPassword), std::string::npos);
}

// The server crashes (-m immediate) while a backlog goes out: commits that
// had not reached its disk are lost with it, and the sender, which records
// only what is on the disk, sends them again once it is back.
TEST_F(StationDatabaseTest, AServerStoppedWhileRowsGoOutGetsEveryUnitOnceWhenBack) {
  constexpr int kWaiting = 8000;  // far more than go out before the stop
  dir_.write("log.csv", waiting_log(kWaiting));
  sim::Simulator cable(a_unit());
  ChildProcess station(cli_spec(station_args({&cable}, "log.csv"), "station"));
  ASSERT_TRUE(eventually([&] { return rows_in_table() > 0; }));
  cluster_->stop("immediate");
  cluster_->start();
  // The backlog and the unit on the cable.
  ASSERT_TRUE(eventually([&] { return rows_in_table() == kWaiting + 1; }))
      << rows_in_table() << " rows; the station says: " << dir_.read("station.err")
      << dir_.read("log.csv.sent");
  station.signal(SIGTERM);
  const Ran ran = outcome("station", station.wait());
  EXPECT_EQ(ran.code, kStoppedByTerm) << ran.err;
  EXPECT_NE(ran.err.find("; trying again"), std::string::npos) << ran.err;
  const std::vector<std::string> ids = unit_ids_in(dir_.read("log.csv"));
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kWaiting + 1));
  EXPECT_EQ(unit_ids_in_table(), as_set(ids));
}

TEST_F(StationDatabaseTest, RowsOfARunWithoutTheServerGoWithTheNextRun) {
  sim::Simulator cable(a_unit());
  cluster_->stop();
  std::vector<std::string> args = station_args({&cable}, "log.csv");
  args.insert(args.end(), {"--units", "1"});
  const Ran without = cli(args);
  EXPECT_EQ(without.code, kDone) << without.err;  // an outage never changes it
  EXPECT_NE(without.out.find("1 row still waits"), std::string::npos) << without.out;

  cluster_->start();
  const Ran with = cli(args);
  EXPECT_EQ(with.code, kDone) << with.err;
  EXPECT_NE(with.out.find("2 rows of the log are in the database"), std::string::npos) << with.out;
  const std::vector<std::string> ids = unit_ids_in(dir_.read("log.csv"));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(unit_ids_in_table(), as_set(ids));
  EXPECT_EQ(rows_in_table(), 2);
}

// Every run ends right after its first rows were committed to the server's
// disk and before that was recorded: they go again each time, and the
// database ignores them.
TEST_F(StationDatabaseTest, RowsCommittedButNotRecordedAsSentAreNotCountedTwice) {
  constexpr int kWaiting = 500;  // more than one durable step
  dir_.write("log.csv", waiting_log(kWaiting));
  const std::vector<std::string> send = {
      "station", "--log", "log.csv", "--database", cluster_->conninfo(), "--send-only"};
  const std::map<std::string, std::string> end_after_commit = {
      {"KOLVA_TEST_END_AFTER_COMMIT", "1"}};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(cli(send, PostgresCluster::kPassword, end_after_commit).code, kEndedAfterCommit);
    EXPECT_EQ(rows_in_table(), static_cast<long long>(kRowsPerDurableStep));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "log.csv.sent"));
  }
  const Ran last = cli(send);
  EXPECT_EQ(last.code, kDone) << last.err;
  EXPECT_NE(last.out.find("500 rows of the log are in the database"), std::string::npos)
      << last.out;
  EXPECT_EQ(rows_in_table(), kWaiting);
  EXPECT_EQ(unit_ids_in_table(), as_set(unit_ids_in(dir_.read("log.csv"))));
  // Nothing waits now: a further run sends nothing.
  const Ran again = cli(send);
  EXPECT_EQ(again.code, kDone) << again.err;
  EXPECT_NE(again.out.find("(0 sent in this run), and none waits"), std::string::npos) << again.out;
}

TEST_F(StationDatabaseTest, ADatabaseThatRefusesIsToldAtStartBeforeAnyCableIsTouched) {
  sim::Simulator cable(a_unit());
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string database;
    std::string password;
    std::string says;
  };
  const std::string ours = cluster_->conninfo();
  const std::string as_clerk = ours.substr(0, ours.find(" user=")) + " user=clerk";
  const auto sql = [&](const std::string& text) { return [&, text] { cluster_->query(text); }; };
  const auto none = [] {};
  const std::vector<Case> cases = {
      {"a wrong password", none, ours, "not-the-password", "password authentication failed"},
      {"no such database", none,
       ours.substr(0, ours.find(" dbname=")) + " dbname=nosuch user=kolva",
       PostgresCluster::kPassword, "\"nosuch\" does not exist"},
      {"no connection string", none, "dbname=x nokey=1", PostgresCluster::kPassword,
       "libpq connection string"},
      {"a table of another shape",
       sql("CREATE TABLE station_units (unit_id uuid PRIMARY KEY, station text, time text)"), ours,
       PostgresCluster::kPassword,
       "the table station_units has another shape: its column time is text"},
      {"no right to make the table",
       sql("DROP TABLE station_units; CREATE ROLE clerk LOGIN PASSWORD 'clerk-secret'"), as_clerk,
       "clerk-secret", "the table station_units is missing and you may not make it"},
      {"no right to insert into it",
       [&] {
         // The table made as it should be, by a station with every right.
         dir_.write("empty.csv", StationLog::header() + "\n");
         ASSERT_EQ(cli({"station", "--log", "empty.csv", "--database", ours, "--send-only"}).code,
                   kDone);
         cluster_->query("GRANT SELECT ON station_units, station_units_schema TO clerk");
       },
       as_clerk, "clerk-secret", "you may not insert into the table station_units"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    std::vector<std::string> args = station_args({&cable}, "log.csv");
    args[std::find(args.begin(), args.end(), "--database") - args.begin() + 1] = c.database;
    const Ran r = cli(args, c.password);
    EXPECT_EQ(r.code, kBadInput) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(".\n") && std::count(r.err.begin(), r.err.end(), '\n') == 1)
        << r.err;
    EXPECT_EQ((r.out + r.err).find(c.password), std::string::npos) << r.err;
  }
  EXPECT_TRUE(cable.received().empty());
}

TEST_F(StationDatabaseTest, AnOldLogIsUpgradedWithEveryRowKeptAndSent) {
  const std::string old_header = StationLog::header_without_ids();
  const std::vector<std::string> old_rows = {
      "2026-01-01T00:00:00Z,/dev/ttyUSB0,72,1.4,1.4,lipo,soft,22,forward,9.6,no,0,passed,",
      "2026-01-01T00:02:00Z,\"/dev/odd,\"\"name\"\"\",72,1.3,,,,,,,yes,3,failed,\"cut\nshort\"",
      "2026-01-01T00:03:00Z,/dev/ttyUSB1,73,1.3,1.3,,,,,,no,0,refused,\"the unit is another\""};
  std::string old_log = old_header + "\n";
  for (const std::string& row : old_rows) old_log += row + "\n";
  dir_.write("log.csv", old_log);
  sim::Simulator cable(a_unit());
  std::vector<std::string> args = station_args({&cable}, "log.csv");
  args.insert(args.end(), {"--units", "1", "--station", "line-4"});
  const Ran r = cli(args);
  ASSERT_EQ(r.code, kDone) << r.err;
  EXPECT_NE(r.err.find("its 3 rows were kept"), std::string::npos) << r.err;

  const std::string log = dir_.read("log.csv");
  ASSERT_TRUE(log.starts_with(StationLog::header() + "\n")) << log;
  std::size_t at = StationLog::header().size() + 1;
  for (const std::string& row : old_rows) {
    SCOPED_TRACE(row);
    ASSERT_EQ(log.compare(at, row.size() + 8, row + ",line-4,"), 0) << log;
    at = log.find('\n', at + row.size()) + 1;
  }
  const std::vector<std::string> ids = unit_ids_in(log);
  ASSERT_EQ(ids.size(), 4u);
  for (const std::string& id : ids) EXPECT_TRUE(is_unit_id(id)) << id;
  EXPECT_EQ(unit_ids_in_table(), as_set(ids));
  EXPECT_EQ(cluster_->query("SELECT port, message, retries, flashed FROM station_units "
                            "WHERE result = 'failed'"),
            (std::vector<std::vector<std::string>>{{"/dev/odd,\"name\"", "cut\nshort", "3", "t"}}));
}

}  // namespace
}  // namespace kolva::testing
