/*
 * Sends the rows of a station log to a shared database and tells the user how that goes.
 * StationDatabase wraps the sender and refuses to start when the database turns the station away;
 * DatabaseLine draws status changes on a thread of its own, so the poster does not wait for the
 * terminal. run_send_only does the sending without a station: it opens the log, starts the sender,
 * polls until it has ended, prints the summary and picks the exit code. The text and JSON builders
 * all work from one SenderStatus.
 */
#include "station_database.h"

#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "process_env.h"
#include "station_log_open.h"
#include "text_escape.h"
#include "utf8_path.h"

namespace kolva::cli {
namespace {

// While --send-only waits for the sender, how often it looks for Ctrl-C.
constexpr std::chrono::milliseconds kInterruptPoll{50};

// The callbacks hold references to `log` and `context`, so both must outlive the sender. The size
// is given as a function because the log can grow while the sender runs.
SenderConfig sender_config(const Context& context, std::unique_ptr<UnitDatabase> database,
                           const std::filesystem::path& log_file, const StationLog& log,
                           std::function<void(const SenderStatus&)> on_change,
                           bool retry_set_aside) {
  SenderConfig config;
  config.log = log_file;
  config.log_size = [&log] { return log.size(); };
  config.database = std::move(database);
  config.on_change = std::move(on_change);
  config.after_durable_commit = context.env.after_durable_commit;
  config.retry_set_aside = retry_set_aside;
  config.stop_start = [&context] { return context.env.interrupted() != 0; };
  return config;
}

std::string rows(long long count) {
  return std::to_string(count) + (count == 1 ? " row" : " rows");
}

// "unit 1b4e... of 2026-05-01T10:00:00Z (the reason)", for each row named.
std::string named_rows(const SenderStatus& s) {
  std::string text;
  for (const SetAsideRow& row : s.named_set_aside)
    text += (text.empty() ? "" : "; ") +
            ("unit " + row.unit_id + " of " + row.time + " (" + escaped(row.reason) + ")");
  // The status may name fewer rows than it counts: with 5 set aside and 3 named, the text ends in
  // "; and 2 rows more".
  const long long more = s.set_aside - static_cast<long long>(s.named_set_aside.size());
  if (more > 0) text += "; and " + rows(more) + " more";
  return text;
}

}  // namespace

std::unique_ptr<UnitDatabase> unit_database(const std::string& conninfo) {
  // An unset variable in a script gives nothing: not a database to skip.
  if (conninfo.empty())
    throw CliError(ExitCode::kBadInput,
                   "--database takes a connection string for the station's database, not "
                   "nothing.");
  UnitDatabaseOrWhy made = make_unit_database(conninfo);
  if (!made.database) throw CliError(ExitCode::kBadInput, made.why_not);
  return std::move(made.database);
}

// on_change is copied into the configuration, not moved, because the body still calls it with the
// first status. A throw from the body destroys the sender that was already built.
StationDatabase::StationDatabase(const Context& context, std::unique_ptr<UnitDatabase> database,
                                 const std::filesystem::path& log_file, const StationLog& log,
                                 std::function<void(const SenderStatus&)> on_change,
                                 bool retry_set_aside)
    : sender_(
          sender_config(context, std::move(database), log_file, log, on_change, retry_set_aside)) {
  const SenderStatus first = sender_.start();
  // Looked at before the state, so that a start cut short by Ctrl-C is reported as a stop and not
  // as a refusal.
  if (const int signal = context.env.interrupted())
    throw CliError(interrupted_exit(signal), "Stopped by " + signal_name(signal) +
                                                 " while the database was being reached, "
                                                 "before any cable was opened.");
  // Only a refusal ends the command here. A database that is merely out of reach gives kWaiting,
  // and the station goes on with its rows in the log.
  if (first.state == SenderStatus::State::kStopped)
    throw CliError(ExitCode::kBadInput,
                   "The " + escaped(first.database) +
                       " refuses the station's rows: " + escaped(first.why) +
                       "; put that right, or run the station without --database (the log "
                       "keeps every unit).");
  if (on_change) on_change(first);
}

SenderStatus StationDatabase::finish() {
  return sender_.finish(std::chrono::steady_clock::now() + kFinalSendTime);
}

// The thread starts within the initializer list and uses the mutex, the condition variable and the
// pending status at once, so thread_ must be declared after them in the class.
DatabaseLine::DatabaseLine(std::function<void(const SenderStatus&)> draw)
    : draw_(std::move(draw)), thread_([this] { draw_all(); }) {}

// A std::thread destroyed while joinable ends the process, so the join in finish() has to come
// first.
DatabaseLine::~DatabaseLine() {
  finish();
}

void DatabaseLine::post(const SenderStatus& status) {
  {
    std::lock_guard lock(mutex_);
    // A notice not drawn yet is kept with the newer status: each is said once.
    std::string notice = pending_ ? pending_->notice : "";
    if (!status.notice.empty()) notice += (notice.empty() ? "" : "; ") + status.notice;
    // There is one slot, not a queue: a newer status replaces one not drawn yet. Notices "a" and
    // then "b" become "a; b", and a status without a notice keeps "a".
    pending_ = status;
    pending_->notice = std::move(notice);
  }
  posted_.notify_one();
}

void DatabaseLine::finish() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  posted_.notify_one();
  // Makes a second call harmless, as when the destructor follows an explicit finish().
  if (thread_.joinable()) thread_.join();
}

void DatabaseLine::draw_all() {
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_.wait(lock, [&] { return pending_ || ending_; });
    // Tested instead of ending_, so a status posted just before finish() is still drawn before the
    // thread ends.
    if (!pending_) return;
    const SenderStatus status = *std::exchange(pending_, std::nullopt);
    // Drawing without the lock lets post() store newer statuses while the terminal is slow.
    lock.unlock();
    draw_(status);
    lock.lock();
  }
}

std::string database_line(const SenderStatus& s) {
  std::string line = s.database + ": " + std::to_string(s.sent) + " sent";
  const std::string set_aside =
      s.set_aside == 0 ? "" : ", " + std::to_string(s.set_aside) + " set aside";
  const std::string notice = s.notice.empty() ? "" : " (" + s.notice + ")";
  switch (s.state) {
    case SenderStatus::State::kSending:
      // With 12 sent this gives "12 sent, all in it"; with 2 set aside, "12 sent, 2 set aside";
      // with 3 waiting, "12 sent, 3 waiting".
      return line +
             (s.waiting == 0 && s.set_aside == 0 ? ", all in it"
              : s.waiting == 0                   ? ""
                                                 : ", " + std::to_string(s.waiting) + " waiting") +
             set_aside + notice;
    case SenderStatus::State::kWaiting:
      return line + ", " + std::to_string(s.waiting) + " waiting" + set_aside + notice + ": " +
             s.why + "; trying again";
    case SenderStatus::State::kStopped:
      break;
  }
  return line + ", " + std::to_string(s.waiting) + " waiting" + set_aside + notice +
         ": it refused (" + s.why + "), so nothing more goes in this run";
}

std::string database_summary(const SenderStatus& s, const std::string& log_name) {
  // in_database counts the log's rows over all runs and sent just those of this one, so "10 rows
  // of the log are in the ... (4 sent in this run)" is no contradiction.
  std::string text = "Database: " + rows(s.in_database) + " of the log " +
                     (s.in_database == 1 ? "is" : "are") + " in the " + escaped(s.database) + " (" +
                     std::to_string(s.sent) + " sent in this run)";
  const std::string send_only =
      "kolva-cli station --log " + log_name + " --database ... --send-only";
  if (s.waiting == 0) {
    text += ", and none waits.";
  } else {
    const bool one = s.waiting == 1;
    text += "; " + rows(s.waiting) + (one ? " still waits (" : " still wait (") +
            (s.why.empty() ? "the time for sending was up" : escaped(s.why)) +
            "): " + (one ? "it goes" : "they go") +
            " with the next run against this log, or with " + send_only + ".";
  }
  if (s.set_aside == 0) return text;
  const bool one = s.set_aside == 1;
  return text + " The database refused " + rows(s.set_aside) + " for what " +
         (one ? "it holds" : "they hold") + ": " + named_rows(s) + "; " +
         (one ? "it is" : "they are") + " set aside in " + log_name + ".refused, and " + send_only +
         " tries " + (one ? "it" : "them") + " again.";
}

nlohmann::json database_json(const SenderStatus& s) {
  const char* state = s.state == SenderStatus::State::kSending   ? "sending"
                      : s.state == SenderStatus::State::kWaiting ? "waiting"
                                                                 : "refused";
  nlohmann::json json = {{"name", s.database},   {"state", state}, {"in_database", s.in_database},
                         {"waiting", s.waiting}, {"sent", s.sent}, {"set_aside", s.set_aside}};
  if (!s.why.empty()) json["why"] = s.why;
  return json;
}

std::string station_name(const StationOptions& options) {
  // The host's name goes through the same checks as a given one, except that an empty one is
  // allowed and becomes "station".
  std::string name = options.station ? *options.station : host_name();
  if (options.station && name.empty())
    throw CliError(ExitCode::kBadInput, "--station takes a name for this station, not nothing.");
  // The database takes UTF-8 only: a name it refused would hold up every row.
  if (!is_utf8(name))
    throw CliError(ExitCode::kBadInput,
                   "--station takes a name in UTF-8, and this one holds bytes that are not.");
  // escaped() changes a name only for its control characters, C1 included.
  if (escaped(name) != name)
    throw CliError(ExitCode::kBadInput,
                   "--station takes a name without control characters or line ends.");
  return name.empty() ? "station" : name;
}

ExitCode run_send_only(Context& context, const StationOptions& options) {
  if (!options.database)
    throw CliError(ExitCode::kBadInput,
                   "--send-only sends a station log to the database: give it with --database.");
  const std::filesystem::path log_file = in_working_dir(context, options.log);
  const std::string log_name = path_text(log_file);
  std::error_code error;
  if (!std::filesystem::exists(log_file, error))
    throw CliError(ExitCode::kBadInput, "There is no station log " + log_name +
                                            " to send: give the station's log with --log.");
  std::unique_ptr<UnitDatabase> shared = unit_database(*options.database);
  // Declared before the StationDatabase, as are the mutex and the notices below, because its
  // callbacks refer to them: locals are destroyed in reverse order, so the sender goes first.
  StationLog log;
  open_station_log(context, log, log_file, station_name(options));
  // What the sender has to say once (rows set aside, fewer rows in the
  // database than recorded), said here from this thread.
  std::mutex notices_mutex;
  std::vector<std::string> notices;
  const auto say_notices = [&] {
    std::lock_guard lock(notices_mutex);
    for (const std::string& notice : notices)
      context.output.err() << "Database: " << escaped(notice) << ".\n";
    notices.clear();
  };
  StationDatabase database(
      context, std::move(shared), log_file, log,
      [&](const SenderStatus& s) {
        if (s.notice.empty()) return;
        std::lock_guard lock(notices_mutex);
        notices.push_back(s.notice);
      },
      true);
  StationSender& sender = database.sender();
  // No time limit: every row goes, unless the database goes away (a lost
  // connection is tried once more) or Ctrl-C stops it.
  sender.finish_by(TimePoint::max());
  while (!sender.ended()) {
    // Moves the deadline to now but does not leave the loop: the sender must still end by itself,
    // so that the counts reported below are final.
    if (context.env.interrupted() != 0) sender.finish_by(std::chrono::steady_clock::now());
    say_notices();
    std::this_thread::sleep_for(kInterruptPoll);
  }
  const SenderStatus s = sender.finish(TimePoint::max());
  // Picks up notices that came after the loop's last turn.
  say_notices();
  // Result and summary are put out before the checks below, so a command that fails still reports
  // its counts.
  context.output.result()["log"] = path_to_utf8(log_file);
  context.output.result()["database"] = database_json(s);
  context.output.text() << database_summary(s, log_name) << "\n";
  if (const int signal = context.env.interrupted())
    throw CliError(interrupted_exit(signal), "Stopped by " + signal_name(signal) + " with " +
                                                 rows(s.waiting) + " still waiting in the log.");
  // A refusal (the database stopped the sending, or still refuses rows set
  // aside) is 3, as for one at the start; rows that only wait, 1.
  if (s.state == SenderStatus::State::kStopped)
    throw CliError(ExitCode::kBadInput, "The " + escaped(s.database) + " refused the rows of " +
                                            log_name + " (" + escaped(s.why) +
                                            "): " + rows(s.waiting) +
                                            " still wait; send them again once that is put right.");
  // Comes before the check for rows set aside: with 2 waiting and 1 set aside the exit code is
  // kRefused, and the summary has already named the refused row.
  if (s.waiting > 0)
    throw CliError(ExitCode::kRefused, "Not every row of " + log_name + " is in the " +
                                           escaped(s.database) + ": " + rows(s.waiting) +
                                           " still wait (" + escaped(s.why) +
                                           "); send them again once that is put right.");
  if (s.set_aside > 0)
    throw CliError(ExitCode::kBadInput,
                   "The " + escaped(s.database) + " still refuses " + rows(s.set_aside) + " of " +
                       log_name + ": " + named_rows(s) +
                       "; put that right and send them again with --send-only.");
  return ExitCode::kDone;
}

}  // namespace kolva::cli
