// `station`: programs unit after unit on every cable, with an audit log. The
// engine (app/station.*) does the work; this file reads the inputs, shows
// what happens and sums it up.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <iomanip>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>

#include "backup_file.h"
#include "commands.h"
#include "connection.h"
#include "device_code.h"
#include "package.h"
#include "package_check.h"
#include "port_choice.h"
#include "setting_names.h"
#include "station.h"
#include "station_database.h"
#include "station_log.h"
#include "station_log_open.h"
#include "text_escape.h"
#include "trusted_keys.h"
#include "utf8_path.h"

namespace kolva::cli {
namespace {

// A terminal's live lines are redrawn at most this often while blocks go out.
constexpr std::chrono::milliseconds kRedrawInterval = 100ms;
// The largest device code a unit can report in its one byte. read_recipe holds a package's code
// against it before narrowing that code to std::uint8_t.
constexpr int kMaxVersionPart = 255;

// A value the unit never gave becomes JSON null instead of being left out, so every record has the
// same top-level keys.
nlohmann::json unit_json(const UnitRecord& r) {
  nlohmann::json json = {
      {"time", utc_time_text(r.time)},
      {"port", r.port},
      {"device_code", r.device_code ? nlohmann::json(*r.device_code) : nlohmann::json(nullptr)},
      {"firmware_before", r.firmware_before ? nlohmann::json(r.firmware_before->text()) : nullptr},
      {"firmware_after", r.firmware_after ? nlohmann::json(r.firmware_after->text()) : nullptr},
      {"settings", nlohmann::json::object()},
      {"flashed", r.flashed},
      {"retries", r.retries},
      {"result", unit_result_word(r.result)},
      {"message", r.message},
      {"station", r.station},
      {"unit_id", r.unit_id}};
  // r.settings runs parallel to kSettings by index. Only a setting with a recorded value gets a
  // key, so a missing key means "no value", which stays distinct from a setting of 0.
  for (std::size_t i = 0; i < kSettings.size(); ++i)
    if (r.settings[i])
      json["settings"][std::string(kSettings[i].name)] = value_json(kSettings[i], *r.settings[i]);
  return json;
}

// "passed: Zetlin Kolva 20 (code 72), firmware 1.3 -> 1.4, settings written".
std::string unit_text(const UnitRecord& r) {
  std::string text = r.port + ": unit " + unit_result_word(r.result);
  if (r.device_code) text += ", " + device_name(*r.device_code);
  // The version after flashing is shown only behind a known version before it. A flashed unit that
  // was 1.3 and has no version recorded afterwards reads "firmware 1.3 -> ?"; one that was not
  // flashed reads just "firmware 1.3".
  if (r.firmware_before) {
    text += ", firmware " + r.firmware_before->text();
    if (r.flashed) text += " -> " + (r.firmware_after ? r.firmware_after->text() : "?");
  }
  if (!r.message.empty()) text += ": " + r.message;
  return text + ".";
}

// The pass counts from 0 in the event and is shown from 1, while the block is printed as it comes.
// Pass 0 with block 12 of 80 gives "flashing pass 1/", the number of passes, then "block 12/80".
std::string state_text(const StationEvent& e) {
  switch (e.state) {
    case CableState::kWaiting:
      return "waiting for a unit";
    case CableState::kIdentifying:
      return "identifying the unit";
    case CableState::kFlashing:
      return "flashing pass " + std::to_string(e.pass + 1) + "/" + std::to_string(kUploadPasses) +
             " block " + std::to_string(e.block) + "/" + std::to_string(e.blocks);
    case CableState::kSettings:
      return "writing the settings";
    case CableState::kRemoval:
      return "done: take the unit away";
    case CableState::kIdle:
      return "idle: the station takes no more units";
  }
  // Reached only when the state holds none of the values named above.
  return "";
}

// What the operator sees: on a terminal one line per cable, redrawn in place
// on standard error, with each finished unit printed above them; elsewhere
// one line per event. Units also go to standard output, as text or JSON.
class StationScreen {
 public:
  StationScreen(Output& output, bool live) : output_(output), live_(live) {}

  // The class takes no lock of its own. Events and database statuses can come from different
  // threads, so the caller must hold one mutex around this and on_database.
  void on_event(const StationEvent& e) {
    // A port without a cable is no line of its own: a search probes every port.
    if (e.kind == StationEvent::Kind::kNoCable) return;
    Line& line = line_of(e.port);
    // The count is taken over from the event, not added up here, so the line can't drift from what
    // the station counts.
    line.units = e.units;
    switch (e.kind) {
      case StationEvent::Kind::kCableTaken:
        line.state = "cable found";
        say(e.port + ": cable found");
        break;
      case StationEvent::Kind::kNoCable:
        break;  // not shown: see on_event
      case StationEvent::Kind::kCableLost:
        line.state = "cable lost: plug it back in";
        say(e.port + ": the cable went away; it is taken up again once it answers");
        break;
      // Only the output of one line per event tells of a failed block; a live line keeps the state
      // it had. The block counts from 0 here, so block 4 is reported as block 5.
      case StationEvent::Kind::kBlockFailed:
        say(e.port + ": pass " + std::to_string(e.pass + 1) + ": block " +
            std::to_string(e.block + 1) + " " + failed_attempt_text(e.outcome) + " (attempt " +
            std::to_string(e.attempt) + " of " + std::to_string(kBlockAttempts) + ")");
        break;
      case StationEvent::Kind::kStateChanged: {
        // Flashing with a block above 0 is progress within a pass. It gets no line of its own when
        // not live, which would otherwise mean one line per block, and its live redraw may be
        // skipped.
        const bool progress = e.state == CableState::kFlashing && e.block > 0;
        line.state = state_text(e);
        if (!progress) say(e.port + ": " + line.state);
        // Returns instead of breaking out, because the redraw(true) after the switch would draw
        // for every block and defeat kRedrawInterval.
        return redraw(!progress);
      }
      // An event of this kind must carry a record, which is read here without a check.
      case StationEvent::Kind::kUnitDone:
        unit_done(*e.record, line);
        break;
    }
    redraw(true);
  }

  // The shared database's line, below the cables'; not live, a line when
  // its state changes.
  void on_database(const SenderStatus& status) {
    database_ = database_line(status);
    // The state's number together with its reason decides whether something changed. A status that
    // differs in neither still renews the stored text, but it is said only if it brings a notice,
    // and its redraw may wait for the interval.
    const std::string state = std::to_string(static_cast<int>(status.state)) + status.why;
    const bool changed = state != database_state_;
    database_state_ = state;
    if (changed || !status.notice.empty()) say(database_);
    redraw(changed);
  }

  // Ends the live lines, so that what follows stands below them.
  void finish() {
    // The cursor already stands below the block, since each drawn line ends with a newline, so a
    // flush is all that is needed.
    if (live_) output_.err() << std::flush;
  }

 private:
  struct Line {
    std::string state = "waiting for a unit";
    std::string last;  // the last unit's verdict
    int units = 0;
  };

  // order_ keeps the ports as they first appeared, where the map would sort them by name, so a
  // cable's line stays in its place. The reference returned stays valid when more ports are added,
  // as a std::map does not move its elements.
  Line& line_of(const std::string& port) {
    if (!lines_.contains(port)) order_.push_back(port);
    return lines_[port];
  }

  void unit_done(const UnitRecord& r, Line& line) {
    line.last = unit_result_word(r.result);
    line.state = r.result == UnitResult::kPassed
                     ? "passed: take the unit away"
                     : std::string(unit_result_word(r.result)) + ": " + r.message;
    // The live lines go first, so the unit's text takes their place and scrolls up as ordinary
    // output. on_event then draws them again beneath it. Printing without this would leave an old
    // copy of the block above the unit.
    clear();
    // One compact line per unit, flushed at once, so a program reading the output gets each unit
    // as it finishes. The replace handler puts a substitute character for bytes that are not valid
    // UTF-8, where the default would throw and lose the record.
    if (output_.json()) {
      output_.out() << unit_json(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    << std::endl;
    } else {
      output_.text() << escaped(unit_text(r)) << std::endl;
    }
    if (!live_) say(r.port + ": unit " + unit_result_word(r.result));
  }

  // One line per event when not live; a port's name in it is shown escaped.
  void say(const std::string& text) {
    if (!live_) output_.err() << escaped(text) << '\n' << std::flush;
  }

  void clear() {
    // With nothing drawn there is nothing to move over. The check also keeps a count of 0 out of
    // the escape sequence, which terminals commonly take as 1 and would then erase a line that is
    // not ours.
    if (!live_ || drawn_ == 0) return;
    // "F" moves the cursor up to the start of the block's first line, and "J" erases from there to
    // the end of the screen.
    output_.err() << "\x1b[" << drawn_ << "F\x1b[J" << std::flush;
    drawn_ = 0;
  }

  void redraw(bool now) {
    if (!live_) return;
    const auto time = std::chrono::steady_clock::now();
    // A draw that is skipped loses nothing: the new state is already stored in its Line and shows
    // with the next draw. With the last draw 40 ms ago, a block's progress waits, while a change
    // of state passes now = true and is drawn.
    if (!now && time - last_draw_ < kRedrawInterval) return;
    last_draw_ = time;
    // The whole block is put together first and written in one go, so the terminal doesn't show it
    // half drawn. Each line is wiped with "2K" before it is written, or a shorter text would leave
    // the tail of the longer one behind it.
    std::ostringstream block;
    if (drawn_ > 0) block << "\x1b[" << drawn_ << "F";
    for (const std::string& port : order_) {
      const Line& line = lines_[port];
      block << "\x1b[2K" << escaped(port) << "  " << escaped(line.state) << "  (units "
            << line.units << ")\n";
    }
    if (!database_.empty()) block << "\x1b[2K" << escaped(database_) << "\n";
    block << "\x1b[J";
    // Must equal the number of newlines just written, because the next redraw or clear moves up by
    // this much. Three cables and a database line make 4.
    drawn_ = static_cast<int>(order_.size()) + (database_.empty() ? 0 : 1);
    output_.err() << block.str() << std::flush;
  }

  Output& output_;
  bool live_;
  std::map<std::string, Line> lines_;
  std::vector<std::string> order_;
  // How many lines of the block stand on the screen now; 0 before the first draw and after
  // clear().
  int drawn_ = 0;
  std::chrono::steady_clock::time_point last_draw_;
  std::string database_;        // its line; empty without a database
  std::string database_state_;  // what it was last said to be
};

// --units as given: a whole number in decimal digits, 1 or more.
int units_asked(const std::string& text) {
  constexpr int kMaxUnits = std::numeric_limits<int>::max();
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  int units = 0;
  // The digit check does what from_chars alone would not: it turns away "-5" and "12x", whose
  // leading number would parse without an error. "2147483648" is all digits but overflows a 32-bit
  // int and fails in from_chars; "0" parses and fails the last test.
  if (text.empty() || !std::all_of(text.begin(), text.end(), digit) ||
      std::from_chars(text.data(), text.data() + text.size(), units).ec != std::errc() || units < 1)
    throw CliError(ExitCode::kBadInput, "--units takes a whole number of units from 1 to " +
                                            std::to_string(kMaxUnits) + ", not \"" + escaped(text) +
                                            "\".");
  return units;
}

// The code the run ends with; the sentences below go with it.
ExitCode station_exit(const StationSummary& summary, int signal) {
  // The order is the rule for which outcome wins: a run stopped by a signal after two failed units
  // ends with the signal's code, not kRefused. run_station throws its sentences in this same
  // order, so a new case has to go into both at the same place.
  if (summary.no_cable) return ExitCode::kNoDevice;
  if (summary.record_error) return ExitCode::kBadInput;
  if (summary.stopped) return interrupted_exit(signal);
  if (summary.failed + summary.refused > 0) return ExitCode::kRefused;
  return ExitCode::kDone;
}

// Turns a bad version into an error while the inputs are read, before a unit has been touched.
FirmwareVersion package_version(const PackageVerdict& package, const std::string& file) {
  if (const auto version = package_firmware_version(package.version)) return *version;
  throw CliError(ExitCode::kBadInput,
                 "The package " + escaped(file) + " gives version " + escaped(package.version) +
                     ", which no unit can report (each part is 0 to 255), so no unit could "
                     "pass: get a fresh copy of it.");
}

StationRecipe read_recipe(const Context& context, const StationOptions& options) {
  if (options.firmware.empty() && options.settings.empty())
    throw CliError(ExitCode::kBadInput,
                   "The station needs something to program: give --firmware PACKAGE, --settings "
                   "BACKUP, or both.");
  StationRecipe recipe;
  recipe.reflash = options.reflash;
  // Kept as an int, wider than a device code, so that it can be checked before it is narrowed.
  // Cast straight to a byte, 328 would turn into 72 and pass for a real device.
  std::optional<int> package_code;
  std::string package_name;
  std::optional<PackageVerdict> package;
  if (!options.firmware.empty()) {
    const std::filesystem::path file = in_working_dir(context, options.firmware);
    package_name = path_to_utf8(file.filename());
    package = check_package(file, package_name, load_key_ring(context.env.keys_dir));
    package_code = package->device_code;
  }
  std::optional<std::uint8_t> backup_code;
  std::string backup_name;
  if (!options.settings.empty()) {
    const std::filesystem::path file = in_working_dir(context, options.settings);
    const Backup backup = load_backup(file);
    backup_name = path_to_utf8(file.filename());
    backup_code = backup.device_code;
    // A setting the backup has no value for is left out of the recipe.
    for (const auto& [setting, value] : backup.settings)
      if (value) recipe.settings.push_back({setting, *value});
  }

  // The units' code comes from --device, else from the package, else from the backup. Whichever
  // gave it, both files are then compared with it: --device 72 with a package for 72 and a backup
  // from code 7 is refused at the backup.
  if (!options.device.empty()) {
    const auto code = parse_device_code(options.device);
    if (!code)
      throw CliError(ExitCode::kBadInput,
                     "\"" + options.device +
                         "\" is not a device code: give a number from 0 to "
                         "255, such as 72, or the device's letter, such as H.");
    recipe.device_code = *code;
  } else if (package_code) {
    if (*package_code < 0 || *package_code > kMaxVersionPart)
      throw CliError(ExitCode::kBadInput, "The package " + package_name +
                                              " is made for device code " +
                                              std::to_string(*package_code) +
                                              ", which no unit has: get a fresh copy of it.");
    recipe.device_code = static_cast<std::uint8_t>(*package_code);
  } else {
    // Neither --device nor a package was given here, and the check at the top refuses a run
    // without both files, so a backup has been loaded and backup_code was set from it.
    recipe.device_code = *backup_code;
  }
  // Every unit gets both, so both must be made for the units' code.
  if (package_code && *package_code != recipe.device_code)
    throw CliError(ExitCode::kBadInput,
                   "The package " + package_name + " is made for device code " +
                       std::to_string(*package_code) + ", but the station programs " +
                       device_name(recipe.device_code) +
                       ": choose a package for that device (see `kolva-cli packages`).");
  if (backup_code && *backup_code != recipe.device_code)
    throw CliError(ExitCode::kBadInput,
                   "The backup " + backup_name + " was made from " + device_name(*backup_code) +
                       ", but the station programs " + device_name(recipe.device_code) +
                       ": give a backup of that device.");
  if (package) {
    // The image against the units' device too, as flash holds it: a device
    // whose image size the table does not know gets no firmware.
    judge_for_device(*package, recipe.device_code);
    require_fits(*package, package_name);
    // The image is moved out of the package, not copied; nothing reads it from there afterwards.
    recipe.firmware =
        StationFirmware{package_version(*package, package_name), std::move(package->image)};
  }
  return recipe;
}

std::string no_cable_sentence(const Context& context, const std::vector<std::string>& ports,
                              bool given, const std::map<std::string, PortProbe>& failures) {
  if (ports.empty()) return "No serial port was found: plug a cable in and try again.";
  // The closer advice needs a single named port that failed to open. A port that opened but had no
  // cable answering is not in failures and gets the general sentence, as do several ports: "No
  // cable answered on COM3, COM4".
  if (given && ports.size() == 1 && failures.contains(ports.front()))
    return named_port_advice(failures.at(ports.front()), "given with --port",
                             context.env.list_ports(), context.env.system_root);
  std::string names;
  for (const std::string& p : ports) names += (names.empty() ? "" : ", ") + p;
  return "No cable answered on " + names + ": plug the cables in and try again.";
}

}  // namespace

// Inputs are read and checked first, then the log and the database are opened, and only then does
// the station run. The callbacks capture this function's locals by reference, which holds because
// the station itself is a local that ends before them.
ExitCode run_station(Context& context, const StationOptions& options) {
  if (options.send_only) return run_send_only(context, options);
  const std::optional<int> units =
      options.units ? std::optional<int>(units_asked(*options.units)) : std::nullopt;
  // Refused before anything else when this build has no database.
  std::unique_ptr<UnitDatabase> shared =
      options.database ? unit_database(*options.database) : nullptr;
  // Read before the log is opened, so a bad package or backup ends the command without touching
  // the log file.
  const StationRecipe recipe = read_recipe(context, options);
  const std::filesystem::path log_file = in_working_dir(context, options.log);
  const std::string this_station = station_name(options);
  StationLog log;
  open_station_log(context, log, log_file, this_station);

  std::vector<std::string> given = options.ports;
  if (!context.common.port.empty()) given.push_back(context.common.port);
  const bool search = given.empty();
  std::vector<std::string> first_ports;
  std::map<std::string, PortProbe> failures;  // the ports that did not open
  // Live lines need both: a terminal that does not take the escape sequences would show them as
  // stray characters.
  StationScreen screen(context.output, context.env.err_is_terminal && context.env.err_takes_ansi);
  // The shared database, connected before any cable is touched. Its line
  // is drawn from a thread of its own: the sender never waits for output.
  std::mutex screen_mutex;
  DatabaseLine database_line([&](const SenderStatus& s) {
    std::lock_guard lock(screen_mutex);
    screen.on_database(s);
  });
  // Declared after the log, the screen and database_line, so it is destroyed before them: its
  // callback posts to database_line and it works with the log.
  std::optional<StationDatabase> database;
  std::optional<SenderStatus> sent;
  if (shared)
    database.emplace(context, std::move(shared), log_file, log,
                     [&](const SenderStatus& s) { database_line.post(s); });

  StationConfig config;
  config.opener = context.env.opener;
  // Named ports stay as given. In a search the system is asked anew on each call, so a port that
  // has appeared since is included.
  config.ports = [&] {
    if (!search) return given;
    std::vector<std::string> names;
    for (const PortInfo& port : context.env.list_ports()) names.push_back(port.name);
    return names;
  };
  config.units = units;
  config.stop_requested = [&] { return context.env.interrupted() != 0; };
  config.on_event = [&](const StationEvent& e) {
    // The screen drops this event, so the reason a port did not open is kept here for
    // no_cable_sentence. A later failure of the same port replaces the earlier one.
    if (e.kind == StationEvent::Kind::kNoCable && e.open_failure)
      failures[e.port] = {.port = e.port,
                          .outcome = ProbeOutcome::kOpenFailed,
                          .failure = *e.open_failure,
                          .system_error = e.system_error};
    std::lock_guard lock(screen_mutex);
    screen.on_event(e);
  };
  config.record = [&](const UnitRecord& r) {
    // The log comes first, and the database hears of new rows only once the append has succeeded,
    // so it is never told of a row the log lacks. An error goes back to the station.
    std::optional<std::string> error = log.append(r);
    if (!error && database) database->rows_added();
    return error;
  };
  config.station_name = this_station;
  // Every unit is on disk now, and the sender has had its few seconds; what
  // is left is output, which may be stuck.
  config.on_work_done = [&](const StationSummary& s) {
    // The result is kept in sent, which also tells the code after run() that finish() has been
    // called. It comes before the environment is told that the work is done, because from then on
    // the process may be ended.
    if (database) sent = database->finish();
    const int signal = context.env.interrupted();
    context.env.on_work_done(static_cast<int>(exit_after(station_exit(s, signal), signal)));
  };

  // Taken before the run, so a failure sentence names the ports there were at the start, even if
  // the list has changed by the end.
  first_ports = config.ports();
  Station station(recipe, config);
  const StationSummary summary = station.run();
  // Covers a run that ended without calling on_work_done; otherwise finish() is not called a
  // second time.
  if (database && !sent) sent = database->finish();
  database_line.finish();
  screen.finish();
  const ExitCode code = station_exit(summary, context.env.interrupted());

  // Filled in before anything below can throw, so the result object holds the log's name and the
  // counts for a failed run too.
  nlohmann::json& json = context.output.result();
  json["log"] = path_to_utf8(log_file);
  json["passed"] = summary.passed;
  json["failed"] = summary.failed;
  json["refused"] = summary.refused;
  if (summary.no_cable)
    throw CliError(code, no_cable_sentence(context, first_ports, !search, failures));
  const std::string counts =
      std::to_string(summary.units()) + (summary.units() == 1 ? " unit: " : " units: ") +
      std::to_string(summary.passed) + " passed, " + std::to_string(summary.failed) + " failed, " +
      std::to_string(summary.refused) + " refused";
  context.output.text() << "Station: " << counts << "; the log is " << path_text(log_file) << ".\n";
  // Stands before the remaining throws, so the database's outcome is reported for a stopped or
  // failed run as well. sent is empty when no database was asked for.
  if (sent) {
    json["database"] = database_json(*sent);
    context.output.text() << database_summary(*sent, path_text(log_file)) << "\n";
  }
  if (summary.record_error)
    throw CliError(code,
                   "Cannot append to the station log " + path_to_utf8(log_file) + " (" +
                       *summary.record_error +
                       "), so the station stopped and the last unit is not in it: free the disk "
                       "or give another file with --log, and program that unit again.");
  if (summary.stopped) {
    const int signal = context.env.interrupted();
    throw CliError(code, "Stopped by " + signal_name(signal) + " after " + counts +
                             ", with every frame on the wire sent whole.");
  }
  if (summary.failed + summary.refused > 0)
    throw CliError(code, "Not every unit passed (" + counts +
                             "): see the failed units' lines above "
                             "and the log " +
                             path_to_utf8(log_file) + ".");
  return ExitCode::kDone;
}

}  // namespace kolva::cli
