#pragma once
// The station's shared database on the command line (--database): the
// connection made before any cable is touched, the database's line on the
// screen, the summary's sentence, and --send-only.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commands.h"
#include "context.h"
#include "station_log.h"
#include "station_sender.h"

namespace kolva::cli {

// When the station ends, the sender has this long to send what waits.
inline constexpr std::chrono::seconds kFinalSendTime{5};

// The database --database names; throws CliError (exit 3) when the string
// cannot be read or this build has no database.
std::unique_ptr<UnitDatabase> unit_database(const std::string& conninfo);

class StationDatabase {
 public:
  // Connects and checks the table. A database that refuses (a wrong
  // password, no such database, no right to the table, a table of another
  // shape) ends the command here with exit 3; one that cannot be reached
  // only makes the rows wait. `on_change` is called from the sender's
  // thread, and must not wait.
  // `retry_set_aside`: the rows the database refused before go again.
  StationDatabase(const Context& context, std::unique_ptr<UnitDatabase> database,
                  const std::filesystem::path& log_file, const StationLog& log,
                  std::function<void(const SenderStatus&)> on_change, bool retry_set_aside = false);

  void rows_added() { sender_.rows_added(); }
  SenderStatus status() const { return sender_.status(); }
  StationSender& sender() { return sender_; }
  // Gives the sender kFinalSendTime to send what waits; the status then.
  SenderStatus finish();

 private:
  StationSender sender_;
};

// Draws the newest status of the sender from a thread of its own, so that
// the sender never waits for the output (a stuck terminal holds up only
// this thread); a status not drawn yet is replaced by a newer one.
class DatabaseLine {
 public:
  explicit DatabaseLine(std::function<void(const SenderStatus&)> draw);
  ~DatabaseLine();  // finish()
  DatabaseLine(const DatabaseLine&) = delete;
  DatabaseLine& operator=(const DatabaseLine&) = delete;

  // Never waits for the drawing.
  void post(const SenderStatus& status);
  // Draws what is left and ends the thread.
  void finish();

 private:
  void draw_all();

  const std::function<void(const SenderStatus&)> draw_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::optional<SenderStatus> pending_;
  bool ending_ = false;
  std::thread thread_;  // last: it starts once the rest is set up
};

// The database's state on one line: "database line at db1:5432: 12 sent, 3
// waiting: ...".
std::string database_line(const SenderStatus& status);
// The summary's sentence: how many rows are in the database, how many wait.
std::string database_summary(const SenderStatus& status, const std::string& log_name);
// The same for --json.
nlohmann::json database_json(const SenderStatus& status);

// The station's name: --station, else the machine's name.
std::string station_name(const StationOptions& options);

// --send-only: sends what waits in the log and ends.
ExitCode run_send_only(Context& context, const StationOptions& options);

}  // namespace kolva::cli
