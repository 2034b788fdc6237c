#include "station_sender.h"

#include <algorithm>
#include <set>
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
        set_aside_file_(set_aside_file_of(config_.log)),
        rows_(config_.log),
        retry_(config_.retry_interval) {}

  // Where the database stands with this log, as last recorded. A record
  // that does not fit the log (a new log of the same name) counts for
  // nothing: every row goes again, and the database ignores those it has.
  void find_progress() {
    std::optional<SendProgress> recorded = read_progress(progress_file_);
    // Progress towards another database counts for nothing here.
    if (recorded && recorded->database != config_.database->name()) recorded.reset();
    const std::vector<SetAsideRow> listed = read_set_aside(set_aside_file_);
    std::set<std::string> listed_ids;
    for (const SetAsideRow& row : listed) listed_ids.insert(row.unit_id);
    const LogCount count =
        count_log(config_.log, config_.log_size(), recorded ? recorded->offset : 0,
                  recorded ? recorded->unit_id : std::string(), listed_ids);
    header_end_ = count.header_end;
    long long in_database = 0;
    if (recorded && count.rows_to_offset) {
      confirmed_ = *recorded;
      in_database = *count.rows_to_offset - static_cast<long long>(count.set_aside_found.size());
      held_ = count.last_held;
      for (const SetAsideRow& row : listed)
        if (count.set_aside_found.contains(row.unit_id)) set_aside_.push_back(row);
      if (config_.retry_set_aside && count.first_set_aside) {
        // From the first row set aside on, every row goes again; those the
        // database has are ignored.
        confirmed_.offset = *count.first_set_aside;
        in_database = count.rows_before_first_set_aside;
        retrying_ = std::exchange(set_aside_, {});
      }
    } else {
      confirmed_ = {config_.database->name(), count.header_end, ""};
      // Every row goes again, and each is judged again; the list is kept
      // until then.
      retrying_ = listed;
    }
    rows_.seek(confirmed_.offset);
    progress_found_ = true;
    std::lock_guard lock(owner_.mutex_);
    owner_.status_.in_database = in_database;
    owner_.rows_in_log_ = count.rows;
    update_set_aside_status();
  }

  // At the start, connected: the progress, checked against the database.
  void find_progress_and_check() {
    find_progress();
    check_held(false);
  }

  // `tell`: call on_change with the outcome.
  bool connect(bool tell = true) {
    const DatabaseResult error = config_.database->connect(call_deadline());
    {
      std::lock_guard lock(owner_.mutex_);
      owner_.status_.database = config_.database->name();
    }
    if (error) return failed(*error, tell);
    if (progress_found_ && !check_held(tell)) return false;
    retry_ = config_.retry_interval;
    connected_ = true;
    set_state(SenderStatus::State::kSending, "", tell);
    return true;
  }

  // Whether the database holds the last rows recorded as in it: a table
  // emptied, a backup restored or a replica that was behind holds fewer.
  // When it does not, every row goes again (the database ignores those it
  // has). False when the database could not be asked.
  bool check_held(bool tell) {
    if (held_.empty()) return true;
    const UnitDatabase::Missing missing = config_.database->missing(held_, call_deadline());
    if (missing.error) return failed(*missing.error, tell);
    if (missing.unit_ids.empty()) return true;
    long long recorded = 0;
    {
      std::lock_guard lock(owner_.mutex_);
      recorded = std::exchange(owner_.status_.in_database, 0);
      owner_.status_.notice = "the database holds fewer rows than recorded beside the log (" +
                              std::to_string(recorded) + (recorded == 1 ? " was" : " were") +
                              " recorded as in it, and the unit " + missing.unit_ids.front() +
                              " is not), so every row goes again";
    }
    confirmed_ = {config_.database->name(), header_end_, ""};
    rows_.seek(confirmed_.offset);
    held_.clear();
    retrying_.insert(retrying_.end(), set_aside_.begin(), set_aside_.end());
    set_aside_.clear();
    std::lock_guard lock(owner_.mutex_);
    update_set_aside_status();
    return true;
  }

  // start() is over: its stop no longer counts.
  void started() { starting_ = false; }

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

  // A call's deadline: its own time-out, or the end of the run if sooner;
  // while the start waits, at once when it is to stop.
  Deadline call_deadline() const {
    const TimePoint limit = std::chrono::steady_clock::now() + kDatabaseCallTimeout;
    return [this, limit] {
      if (starting_ && config_.stop_start && config_.stop_start())
        return std::chrono::steady_clock::now();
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

  // Calls on_change; a notice is said once.
  void changed() const {
    SenderStatus status = owner_.status();
    {
      std::lock_guard lock(owner_.mutex_);
      owner_.status_.notice.clear();
    }
    if (config_.on_change) config_.on_change(status);
  }

  // With the owner's mutex held.
  void update_set_aside_status() {
    owner_.status_.set_aside = static_cast<long long>(set_aside_.size());
    owner_.status_.named_set_aside.assign(
        set_aside_.begin(), set_aside_.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(set_aside_.size(), kNamedSetAside)));
  }

  void add_notice(const std::string& text) {
    std::lock_guard lock(owner_.mutex_);
    std::string& notice = owner_.status_.notice;
    notice += (notice.empty() ? "" : "; ") + text;
  }

  bool failed(const DatabaseError& error, bool tell = true) {
    connected_ = false;
    config_.database->disconnect();
    // A call cut short by the run's end: that, not the database, is why.
    const bool time_up = error.fault == DatabaseFault::kTransient && ending();
    set_state(error.fault == DatabaseFault::kRefused ? SenderStatus::State::kStopped
                                                     : SenderStatus::State::kWaiting,
              time_up ? "the time for sending was up" : error.text, tell);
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
    const UnitDatabase::Inserted inserted = config_.database->insert(rows, call_deadline());
    if (inserted.error) return failed(*inserted.error);
    if (const DatabaseResult error = config_.database->make_durable(call_deadline()))
      return failed(*error);
    if (config_.after_durable_commit) config_.after_durable_commit();
    set_aside(batch, inserted.refused);
    confirmed_ = {config_.database->name(), batch.back().end, batch.back().fields.back()};
    // Should this fail, the rows only go again next time, and are ignored.
    if (const std::error_code error = write_progress(progress_file_, confirmed_))
      tell_once(progress_unwritten_, "what went to the database cannot be recorded in " +
                                         progress_file_.filename().string() + " (" +
                                         error.message() +
                                         "), so the next run sends those rows again");
    {
      std::lock_guard lock(owner_.mutex_);
      const long long count = static_cast<long long>(batch.size() - inserted.refused.size());
      owner_.status_.in_database += count;
      owner_.status_.sent += count;
      owner_.status_.state = SenderStatus::State::kSending;
      owner_.status_.why.clear();
      update_set_aside_status();
    }
    changed();
    return true;
  }

  // Takes the batch's answers into the rows set aside, and records them.
  void set_aside(const std::vector<LogRecord>& batch,
                 const std::vector<std::pair<std::size_t, DatabaseError>>& refused) {
    std::set<std::string> ids;
    for (const LogRecord& record : batch) ids.insert(record.fields.back());
    const std::size_t were = set_aside_.size() + retrying_.size();
    std::erase_if(retrying_, [&](const SetAsideRow& row) { return ids.contains(row.unit_id); });
    std::erase_if(set_aside_, [&](const SetAsideRow& row) { return ids.contains(row.unit_id); });
    std::size_t next = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (next < refused.size() && refused[next].first == i) {
        const SetAsideRow row{batch[i].fields.back(), batch[i].fields.front(),
                              refused[next++].second.text};
        set_aside_.push_back(row);
        add_notice("the database refused the unit " + row.unit_id + " of " + row.time + " (" +
                   row.reason + "): it is set aside in " + set_aside_file_.filename().string() +
                   ", and the rows after it go on");
        continue;
      }
      held_.push_back(batch[i].fields.back());
      if (held_.size() > kHeldSample) held_.erase(held_.begin());
    }
    if (refused.empty() && were == set_aside_.size() + retrying_.size()) return;
    std::vector<SetAsideRow> all = set_aside_;
    all.insert(all.end(), retrying_.begin(), retrying_.end());
    if (const std::error_code error = write_set_aside(set_aside_file_, all))
      tell_once(set_aside_unwritten_, "the rows set aside cannot be recorded in " +
                                          set_aside_file_.filename().string() + " (" +
                                          error.message() + ")");
  }

  void tell_once(bool& told, const std::string& text) {
    if (std::exchange(told, true)) return;
    add_notice(text);
  }

  StationSender& owner_;
  SenderConfig& config_;
  const std::filesystem::path progress_file_;
  const std::filesystem::path set_aside_file_;
  LogRows rows_;
  SendProgress confirmed_;  // the database holds every row up to here on its disk
  std::uintmax_t header_end_ = 0;
  // The ids of the last rows the database was found to hold (at most
  // kHeldSample), which each connection checks.
  std::vector<std::string> held_;
  std::vector<SetAsideRow> set_aside_;  // refused, before confirmed_
  std::vector<SetAsideRow> retrying_;   // refused before, to be judged again
  std::chrono::milliseconds retry_;
  bool connected_ = false;
  bool progress_found_ = false;
  bool starting_ = true;             // start() waits on the caller's thread
  bool progress_unwritten_ = false;  // said once
  bool set_aside_unwritten_ = false;
};

StationSender::StationSender(SenderConfig config) : config_(std::move(config)) {}

StationSender::~StationSender() {
  finish(std::chrono::steady_clock::now());
}

SenderStatus StationSender::start() {
  run_ = std::make_unique<Run>(*this);
  // Connected first: the progress recorded counts only for the same database.
  if (run_->connect(false))
    run_->find_progress_and_check();
  else
    run_->find_progress();
  run_->started();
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
  std::lock_guard lock(mutex_);
  SenderStatus first = status_;
  first.waiting = std::max(0LL, rows_in_log_ - first.in_database - first.set_aside);
  status_.notice.clear();  // said once, by the caller
  return first;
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
  status.waiting = std::max(0LL, rows_in_log_ - status.in_database - status.set_aside);
  return status;
}

}  // namespace kolva
