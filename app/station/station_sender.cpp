#include "station_sender.h"

#include <algorithm>
#include <utility>

#include "log_rows.h"
#include "send_progress.h"
#include "station_log.h"
#include "unit_id.h"

namespace kolva {

// What the sender's thread keeps to itself (start() uses it before the
// thread runs).
class StationSender::Run {
 public:
  explicit Run(StationSender& owner)
      : owner_(owner),
        config_(owner.config_),
        progress_file_(progress_file_of(config_.log)),
        rows_(config_.log),
        retry_(config_.retry_interval) {}

  // Where the database stands with this log, as last recorded. A record
  // that does not fit the log (a new log of the same name) counts for
  // nothing: every row goes again, and the database ignores those it has.
  void find_progress() {
    std::optional<SendProgress> recorded = read_progress(progress_file_);
    // Progress towards another database counts for nothing here.
    if (recorded && recorded->database != config_.database->name()) recorded.reset();
    const LogCount count =
        count_log(config_.log, config_.log_size(), recorded ? recorded->offset : 0,
                  recorded ? recorded->unit_id : std::string());
    long long in_database = 0;
    if (recorded && count.rows_to_offset) {
      confirmed_ = *recorded;
      in_database = *count.rows_to_offset;
    } else {
      confirmed_ = {config_.database->name(), count.header_end, ""};
    }
    rows_.seek(confirmed_.offset);
    std::lock_guard lock(owner_.mutex_);
    owner_.status_.in_database = in_database;
    owner_.rows_in_log_ = count.rows;
  }

  // `tell`: call on_change with the outcome.
  bool connect(bool tell = true) {
    const DatabaseResult error = config_.database->connect(call_deadline());
    {
      std::lock_guard lock(owner_.mutex_);
      owner_.status_.database = config_.database->name();
    }
    if (error) return failed(*error, tell);
    retry_ = config_.retry_interval;
    connected_ = true;
    set_state(SenderStatus::State::kSending, "", tell);
    return true;
  }

  void loop() {
    std::vector<LogRecord> batch;
    for (;;) {
      if (ending()) return;
      if (!connected_) {
        if (!wait_to_retry()) return;
        if (!connect()) {
          if (stopped() || finishing()) return;
          continue;
        }
      }
      if (!rows_.read(config_.log_size(), kRowsPerDurableStep, batch)) {
        failed({DatabaseFault::kRefused, "", "the log could not be read again"});
        return;
      }
      if (batch.empty()) {
        if (!wait_for_rows()) return;
        continue;
      }
      if (!send(batch)) {
        if (stopped()) return;
        rows_.seek(confirmed_.offset);  // what was not confirmed goes again
      }
    }
  }

 private:
  bool finishing() const {
    std::lock_guard lock(owner_.mutex_);
    return owner_.finishing_;
  }

  bool ending() const {
    std::lock_guard lock(owner_.mutex_);
    return owner_.finishing_ && std::chrono::steady_clock::now() >= owner_.finish_by_;
  }

  bool stopped() const {
    std::lock_guard lock(owner_.mutex_);
    return owner_.status_.state == SenderStatus::State::kStopped;
  }

  // A call's deadline: its own time-out, or the end of the run if sooner.
  Deadline call_deadline() const {
    const TimePoint limit = std::chrono::steady_clock::now() + kDatabaseCallTimeout;
    return [this, limit] {
      std::lock_guard lock(owner_.mutex_);
      return std::min(limit, owner_.finish_by_);
    };
  }

  void set_state(SenderStatus::State state, const std::string& why, bool tell = true) {
    {
      std::lock_guard lock(owner_.mutex_);
      owner_.status_.state = state;
      owner_.status_.why = why;
    }
    if (tell) changed();
  }

  void changed() const {
    if (config_.on_change) config_.on_change(owner_.status());
  }

  bool failed(const DatabaseError& error, bool tell = true) {
    connected_ = false;
    config_.database->disconnect();
    set_state(error.fault == DatabaseFault::kRefused ? SenderStatus::State::kStopped
                                                     : SenderStatus::State::kWaiting,
              error.text, tell);
    return false;
  }

  // Waits until `until` or until the run ends; rows added meanwhile are
  // counted and shown. False when the run ends.
  bool wait_until(TimePoint until) {
    std::unique_lock lock(owner_.mutex_);
    for (;;) {
      if (owner_.finishing_) return false;
      if (owner_.added_ > 0) {
        owner_.added_ = 0;
        lock.unlock();
        changed();
        lock.lock();
        continue;
      }
      if (std::chrono::steady_clock::now() >= until) return true;
      owner_.wake_.wait_until(lock, until);
    }
  }

  // Before a new connection: at once when the run is ending (one last try),
  // else after the retry interval, which doubles each time.
  bool wait_to_retry() {
    if (finishing()) return !ending();
    const bool waited = wait_until(std::chrono::steady_clock::now() + retry_);
    retry_ = std::min(retry_ * 2, kMaxRetryInterval);
    return waited || !ending();
  }

  // Every row of the log is sent: waits for the next. False when the run
  // ends meanwhile.
  bool wait_for_rows() {
    std::unique_lock lock(owner_.mutex_);
    owner_.wake_.wait(lock, [&] { return owner_.added_ > 0 || owner_.finishing_; });
    return std::exchange(owner_.added_, 0) > 0;
  }

  bool whole(const LogRecord& record) const {
    return record.fields.size() == StationLog::columns().count && is_unit_id(record.fields.back());
  }

  // Inserts the rows, one commit each, then waits for the database's disk
  // and records how far it holds them.
  bool send(const std::vector<LogRecord>& batch) {
    std::vector<LogRow> rows;
    for (const LogRecord& record : batch) {
      if (!whole(record))
        return failed({DatabaseFault::kRefused, "",
                       "the row of the log that ends at byte " + std::to_string(record.end) +
                           " is not a whole row of its columns"});
      rows.push_back(record.fields);
    }
    if (const UnitDatabase::Inserted inserted = config_.database->insert(rows, call_deadline());
        inserted.error)
      return failed(*inserted.error);
    if (const DatabaseResult error = config_.database->make_durable(call_deadline()))
      return failed(*error);
    if (config_.after_durable_commit) config_.after_durable_commit();
    confirmed_ = {config_.database->name(), batch.back().end, batch.back().fields.back()};
    // Should this fail, the rows only go again next time, and are ignored.
    write_progress(progress_file_, confirmed_);
    {
      std::lock_guard lock(owner_.mutex_);
      const long long count = static_cast<long long>(batch.size());
      owner_.status_.in_database += count;
      owner_.status_.sent += count;
      owner_.status_.state = SenderStatus::State::kSending;
      owner_.status_.why.clear();
    }
    changed();
    return true;
  }

  StationSender& owner_;
  SenderConfig& config_;
  const std::filesystem::path progress_file_;
  LogRows rows_;
  SendProgress confirmed_;  // the database holds every row up to here on its disk
  std::chrono::milliseconds retry_;
  bool connected_ = false;
};

StationSender::StationSender(SenderConfig config) : config_(std::move(config)) {}

StationSender::~StationSender() {
  finish(std::chrono::steady_clock::now());
}

SenderStatus StationSender::start() {
  run_ = std::make_unique<Run>(*this);
  // Connected first: the progress recorded counts only for the same database.
  run_->connect(false);
  run_->find_progress();
  if (status().state != SenderStatus::State::kStopped) {
    {
      std::lock_guard lock(mutex_);
      ended_ = false;
    }
    thread_ = std::thread([this] {
      run_->loop();
      std::lock_guard lock(mutex_);
      ended_ = true;
    });
  }
  return status();
}

void StationSender::rows_added() {
  {
    std::lock_guard lock(mutex_);
    ++added_;
    ++rows_in_log_;
  }
  wake_.notify_all();
}

void StationSender::finish_by(TimePoint deadline) {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    finish_by_ = std::min(finish_by_, deadline);
  }
  wake_.notify_all();
}

bool StationSender::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

SenderStatus StationSender::finish(TimePoint deadline) {
  finish_by(deadline);
  if (thread_.joinable()) thread_.join();
  return status();
}

SenderStatus StationSender::status() const {
  std::lock_guard lock(mutex_);
  SenderStatus status = status_;
  // A row may go out before rows_added() has counted it.
  status.waiting = std::max(0LL, rows_in_log_ - status.in_database);
  return status;
}

}  // namespace kolva
