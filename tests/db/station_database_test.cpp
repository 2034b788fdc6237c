// The station's log sent to a real PostgreSQL server of the test's own: the
// built kolva-cli runs as a process (as a station PC runs it) against
// simulated cables, and the test looks at the logs and at the table. Every
// unit must be in the table exactly once, whatever happened to the server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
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
#include "unit_database.h"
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
    args.insert(args.begin(), program_);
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

  // The table as a station makes it, from a log without rows.
  void make_table() {
    dir_.write("empty.csv", StationLog::header() + "\n");
    const Ran made =
        cli({"station", "--log", "empty.csv", "--database", cluster_->conninfo(), "--send-only"});
    ASSERT_EQ(made.code, kDone) << made.err;
  }

  std::vector<std::string> send_only(const std::string& log) {
    return {"station", "--log", log, "--database", cluster_->conninfo(), "--send-only"};
  }

  std::unique_ptr<PostgresCluster> cluster_;
  TempDir dir_;
  int runs_ = 0;
  std::string program_ = KOLVA_CLI_PATH;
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

// A socket where libpq looks for a server in `dir` (port 5432), listening
// and never answering by itself; -1 when it cannot be made.
int listening_socket(const std::filesystem::path& dir) {
  const std::string path = (dir / ".s.PGSQL.5432").string();
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), address.sun_path);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0) {
    ::close(listener);
    return -1;
  }
  return listener;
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
  EXPECT_NE(without.out.find("Station: 1 unit: 1 passed"), std::string::npos) << without.out;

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
  program_ = KOLVA_CLI_HOOKED_PATH;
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

// The tests' hook is in their own build of the program only: the shipped
// one reads no such variable.
TEST_F(StationDatabaseTest, TheShippedProgramHasNoTestHook) {
  dir_.write("log.csv", waiting_log(3));
  const Ran r =
      cli(send_only("log.csv"), PostgresCluster::kPassword, {{"KOLVA_TEST_END_AFTER_COMMIT", "1"}});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_EQ(rows_in_table(), 3);
}

// What the progress beside the log says is checked against the database:
// after the table was emptied (or a backup restored), every row goes again.
TEST_F(StationDatabaseTest, RowsTheDatabaseNoLongerHoldsGoAgain) {
  dir_.write("log.csv", waiting_log(11));
  ASSERT_EQ(cli(send_only("log.csv")).code, kDone);
  ASSERT_EQ(rows_in_table(), 11);
  cluster_->query("TRUNCATE station_units");
  const Ran r = cli(send_only("log.csv"));
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_NE(r.err.find("holds fewer rows than recorded beside the log (11 were recorded"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("11 rows of the log are in the database"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(11 sent in this run), and none waits"), std::string::npos) << r.out;
  EXPECT_EQ(unit_ids_in_table(), as_set(unit_ids_in(dir_.read("log.csv"))));
}

// The start proves that an insert works: what only an insert finds is
// refused before any cable, with the server's reason.
TEST_F(StationDatabaseTest, ATableOrServerThatRefusesEveryInsertIsRefusedAtTheStart) {
  sim::Simulator cable(a_unit());
  cluster_->query("CREATE ROLE clerk LOGIN PASSWORD 'clerk-secret'");
  const std::string ours = cluster_->conninfo();
  const std::string as_clerk = ours.substr(0, ours.find(" user=")) + " user=clerk";
  struct Case {
    const char* what;
    std::string setup;
    std::string database;
    std::string password;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"another column that must be given",
       "ALTER TABLE station_units ADD COLUMN line_no integer NOT NULL", ours,
       PostgresCluster::kPassword, "\"line_no\""},
      {"no unique key on unit_id",
       "ALTER TABLE station_units DROP CONSTRAINT station_units_pkey; "
       "ALTER TABLE station_units ADD COLUMN n serial PRIMARY KEY",
       ours, PostgresCluster::kPassword, "ON CONFLICT"},
      {"only the schema's table missing",
       "DROP TABLE station_units_schema; GRANT INSERT, SELECT ON station_units TO clerk; "
       "REVOKE CREATE ON SCHEMA public FROM PUBLIC",
       as_clerk, "clerk-secret", "the table station_units_schema is missing"},
      {"a server that only reads",
       "GRANT ALL ON station_units, station_units_schema TO clerk; "
       "ALTER ROLE clerk SET default_transaction_read_only = on",
       as_clerk, "clerk-secret", "read-only transaction"},
      {"no right to read unit_id",
       "ALTER ROLE clerk RESET ALL; GRANT INSERT, SELECT (station) ON station_units TO clerk; "
       "GRANT SELECT ON station_units_schema TO clerk",
       as_clerk, "clerk-secret", "permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cluster_->query("DROP TABLE IF EXISTS station_units, station_units_schema");
    make_table();
    cluster_->query(c.setup);
    std::vector<std::string> args = station_args({&cable}, "log.csv");
    args[std::find(args.begin(), args.end(), "--database") - args.begin() + 1] = c.database;
    const Ran r = cli(args, c.password);
    EXPECT_EQ(r.code, kBadInput) << r.err;
    EXPECT_NE(r.err.find("refuses the station's rows"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(".\n") && std::count(r.err.begin(), r.err.end(), '\n') == 1)
        << r.err;
  }
  EXPECT_TRUE(cable.received().empty());
  // A start that passes leaves no trial row behind.
  cluster_->query("DROP TABLE IF EXISTS station_units, station_units_schema");
  make_table();
  EXPECT_EQ(rows_in_table(), 0);
}

// Rows the database refuses for what they hold are set aside, named and
// recorded beside the log, and every row after them goes; once the cause is
// gone, --send-only sends them. A port's name that is not UTF-8 goes to the
// database escaped (\xHH, a backslash doubled) and to the log as it was.
TEST_F(StationDatabaseTest, RefusedRowsAreSetAsideAndTheRowsAfterThemGo) {
  std::string log = waiting_log(10);
  const std::string odd_port = "/dev/line-\xff\\9";
  log.replace(log.find("/dev/ttyUSB0"), std::string("/dev/ttyUSB0").size(), odd_port);
  dir_.write("log.csv", log);
  const std::vector<std::string> ids = unit_ids_in(log);
  make_table();
  // Rows 1, 5 and 9 are on /dev/ttyUSB1.
  cluster_->query(
      "ALTER TABLE station_units ADD CONSTRAINT no_usb1 CHECK (port <> '/dev/ttyUSB1')");
  const Ran refused = cli(send_only("log.csv"));
  EXPECT_EQ(refused.code, kBadInput) << refused.err;
  EXPECT_NE(refused.out.find("7 rows of the log are in the database"), std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("log.csv.refused, and"), std::string::npos) << refused.out;
  for (const int i : {1, 5, 9}) {
    EXPECT_NE(refused.err.find("unit " + ids[i] + " of "), std::string::npos) << refused.err;
    EXPECT_NE(dir_.read("log.csv.refused").find(ids[i] + " "), std::string::npos);
  }
  EXPECT_NE(refused.err.find("no_usb1"), std::string::npos) << refused.err;
  EXPECT_EQ(rows_in_table(), 7);
  EXPECT_EQ(cluster_->query("SELECT port FROM station_units WHERE unit_id = '" + ids[0] + "'"),
            (std::vector<std::vector<std::string>>{{"/dev/line-\\xFF\\\\9"}}));
  EXPECT_EQ(dir_.read("log.csv"), log);

  cluster_->query("ALTER TABLE station_units DROP CONSTRAINT no_usb1");
  const Ran sent = cli(send_only("log.csv"));
  EXPECT_EQ(sent.code, kDone) << sent.err;
  EXPECT_NE(sent.out.find("10 rows of the log are in the database"), std::string::npos) << sent.out;
  EXPECT_EQ(unit_ids_in_table(), as_set(ids));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "log.csv.refused"));
}

// What can be known before the start is refused there, before any cable.
TEST_F(StationDatabaseTest, AnEmptyDatabaseOrAStationNameTheDatabaseCannotTakeIsRefused) {
  sim::Simulator cable(a_unit());
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"an unset variable", {"--database", ""}, "--database takes a connection string"},
      {"a name that is not UTF-8", {"--station", "line\xff"}, "UTF-8"},
      {"a C1 control", {"--station", "line\xc2\x9b"}, "control characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"station", "--settings", "golden.json", "--log",
                                     "log.csv", "--port",     cable.port()};
    if (c.extra.front() != "--database")
      args.insert(args.end(), {"--database", cluster_->conninfo()});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Ran r = cli(args);
    EXPECT_EQ(r.code, kBadInput) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_TRUE(cable.received().empty());
  EXPECT_EQ(rows_in_table(), 0);
}

// With several hosts, the one the rows went to is named: here the first is
// a loopback port that refuses (bound, not listening), and libpq goes on to
// the next.
TEST_F(StationDatabaseTest, TheSummaryNamesTheHostTheRowsWentTo) {
  dir_.write("log.csv", waiting_log(1));
  const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(refusing, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string socket = cluster_->socket_dir().string();
  const std::string conninfo = "host=127.0.0.1," + socket +
                               " port=" + std::to_string(ntohs(address.sin_port)) +
                               ",5432 dbname=postgres user=kolva";
  const Ran r = cli({"station", "--log", "log.csv", "--database", conninfo, "--send-only"});
  ::close(refusing);
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_NE(r.out.find("in the database postgres at " + socket + ":5432"), std::string::npos)
      << r.out;
}

// A table locked far longer than a call may take: the server ends each of
// the sender's statements that waits for the lock (lock_timeout), so no
// connection it gave up keeps waiting there, and never more than one of its
// connections waits at a time.
TEST_F(StationDatabaseTest, ALockedTableNeverPilesConnectionsUp) {
  make_table();
  dir_.write("log.csv", waiting_log(3));
  PostgresCluster::Session holder(*cluster_);
  holder.run("BEGIN; LOCK TABLE station_units IN ACCESS EXCLUSIVE MODE");
  ChildProcess sender(cli_spec(send_only("log.csv"), "send"));
  std::atomic<bool> ended{false};
  std::atomic<int> most_waiting{0};
  std::thread sampler([&] {
    while (!ended) {
      const int waiting = std::stoi(cluster_->query(
          "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'kolva-cli' AND "
          "wait_event_type = 'Lock'")[0][0]);
      most_waiting = std::max(most_waiting.load(), waiting);
    }
  });
  const Ran r = outcome("send", sender.wait());
  ended = true;
  sampler.join();
  EXPECT_EQ(r.code, kRefused) << r.err;  // the rows still wait
  EXPECT_NE(r.err.find("lock"), std::string::npos) << r.err;
  EXPECT_EQ(most_waiting, 1);
  holder.run("ROLLBACK");
}

// Ctrl-C while the start waits for a database that does not answer ends the
// station at once, and no cable is opened.
TEST_F(StationDatabaseTest, CtrlCWhileTheStartWaitsEndsItBeforeAnyCable) {
  // A server that takes the connection and never answers.
  const std::filesystem::path socket_dir = dir_.path() / "silent";
  std::filesystem::create_directory(socket_dir);
  const int listener = listening_socket(socket_dir);
  ASSERT_GE(listener, 0);
  sim::Simulator cable(a_unit());
  std::vector<std::string> args = station_args({&cable}, "log.csv");
  args[std::find(args.begin(), args.end(), "--database") - args.begin() + 1] =
      "host=" + socket_dir.string() + " dbname=line connect_timeout=60";
  ChildProcess station(cli_spec(args, "station"));
  // Once taken, the start is waiting (the bound only guards a failure).
  pollfd ready{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 120'000), 1);
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  station.signal(SIGINT);
  const Ran r = outcome("station", station.wait());
  ::close(accepted);
  ::close(listener);
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_NE(r.err.find("before any cable was opened"), std::string::npos) << r.err;
  EXPECT_TRUE(cable.received().empty());
}

// A connection string that can never work is refused, not waited for.
TEST_F(StationDatabaseTest, AConnectionStringThatCanNeverWorkIsRefused) {
  dir_.write("log.csv", waiting_log(1));
  for (const std::string extra : {" port=5491x", " sslmode=bogus"}) {
    SCOPED_TRACE(extra);
    const Ran r = cli(
        {"station", "--log", "log.csv", "--database", cluster_->conninfo() + extra, "--send-only"});
    EXPECT_EQ(r.code, kBadInput) << r.err;
    EXPECT_NE(r.err.find("refuses the station's rows: invalid "), std::string::npos) << r.err;
  }
  EXPECT_EQ(rows_in_table(), 0);
}

// The station's help names the exit code of a database that refuses.
TEST_F(StationDatabaseTest, TheStationsHelpNamesTheDatabasesExitCode) {
  const Ran r = cli({"station", "--help"});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_NE(r.out.find("3 bad input (package, backup, log file) or a database that refuses"),
            std::string::npos)
      << r.out;
}

// A name server that never answers holds a connection no longer than its
// deadline (the lookup runs apart, and is left behind), and a name is
// connected to by the addresses looked up.
TEST(DatabaseHostLookup, IsBoundedByTheDeadlineAndItsAddressesAreUsed) {
  if (const auto why = PostgresCluster::missing()) GTEST_SKIP() << *why;
  struct Silent {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
  };
  const auto silent = std::make_shared<Silent>();
  const std::string conninfo_of_name = "host=db.station.test dbname=line user=kolva";
  UnitDatabaseOrWhy made = make_unit_database(conninfo_of_name, [silent](const std::string&) {
    std::unique_lock lock(silent->mutex);
    silent->released_cv.wait(lock, [&] { return silent->released; });
    return std::vector<std::string>{};
  });
  ASSERT_TRUE(made.database) << made.why_not;
  const auto asked = std::chrono::steady_clock::now();
  const DatabaseResult error =
      made.database->connect([asked] { return asked + std::chrono::milliseconds(200); });
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));  // generous
  ASSERT_TRUE(error);
  EXPECT_EQ(error->fault, DatabaseFault::kTransient);
  EXPECT_NE(error->text.find("db.station.test"), std::string::npos) << error->text;
  {
    std::lock_guard lock(silent->mutex);
    silent->released = true;
  }
  silent->released_cv.notify_all();

  // The name, looked up by the test, leads to the test's server on the
  // loopback address.
  PostgresCluster cluster(PostgresCluster::Listen::kLoopback);
  std::string conninfo = cluster.conninfo() + " password=" + PostgresCluster::kPassword;
  conninfo.replace(conninfo.find("host=127.0.0.1"), std::string("host=127.0.0.1").size(),
                   "host=db.station.test");
  std::vector<std::string> asked_for;
  made = make_unit_database(conninfo, [&asked_for](const std::string& name) {
    asked_for.push_back(name);
    return std::vector<std::string>{"127.0.0.1"};
  });
  ASSERT_TRUE(made.database) << made.why_not;
  const DatabaseResult connected = made.database->connect(
      [] { return std::chrono::steady_clock::now() + std::chrono::seconds(60); });
  EXPECT_FALSE(connected) << connected->text;
  EXPECT_EQ(asked_for, std::vector<std::string>{"db.station.test"});
  EXPECT_TRUE(made.database->name().starts_with("database postgres at db.station.test:"))
      << made.database->name();
}

}  // namespace
}  // namespace kolva::testing
