#pragma once
// Sends a station's log to the shared database, apart from the cables'
// workers: one thread reads the log's rows in order and inserts each in a
// commit of its own (a unit already there is left as it is), and records
// beside the log how far the database holds them on its disk
// (send_progress.h). A cable never waits for it: when the database is away,
// the rows wait in the log and go once it is back, in this run or the next.
// A row whose commit was done but whose answer was lost is sent again and
// ignored by the database: every unit once. The progress recorded is checked
// against the database at each connection: rows it turns out not to hold
// (a table emptied, a backup restored) go again. A row the database refuses
// for what it holds is set aside (set_aside.h) and the rows after it go on.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "set_aside.h"
#include "unit_database.h"

namespace kolva {

// How long one call to the database may take before the connection is
// given up as hung (the network went silent).
inline constexpr std::chrono::seconds kDatabaseCallTimeout{20};
// Rows sent before the sender waits for the database's disk and records its
// progress.
inline constexpr std::size_t kRowsPerDurableStep = 200;

inline constexpr std::chrono::milliseconds kMaxRetryInterval{2000};

struct SenderStatus {
  enum class State {
    kSending,  // connected; rows go out as they come
    kWaiting,  // the database is away for now (why): rows wait in the log
    kStopped,  // the database refused (why): nothing more is sent in this run
  };
  State state = State::kWaiting;
  long long in_database = 0;  // rows of the log the database holds, as recorded
  long long waiting = 0;      // rows of the log not yet there
  long long sent = 0;         // rows sent in this run
  long long set_aside = 0;    // rows of the log the database refused (set_aside.h)
  std::string why;            // kWaiting, kStopped: what the database or libpq said
  std::string database;       // "database kolva at db1:5432"
  // Something to say once, besides the state: a row set aside, fewer rows
  // in the database than recorded, progress that cannot be recorded.
  std::string notice;
  // At most kNamedSetAside of the rows set aside, the first first.
  std::vector<SetAsideRow> named_set_aside;
};

// How many of the rows set aside a status names.
inline constexpr std::size_t kNamedSetAside = 5;

struct SenderConfig {
  std::filesystem::path log;
  // How far the log is whole and on the disk: rows beyond it are not read.
  std::function<std::uintmax_t()> log_size;
  std::unique_ptr<UnitDatabase> database;
  // After a failed connection, the first try again comes after this, each
  // next one after twice as long, up to kMaxRetryInterval.
  std::chrono::milliseconds retry_interval{500};
  // Called with the new status when it changed: from the sender's thread, or
  // in start() from the caller's.
  std::function<void(const SenderStatus&)> on_change;
  // Called when commits are on the database's disk, before that is recorded:
  // a test ends the process here to show that nothing is sent twice.
  std::function<void()> after_durable_commit;
  // The rows set aside before are sent again (--send-only).
  bool retry_set_aside = false;
  // Asked while start() waits for the database: true ends the wait at once
  // (Ctrl-C before the station has begun).
  std::function<bool()> stop_start;
};

class StationSender {
 public:
  explicit StationSender(SenderConfig config);
  // Stops the sender at once (every wait is cut short).
  ~StationSender();
  StationSender(const StationSender&) = delete;
  StationSender& operator=(const StationSender&) = delete;

  // Connects and finds how far the log has gone, on the caller's thread, so
  // that a database that refuses is known before anything else starts (and
  // on_change is not called); then starts the sender's thread, unless the
  // database refused (kStopped).
  SenderStatus start();
  // The log has grown.
  void rows_added();
  // Gives the sender until `deadline` to send what waits (a connection that
  // fails then is not tried again), and returns at once.
  void finish_by(TimePoint deadline);
  // True once the sender's thread has ended (or never started).
  bool ended() const;
  // finish_by(), then waits for the thread to end.
  SenderStatus finish(TimePoint deadline);
  SenderStatus status() const;

 private:
  class Run;
  SenderConfig config_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  SenderStatus status_;
  long long added_ = 0;        // rows_added() calls not yet taken by the thread
  long long rows_in_log_ = 0;  // counted at the start, and added since
  bool finishing_ = false;
  bool ended_ = true;
  TimePoint finish_by_ = TimePoint::max();
  std::unique_ptr<Run> run_;
  std::thread thread_;
};

}  // namespace kolva
