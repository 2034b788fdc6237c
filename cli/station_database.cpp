#include "station_database.h"

#include <cstdlib>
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
// A test's hook: the process ends right after commits reached the database's
// disk and before that is recorded, as a crash there would end it.
constexpr const char* kEndAfterCommitVariable = "KOLVA_TEST_END_AFTER_COMMIT";
constexpr int kEndAfterCommitExit = 99;

SenderConfig sender_config(std::unique_ptr<UnitDatabase> database,
                           const std::filesystem::path& log_file, const StationLog& log,
                           std::function<void(const SenderStatus&)> on_change) {
  SenderConfig config;
  config.log = log_file;
  config.log_size = [&log] { return log.size(); };
  config.database = std::move(database);
  config.on_change = std::move(on_change);
  if (environment_variable(kEndAfterCommitVariable))
    config.after_durable_commit = [] { std::_Exit(kEndAfterCommitExit); };
  return config;
}

std::string rows(long long count) {
  return std::to_string(count) + (count == 1 ? " row" : " rows");
}

}  // namespace

std::unique_ptr<UnitDatabase> unit_database(const std::string& conninfo) {
  UnitDatabaseOrWhy made = make_unit_database(conninfo);
  if (!made.database) throw CliError(ExitCode::kBadInput, made.why_not);
  return std::move(made.database);
}

StationDatabase::StationDatabase(std::unique_ptr<UnitDatabase> database,
                                 const std::filesystem::path& log_file, const StationLog& log,
                                 std::function<void(const SenderStatus&)> on_change)
    : sender_(sender_config(std::move(database), log_file, log, on_change)) {
  const SenderStatus first = sender_.start();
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

DatabaseLine::DatabaseLine(std::function<void(const SenderStatus&)> draw)
    : draw_(std::move(draw)), thread_([this] { draw_all(); }) {}

DatabaseLine::~DatabaseLine() {
  finish();
}

void DatabaseLine::post(const SenderStatus& status) {
  {
    std::lock_guard lock(mutex_);
    pending_ = status;
  }
  posted_.notify_one();
}

void DatabaseLine::finish() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  posted_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void DatabaseLine::draw_all() {
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_.wait(lock, [&] { return pending_ || ending_; });
    if (!pending_) return;
    const SenderStatus status = *std::exchange(pending_, std::nullopt);
    lock.unlock();
    draw_(status);
    lock.lock();
  }
}

std::string database_line(const SenderStatus& s) {
  std::string line = s.database + ": " + std::to_string(s.sent) + " sent";
  switch (s.state) {
    case SenderStatus::State::kSending:
      return line +
             (s.waiting == 0 ? ", all in it" : ", " + std::to_string(s.waiting) + " waiting");
    case SenderStatus::State::kWaiting:
      return line + ", " + std::to_string(s.waiting) + " waiting: " + s.why + "; trying again";
    case SenderStatus::State::kStopped:
      break;
  }
  return line + ", " + std::to_string(s.waiting) + " waiting: it refused (" + s.why +
         "), so nothing more goes in this run";
}

std::string database_summary(const SenderStatus& s, const std::string& log_name) {
  std::string text = "Database: " + rows(s.in_database) + " of the log " +
                     (s.in_database == 1 ? "is" : "are") + " in the " + escaped(s.database) + " (" +
                     std::to_string(s.sent) + " sent in this run)";
  if (s.waiting == 0) return text + ", and none waits.";
  const bool one = s.waiting == 1;
  return text + "; " + rows(s.waiting) + (one ? " still waits (" : " still wait (") +
         (s.why.empty() ? "the time for sending was up" : escaped(s.why)) +
         "): " + (one ? "it goes" : "they go") +
         " with the next run against this log, or with kolva-cli station --log " + log_name +
         " --database ... --send-only.";
}

nlohmann::json database_json(const SenderStatus& s) {
  const char* state = s.state == SenderStatus::State::kSending   ? "sending"
                      : s.state == SenderStatus::State::kWaiting ? "waiting"
                                                                 : "refused";
  nlohmann::json json = {{"name", s.database},
                         {"state", state},
                         {"in_database", s.in_database},
                         {"waiting", s.waiting},
                         {"sent", s.sent}};
  if (!s.why.empty()) json["why"] = s.why;
  return json;
}

std::string station_name(const StationOptions& options) {
  std::string name = options.station ? *options.station : host_name();
  if (options.station && name.empty())
    throw CliError(ExitCode::kBadInput, "--station takes a name for this station, not nothing.");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f)
      throw CliError(ExitCode::kBadInput,
                     "--station takes a name without control characters or line ends.");
  return name.empty() ? "station" : name;
}

ExitCode run_send_only(Context& context, const StationOptions& options) {
  if (options.database.empty())
    throw CliError(ExitCode::kBadInput,
                   "--send-only sends a station log to the database: give it with --database.");
  const std::filesystem::path log_file = in_working_dir(context, options.log);
  const std::string log_name = path_text(log_file);
  std::error_code error;
  if (!std::filesystem::exists(log_file, error))
    throw CliError(ExitCode::kBadInput, "There is no station log " + log_name +
                                            " to send: give the station's log with --log.");
  std::unique_ptr<UnitDatabase> shared = unit_database(options.database);
  StationLog log;
  open_station_log(context, log, log_file, station_name(options));
  StationDatabase database(std::move(shared), log_file, log, {});
  StationSender& sender = database.sender();
  // No time limit: every row goes, unless the database goes away (a lost
  // connection is tried once more) or Ctrl-C stops it.
  sender.finish_by(TimePoint::max());
  while (!sender.ended()) {
    if (context.env.interrupted() != 0) sender.finish_by(std::chrono::steady_clock::now());
    std::this_thread::sleep_for(kInterruptPoll);
  }
  const SenderStatus s = sender.finish(TimePoint::max());
  context.output.result()["log"] = path_to_utf8(log_file);
  context.output.result()["database"] = database_json(s);
  context.output.text() << database_summary(s, log_name) << "\n";
  if (const int signal = context.env.interrupted())
    throw CliError(interrupted_exit(signal), "Stopped by " + signal_name(signal) + " with " +
                                                 rows(s.waiting) + " still waiting in the log.");
  if (s.waiting > 0)
    throw CliError(ExitCode::kRefused, "Not every row of " + log_name + " is in the " +
                                           escaped(s.database) + ": " + rows(s.waiting) +
                                           " still wait (" + escaped(s.why) +
                                           "); send them again once that is put right.");
  return ExitCode::kDone;
}

}  // namespace kolva::cli
