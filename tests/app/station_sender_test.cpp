// The sender that takes a station's log to the database, against a database
// of the test's own in memory that loses what was not on its disk when it
// crashes: every unit must arrive once, whatever fails when, and the
// progress recorded beside the log must never run ahead of the database.
#include "station_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "send_progress.h"
#include "set_aside.h"
#include "station_log.h"
#include "temp_dir.h"
#include "unit_id.h"

namespace kolva {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// What the fake database is told to do; shared with the test, which keeps
// looking after the sender owns the database.
struct Server {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> on_disk;       // committed and durable
  std::set<std::string> in_memory;     // committed, not yet durable
  int inserts = 0;                     // insert calls, repeats included
  int checks = 0;                      // questions which rows it holds
  int refuse_connects = 0;             // the next connections are refused for good
  int lose_connects = 0;               // the next connections fail for now
  std::optional<int> crash_at_insert;  // this insert call (1-based) finds the server crashed
  bool hang = false;                   // inserts wait for their deadline
  std::set<std::string> refuse;        // rows refused for what they hold (a CHECK)

  std::set<std::string> all() {
    std::lock_guard lock(mutex);
    return on_disk;
  }
};

class FakeDatabase : public UnitDatabase {
 public:
  explicit FakeDatabase(Server& server, std::string name = "database line at db1:5432")
      : server_(server), name_(std::move(name)) {}

  std::string name() const override { return name_; }

  DatabaseResult connect(const Deadline&) override {
    std::lock_guard lock(server_.mutex);
    if (server_.refuse_connects > 0) {
      --server_.refuse_connects;
      return DatabaseError{DatabaseFault::kRefused, "28P01", "password authentication failed"};
    }
    if (server_.lose_connects > 0) {
      --server_.lose_connects;
      return DatabaseError{DatabaseFault::kTransient, "", "connection refused"};
    }
    return std::nullopt;
  }

  Inserted insert(const std::vector<LogRow>& rows, const Deadline& deadline) override {
    std::unique_lock lock(server_.mutex);
    if (server_.hang) return {0, {}, hang(lock, deadline)};
    Inserted inserted;
    for (const LogRow& row : rows) {
      ++server_.inserts;
      if (server_.crash_at_insert && server_.inserts == *server_.crash_at_insert) {
        server_.in_memory.clear();  // what was not on the disk is gone
        inserted.error = DatabaseError{DatabaseFault::kTransient, "57P02", "crash shutdown"};
        break;
      }
      if (server_.refuse.contains(row.back()))
        inserted.refused.emplace_back(
            inserted.answered,
            DatabaseError{DatabaseFault::kRefused, "23514", "it breaks the check \"sane\""});
      else if (!server_.on_disk.contains(row.back()))
        server_.in_memory.insert(row.back());
      ++inserted.answered;
    }
    // The last commit waits for the disk.
    if (!inserted.error) flush();
    server_.changed.notify_all();
    return inserted;
  }

  Missing missing(const std::vector<std::string>& unit_ids, const Deadline&) override {
    std::lock_guard lock(server_.mutex);
    ++server_.checks;
    Missing out;
    for (const std::string& id : unit_ids)
      if (!server_.on_disk.contains(id) && !server_.in_memory.contains(id))
        out.unit_ids.push_back(id);
    return out;
  }

  DatabaseResult make_durable(const Deadline&) override {
    std::lock_guard lock(server_.mutex);
    flush();
    server_.changed.notify_all();
    return std::nullopt;
  }

  void disconnect() override {}

 private:
  void flush() {
    server_.on_disk.insert(server_.in_memory.begin(), server_.in_memory.end());
    server_.in_memory.clear();
  }

  DatabaseResult hang(std::unique_lock<std::mutex>& lock, const Deadline& deadline) {
    while (std::chrono::steady_clock::now() < deadline()) server_.changed.wait_for(lock, 10ms);
    return DatabaseError{DatabaseFault::kTransient, "", "no answer in time"};
  }

  Server& server_;
  std::string name_;
};

// A log of `rows` units, each with an id of its own.
std::string log_of(int rows, std::vector<std::string>& ids) {
  std::string log = StationLog::header() + "\n";
  for (int i = 0; i < rows; ++i) {
    UnitRecord r;
    r.port = "/dev/ttyUSB0";
    r.result = UnitResult::kPassed;
    r.station = "line-1";
    r.unit_id = new_unit_id();
    ids.push_back(r.unit_id);
    log += StationLog::row(r) + "\n";
  }
  return log;
}

class StationSenderTest : public ::testing::Test {
 protected:
  void write_log(int rows) {
    const std::string text = log_of(rows, ids_);
    dir_.write("log.csv", text);
    log_size_ = text.size();
  }

  SenderConfig config(std::string name = "database line at db1:5432") {
    SenderConfig c;
    c.log = dir_.path() / "log.csv";
    c.log_size = [this] { return log_size_.load(); };
    c.database = std::make_unique<FakeDatabase>(server_, std::move(name));
    c.retry_interval = 1ms;
    return c;
  }

  std::set<std::string> ids() const { return {ids_.begin(), ids_.end()}; }
  std::optional<SendProgress> progress() const {
    return read_progress(dir_.path() / "log.csv.sent");
  }

  TempDir dir_;
  Server server_;
  std::atomic<std::uintmax_t> log_size_{0};
  std::vector<std::string> ids_;

  // Waits until the server's disk holds every unit of the log.
  void wait_all_on_disk() {
    std::unique_lock lock(server_.mutex);
    server_.changed.wait(lock, [&] { return server_.on_disk.size() == ids_.size(); });
  }
};

TEST_F(StationSenderTest, AfterLostConnectionsAndACrashEveryUnitIsThereOnce) {
  constexpr int kRows = static_cast<int>(kRowsPerDurableStep) * 2 + 17;
  write_log(kRows);
  server_.lose_connects = 2;  // away at the start, and once more
  // The server crashes half-way through the second step: that step's commits
  // so far are lost with it, the first step's are on its disk.
  server_.crash_at_insert = static_cast<int>(kRowsPerDurableStep) + 50;
  StationSender sender(config());
  EXPECT_EQ(sender.start().state, SenderStatus::State::kWaiting);
  wait_all_on_disk();
  const SenderStatus done = sender.finish(TimePoint::max());
  EXPECT_EQ(server_.all(), ids());
  EXPECT_EQ(done.in_database, kRows);
  EXPECT_EQ(done.waiting, 0);
  EXPECT_EQ(done.state, SenderStatus::State::kSending) << done.why;
  EXPECT_EQ(progress(), (SendProgress{"database line at db1:5432", log_size_, ids_.back()}));
  // The lost step went again, from its first row: 50 calls more.
  EXPECT_EQ(server_.inserts, kRows + 50);
}

TEST_F(StationSenderTest, ADatabaseThatRefusesAtStartStartsNothing) {
  write_log(3);
  server_.refuse_connects = 1;
  StationSender sender(config());
  const SenderStatus first = sender.start();
  EXPECT_EQ(first.state, SenderStatus::State::kStopped);
  EXPECT_EQ(first.why, "password authentication failed");
  EXPECT_EQ(first.waiting, 3);
  EXPECT_TRUE(sender.ended());
  EXPECT_EQ(server_.inserts, 0);
  EXPECT_FALSE(progress());
}

// The progress beside the log counts only for the database it names and the
// log it fits: otherwise every row goes again (and the database ignores
// those it has); when it fits, only the rows after it go.
TEST_F(StationSenderTest, RecordedProgressCountsOnlyForItsDatabaseAndLog) {
  write_log(5);
  const std::string log = dir_.read("log.csv");
  const std::uintmax_t after_two = log.find('\n', log.find(ids_[1])) + 1;  // the second row's end
  struct Case {
    const char* what;
    SendProgress recorded;
    int sent;
  };
  const std::vector<Case> cases = {
      {"this database, this log", {"database line at db1:5432", after_two, ids_[1]}, 3},
      {"another database", {"database other at db2:5432", after_two, ids_[1]}, 5},
      {"another log's row", {"database line at db1:5432", after_two, ids_[0]}, 5},
      {"not where a row ends", {"database line at db1:5432", after_two - 1, ids_[1]}, 5},
  };
  // The database holds what the progress says; else it counts for nothing
  // (below).
  server_.on_disk = {ids_[0], ids_[1]};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(write_progress(dir_.path() / "log.csv.sent", c.recorded));
    server_.inserts = 0;
    StationSender sender(config());
    const SenderStatus first = sender.start();
    EXPECT_EQ(first.in_database, 5 - c.sent);
    EXPECT_EQ(first.waiting, c.sent);
    const SenderStatus done = sender.finish(TimePoint::max());
    EXPECT_EQ(server_.inserts, c.sent);
    EXPECT_EQ(done.in_database, 5);
    EXPECT_EQ(done.waiting, 0);
  }
}

// A database that holds fewer rows than recorded beside the log (a table
// emptied, a backup restored, a replica that was behind): every row goes
// again, and that is said; one that holds them gets none again.
TEST_F(StationSenderTest, ProgressIsCheckedAgainstTheDatabaseBeforeItIsBelieved) {
  write_log(11);
  {
    StationSender sender(config());
    sender.start();
    sender.finish(TimePoint::max());
  }
  ASSERT_EQ(server_.all(), ids());
  struct Case {
    const char* what;
    std::set<std::string> held;
    int sent;
  };
  const std::vector<Case> cases = {
      {"it holds them", ids(), 0},
      {"emptied", {}, 11},
      {"behind by the last row", {ids_.begin(), ids_.end() - 1}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.on_disk = c.held;
    server_.inserts = 0;
    std::vector<SenderStatus> told;
    SenderConfig with_status = config();
    with_status.on_change = [&](const SenderStatus& s) { told.push_back(s); };
    StationSender sender(std::move(with_status));
    const SenderStatus first = sender.start();
    EXPECT_EQ(first.in_database, 11 - c.sent);
    EXPECT_EQ(first.waiting, c.sent);
    EXPECT_EQ(first.notice.find("holds fewer rows than recorded") != std::string::npos, c.sent > 0)
        << first.notice;
    const SenderStatus done = sender.finish(TimePoint::max());
    EXPECT_EQ(server_.inserts, c.sent);
    EXPECT_EQ(server_.all(), ids());
    EXPECT_EQ(done.in_database, 11);
    EXPECT_EQ(done.waiting, 0);
  }
}

// A row the database refuses for what it holds is set aside, recorded
// beside the log, and the rows after it go on; a later run leaves it aside,
// one that retries (--send-only) sends it again.
TEST_F(StationSenderTest, ARefusedRowIsSetAsideAndTheRowsAfterItGoOn) {
  write_log(6);
  server_.refuse = {ids_[1], ids_[4]};
  const auto run = [&](bool retry) {
    server_.inserts = 0;
    SenderConfig c = config();
    c.retry_set_aside = retry;
    StationSender sender(std::move(c));
    sender.start();
    return sender.finish(TimePoint::max());
  };
  const SenderStatus first = run(false);
  EXPECT_EQ(server_.all(), (std::set<std::string>{ids_[0], ids_[2], ids_[3], ids_[5]}));
  EXPECT_EQ(first.in_database, 4);
  EXPECT_EQ(first.set_aside, 2);
  EXPECT_EQ(first.waiting, 0);
  EXPECT_EQ(first.state, SenderStatus::State::kSending) << first.why;
  ASSERT_EQ(first.named_set_aside.size(), 2u);
  EXPECT_EQ(first.named_set_aside[0].unit_id, ids_[1]);
  EXPECT_EQ(first.named_set_aside[0].reason, "it breaks the check \"sane\"");
  EXPECT_EQ(progress(), (SendProgress{"database line at db1:5432", log_size_, ids_.back()}));
  const std::vector<SetAsideRow> recorded = read_set_aside(dir_.path() / "log.csv.refused");
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1].unit_id, ids_[4]);

  // Without retrying, nothing goes again and the rows stay aside.
  const SenderStatus second = run(false);
  EXPECT_EQ(server_.inserts, 0);
  EXPECT_EQ(second.set_aside, 2);
  EXPECT_EQ(second.in_database, 4);

  // Retried: one still refuses; from the first row set aside on, all go.
  server_.refuse = {ids_[4]};
  const SenderStatus third = run(true);
  EXPECT_EQ(server_.inserts, 5);
  EXPECT_EQ(third.set_aside, 1);
  EXPECT_EQ(third.in_database, 5);
  EXPECT_EQ(third.waiting, 0);
  ASSERT_EQ(read_set_aside(dir_.path() / "log.csv.refused").size(), 1u);

  server_.refuse.clear();
  const SenderStatus last = run(true);
  EXPECT_EQ(last.set_aside, 0);
  EXPECT_EQ(last.in_database, 6);
  EXPECT_EQ(server_.all(), ids());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "log.csv.refused"));
}

// Progress that cannot be recorded (a folder has the file's name) is said,
// once, and the rows still go.
TEST_F(StationSenderTest, ProgressThatCannotBeRecordedIsSaidOnce) {
  write_log(static_cast<int>(kRowsPerDurableStep) * 2 + 1);  // three steps
  std::filesystem::create_directory(dir_.path() / "log.csv.sent");
  std::mutex mutex;
  std::vector<std::string> notices;
  SenderConfig c = config();
  c.on_change = [&](const SenderStatus& s) {
    std::lock_guard lock(mutex);
    if (!s.notice.empty()) notices.push_back(s.notice);
  };
  StationSender sender(std::move(c));
  sender.start();
  const SenderStatus done = sender.finish(TimePoint::max());
  EXPECT_EQ(server_.all(), ids());
  EXPECT_EQ(done.waiting, 0);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("cannot be recorded in log.csv.sent"), std::string::npos) << notices[0];
}

// Rows appended while it runs go too; a cable never waits for it.
TEST_F(StationSenderTest, RowsAddedWhileItRunsGoAsTheyCome) {
  write_log(0);
  StationSender sender(config());
  EXPECT_EQ(sender.start().state, SenderStatus::State::kSending);
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> one;
    const std::string row = log_of(1, one).substr(StationLog::header().size() + 1);
    ids_.push_back(one.front());
    std::ofstream(dir_.path() / "log.csv", std::ios::app | std::ios::binary) << row;
    log_size_ += row.size();
    sender.rows_added();
    std::unique_lock lock(server_.mutex);
    server_.changed.wait(lock, [&] { return server_.on_disk.contains(ids_.back()); });
  }
  const SenderStatus done = sender.finish(TimePoint::max());
  EXPECT_EQ(server_.all(), ids());
  EXPECT_EQ(done.sent, 3);
  EXPECT_EQ(done.waiting, 0);
}

// A database that never answers holds up the end no longer than asked.
TEST_F(StationSenderTest, AHungDatabaseHoldsTheEndOnlyUntilItsDeadline) {
  write_log(4);
  server_.hang = true;
  StationSender sender(config());
  EXPECT_EQ(sender.start().state, SenderStatus::State::kSending);
  const auto asked = std::chrono::steady_clock::now();
  const SenderStatus done = sender.finish(asked + 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);  // generous: a busy machine
  EXPECT_EQ(done.waiting, 4);
  EXPECT_FALSE(progress());
}

// What is waited out and what stops the sending, by the SQLSTATE's class.
TEST(DatabaseFault, IsTransientOnlyForWhatPassesByItself) {
  const std::map<std::string, DatabaseFault> cases = {
      {"", DatabaseFault::kTransient},       // no server answered
      {"08006", DatabaseFault::kTransient},  // connection failure
      {"08001", DatabaseFault::kTransient}, {"57P01", DatabaseFault::kTransient},  // shutting down
      {"57P02", DatabaseFault::kTransient},                                        // crash shutdown
      {"57P03", DatabaseFault::kTransient},                                        // starting up
      {"53300", DatabaseFault::kTransient},  // too many connections
      {"53100", DatabaseFault::kTransient},  // the server's disk full
      {"40001", DatabaseFault::kTransient},  // serialisation failure
      {"40P01", DatabaseFault::kTransient},  // deadlock
      {"55P03", DatabaseFault::kTransient},  // a lock not had within lock_timeout
      {"28P01", DatabaseFault::kRefused},    // wrong password
      {"28000", DatabaseFault::kRefused},    // login refused
      {"3D000", DatabaseFault::kRefused},    // no such database
      {"42501", DatabaseFault::kRefused},    // no right
      {"42P01", DatabaseFault::kRefused},    // no such table
      {"42703", DatabaseFault::kRefused},    // no such column
      {"22007", DatabaseFault::kRefused},    // a value it cannot take
      {"57P04", DatabaseFault::kRefused},    // database dropped
  };
  for (const auto& [sqlstate, fault] : cases) EXPECT_EQ(fault_of(sqlstate), fault) << sqlstate;
}

}  // namespace
}  // namespace kolva
