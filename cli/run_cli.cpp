// The command line: one subcommand per job, the shared options on each, and
// the one place where failures become a sentence and an exit code.
#include "run_cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <iomanip>
#include <sstream>

#include "commands.h"
#include "context.h"
#include "file_checks.h"
#include "kolva_version.h"
#include "port_config.h"
#include "setting_text.h"
#include "text_escape.h"

namespace kolva::cli {
namespace {

// Called for the app and for each command made by `command`, with the same `common`: `--port COM3
// info` and `info --port COM3` both end in common.port. CLI11 stores a value only for an option
// that was given, so the copy left out does not wipe the other's value.
void add_common_options(CLI::App& app, CommonOptions& common) {
  app.add_option("--port", common.port,
                 "The cable's serial port (default: the port recorded in KVAT.ini of the working "
                 "directory, else a cable search)")
      ->type_name("PORT");
  app.add_flag("--json", common.json, "Print one JSON object on standard output instead of text");
  app.add_flag("--trace", common.trace,
               "Print every byte sent and received, in hex with time stamps, on standard error");
}

std::string settings_footer() {
  std::ostringstream text;
  text << "Settings and their values:\n";
  for (const SettingInfo& s : kSettings)
    text << "  " << std::left << std::setw(kLabelWidth) << s.name << accepted_values(s) << '\n';
  // The empty line parts the settings from the exit codes that `get` and `set` append.
  return text.str() + '\n';
}

// The commands that talk to a device take its port from "KVAT.ini" unless
// --port names one; `packages --device` and the port search do not.
bool reads_recorded_port(const std::string& command, const CommonOptions& common,
                         const PackagesOptions& packages) {
  // With --port the file is not read at all, which is why a damaged KVAT.ini can be passed over by
  // naming the port, as the sentences of require_readable_ini advise.
  if (!common.port.empty() || command == "ports" || command == "find" || command == "station" ||
      command == "doctor" || command == "keys")
    return false;
  // `packages` needs the connected device, and so its port, only when no device code was given.
  return command != "packages" || packages.device.empty();
}

// Written out by hand beside ExitCode: a code that changes there must change here, and in the
// footer of `station` too.
const std::string kExitCodes =
    "Exit codes: 0 done; 1 the device refused or a read-back differed; 2 no cable or no device; "
    "3 bad input (package, file, argument, output that could not be written); 70 a fault in "
    "kolva-cli itself (please report it); 129, 130 or 143 stopped by SIGHUP, Ctrl-C or SIGTERM.";

std::string fault_sentence(const std::string& what) {
  return "Stopped by an unexpected error (" + what +
         "), a fault in kolva-cli itself: please report it with the command you gave and this "
         "sentence.";
}

}  // namespace

// Works in three stages: declare the commands with their options, parse the arguments into the
// option structs, then run the one command chosen. What a command throws is turned into a sentence
// and a code at the end. Wrong arguments return before a command runs, so they do not pass through
// `finish`.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            std::istream& in, const CliEnvironment& env) {
  const auto start = std::chrono::steady_clock::now();
  // These must outlive `app`, which keeps references to them from the add_option calls on, and the
  // command lambdas, which read them when run. Hence they are declared first.
  CommonOptions common;
  PortsOptions ports;
  FindOptions find;
  GetOptions get;
  SetOptions set;
  FileOptions backup;
  FileOptions restore;
  PackagesOptions packages;
  FlashOptions flash;
  StationOptions station;
  KeysOptions keys;

  CLI::App app(
      "Configures Kolva speed controllers and the programming card over the USB "
      "programming cable, and uploads firmware packages to them.",
      "kolva-cli");
  app.require_subcommand(1);
  app.footer(kExitCodes);
  app.set_version_flag("--version", "kolva-cli " + std::string(kVersion),
                       "Print the program's name and version, and exit");
  add_common_options(app, common);

  std::vector<std::pair<CLI::App*, std::function<ExitCode(Context&)>>> commands;
  // Declares a command, gives it the common options and the exit codes, and enters it in
  // `commands`; the dispatch at the end finds only what is entered there. The App comes back so
  // that the caller can add options of its own.
  const auto command = [&](const std::string& name, const std::string& description,
                           std::function<ExitCode(Context&)> run) {
    CLI::App* sub = app.add_subcommand(name, description);
    add_common_options(*sub, common);
    sub->footer(kExitCodes);
    commands.emplace_back(sub, std::move(run));
    return sub;
  };

  // The lambda holds `ports` by reference and runs after the parse, so it sees the values stored
  // by then; the other commands with options work alike.
  command("ports", "List the serial ports the system knows, with their USB description",
          [&](Context& c) { return run_ports(c, ports); })
      ->add_flag("--probe", ports.probe, "Also tell which port the cable answers on");
  command("find", "Search the serial ports for the cable and print its port",
          [&](Context& c) { return run_find(c, find); })
      ->add_flag("--save", find.save,
                 "Record the port in KVAT.ini, as the window's cable search does");
  command("doctor",
          "Try every serial port and tell why the cable or the device is not found, and what to do",
          [&](Context& c) { return run_doctor(c); });
  command("info", "Check the device and print its code, description, firmware version and settings",
          [&](Context& c) { return run_info(c); });
  CLI::App* get_cmd =
      command("get", "Read settings from the device", [&](Context& c) { return run_get(c, get); });
  get_cmd->add_option("names", get.names, "The settings to read (default: all)")->type_name("NAME");
  get_cmd->footer(settings_footer() + kExitCodes);
  CLI::App* set_cmd =
      command("set", "Write settings, read each back and print what the device holds",
              [&](Context& c) { return run_set(c, set); });
  set_cmd->add_option("settings", set.assignments, "The settings to write, as NAME=VALUE")
      ->type_name("NAME=VALUE")
      ->required();
  set_cmd->footer(settings_footer() + kExitCodes);
  CLI::App* backup_cmd =
      command("backup", "Save the device's settings, code and firmware version to a JSON file",
              [&](Context& c) { return run_backup(c, backup); });
  backup_cmd->add_option("file", backup.file, "The file to write")->type_name("FILE")->required();
  CLI::App* restore_cmd = command(
      "restore", "Write the settings of a backup that differ from the device's, reading each back",
      [&](Context& c) { return run_restore(c, restore); });
  restore_cmd->add_option("file", restore.file, "A file made by backup")
      ->type_name("FILE")
      ->required();
  restore_cmd->add_flag("--force", restore.force, "Restore a backup made for another device code");
  restore_cmd->add_flag("--dry-run", restore.dry_run,
                        "Show the settings that differ from the backup, and write nothing");
  CLI::App* packages_cmd =
      command("packages", "List the firmware packages that fit the device, with their files",
              [&](Context& c) { return run_packages(c, packages); });
  packages_cmd
      ->add_option("--dir", packages.dir,
                   "The directory to look in (default: the working directory)")
      ->type_name("DIR");
  packages_cmd
      ->add_option("--device", packages.device,
                   "List for this device code (72 or H) instead of the connected device")
      ->type_name("CODE");
  CLI::App* flash_cmd = command("flash", "Upload a firmware package to the device",
                                [&](Context& c) { return run_flash(c, flash); });
  // Not required(), since --again takes the package from the upload that was cut short.
  flash_cmd->add_option("file", flash.file, "The package (*.upd)")->type_name("FILE");
  flash_cmd->add_flag("--again", flash.again,
                      "Upload again the package of an upload that was cut short");
  flash_cmd->add_flag("--force", flash.force, "Upload a package made for another device code");
  flash_cmd->add_flag("--yes", flash.yes, "Do not ask for confirmation");
  flash_cmd->add_flag("--require-signature", flash.require_signature,
                      "Upload only a package signed by a trusted key (see `kolva-cli keys`)");

  // The keys trusted to sign packages: one command with three of its own.
  CLI::App* keys_add = nullptr;
  // This pointer and keys_add are still null when the lambda below is made. It holds them by
  // reference, so it sees the subcommands set further down; a copy would stay null.
  CLI::App* keys_list = nullptr;
  CLI::App* keys_cmd =
      command("keys", "Add, list or remove the public keys trusted to sign firmware packages",
              [&](Context& c) {
                if (keys_add->parsed()) return run_keys_add(c, keys);
                if (keys_list->parsed()) return run_keys_list(c);
                // Neither add nor list was parsed, so it is remove: require_subcommand(1) below
                // lets `keys` through only with one of its three.
                return run_keys_remove(c, keys);
              });
  keys_cmd->require_subcommand(1);
  // Added to `keys` and not through `command`, so these three have no entry in `commands`: the
  // dispatch finds `keys`, whose lambda tells them apart.
  keys_add = keys_cmd->add_subcommand(
      "add", "Trust a maker's minisign public key file to sign the packages you flash");
  keys_add->add_option("file", keys.file, "The public key file (*.pub)")
      ->type_name("FILE")
      ->required();
  keys_add->add_flag("--yes", keys.yes, "Do not ask for confirmation");
  keys_list = keys_cmd->add_subcommand("list", "List the trusted keys: id, file and comment");
  CLI::App* keys_remove = keys_cmd->add_subcommand("remove", "Stop trusting a key");
  keys_remove->add_option("id", keys.id, "The key's id, as `keys list` shows it")
      ->type_name("ID")
      ->required();
  // They miss what `command` adds, so --json and the exit codes are put in here; `keys list
  // --json` sets the same common.json as `--json keys list`.
  for (CLI::App* sub : {keys_add, keys_list, keys_remove}) {
    sub->add_flag("--json", common.json,
                  "Print one JSON object on standard output instead of text");
    sub->footer(kExitCodes);
  }

  // Its own --port, given once per cable.
  CLI::App* station_cmd = app.add_subcommand(
      "station",
      "Program unit after unit with the same firmware and settings, on every cable at once, "
      "appending a row per unit to an audit log");
  // `station` is not made by `command`, whose --port holds a single name and would clash with the
  // list below.
  station_cmd->add_option("--firmware", station.firmware, "The package every unit gets (*.upd)")
      ->type_name("FILE");
  station_cmd
      ->add_option("--settings", station.settings,
                   "A file made by backup: every unit gets its settings, each read back")
      ->type_name("FILE");
  station_cmd
      ->add_option("--device", station.device,
                   "The code every unit must have, 72 or H (default: the package's, else the "
                   "backup's)")
      ->type_name("CODE");
  // Bound to a list: `--port COM3 --port COM4` leaves two entries in station.ports, and
  // common.port stays empty.
  station_cmd
      ->add_option("--port", station.ports,
                   "A cable's port; repeat for each cable (default: every cable the search "
                   "finds, and those plugged in while it runs)")
      ->type_name("PORT");
  station_cmd
      ->add_option("--units", station.units,
                   "Stop after this many units in all, passed, failed or refused (default: run "
                   "until Ctrl-C)")
      ->type_name("N");
  station_cmd
      ->add_option("--log", station.log,
                   "The audit log, a CSV file appended to (default: station-log.csv)")
      ->type_name("FILE");
  station_cmd->add_flag("--reflash", station.reflash,
                        "Flash even a unit that already runs the package's version");
  station_cmd
      ->add_option("--database", station.database,
                   "Also send every unit's row to this PostgreSQL database: a libpq connection "
                   "string or URI (keep a password in PGPASSWORD or ~/.pgpass)")
      ->type_name("CONNINFO");
  station_cmd
      ->add_option("--station", station.station,
                   "This station's name in the log and the database (default: the machine's "
                   "name)")
      ->type_name("NAME");
  station_cmd->add_flag("--send-only", station.send_only,
                        "Send the rows that wait in the log to --database, then end");
  station_cmd->add_flag("--json", common.json,
                        "Print one JSON object per unit as it finishes, then the summary");
  station_cmd->footer(
      "A unit is programmed once it answers behind a cable; the next unit on that cable counts "
      "once it has been taken away.\n"
      "Exit codes: 0 every unit passed; 1 at least one failed or was refused; 2 no cable at "
      "all; 3 bad input (package, backup, log file) or a database that refuses (with "
      "--send-only also rows it refuses); 130 or 143 stopped by Ctrl-C or SIGTERM. An outage "
      "of the database never changes the code; with --send-only, rows that still wait are 1.");
  // Entered by hand, since `command` did not make it; without this the dispatch would not find it.
  commands.emplace_back(station_cmd, [&](Context& c) { return run_station(c, station); });

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // parse() uses up the vector it gets; `args` stays whole for the search for --json below.
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // --help and --version come as exceptions too, with CLI11's code for success; its other codes
    // are replaced by kBadInput below.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(e, out, err);  // --help, --version
      return static_cast<int>(ExitCode::kDone);
    }
    // `chosen` holds the commands the parser got to before it failed, `unknown` the words it could
    // not place. `flsh x.upd` chooses nothing and leaves "flsh" first in `unknown`, so the
    // sentence names that word; a bad option after `flash` points to `flash --help`.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::vector<std::string> unknown = app.remaining();
    std::string sentence = std::string(e.what()) + ": see `kolva-cli --help` for the commands.";
    if (!chosen.empty()) {
      sentence = std::string(e.what()) + ": see `kolva-cli " + chosen.front()->get_name() +
                 " --help` for its options.";
    } else if (!unknown.empty()) {
      sentence = "There is no command \"" + unknown.front() +
                 "\": see `kolva-cli --help` for the commands.";
    }
    // The failed parse may not have stored common.json, so the flag is looked for in the raw
    // arguments.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    Output output(out, err, json);
    return output.finish(ExitCode::kBadInput, sentence);
  }

  Output output(out, err, common.json);
  Context context{env, common, output, in, start};
  // An empty --port is no request for a search of every port, and blanks
  // around a name are no part of it: both are refused, never mended.
  // Every name given with --port: the command's one, or the station's cables.
  std::vector<std::string> given_ports;
  // Counted and not tested for emptiness: `--port ""` and no --port both leave common.port empty,
  // and only the first is to be refused.
  bool port_given = app.get_option("--port")->count() > 0;
  // `station` is left out because its --port fills station.ports. If it counted, the empty
  // common.port would be pushed below and `station --port COM3` refused.
  for (const auto& entry : commands)
    if (entry.first->parsed() && entry.first != station_cmd &&
        entry.first->get_option("--port")->count() > 0)
      port_given = true;
  if (port_given) given_ports.push_back(common.port);
  if (station_cmd->parsed())
    given_ports.insert(given_ports.end(), station.ports.begin(), station.ports.end());
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (const std::string& port : given_ports) {
    // Must come first: front() and back() below need a string with at least one character.
    if (port.empty())
      return output.finish(ExitCode::kBadInput,
                           "The port given with --port is empty: name the cable's port, such as "
                           "/dev/ttyUSB0 or COM3, or leave --port out to use the recorded port or "
                           "a search.");
    if (blank(port.front()) || blank(port.back()))
      return output.finish(ExitCode::kBadInput,
                           "The port \"" + escaped(port) +
                               "\" given with --port has blanks around its name: give the name "
                               "without them.");
  }

  // An interrupt makes the link refuse to begin another command, so whatever
  // the command made of that, the interrupt is what is reported.
  const auto finish_work = [&](ExitCode code, const std::string& sentence) {
    const int signal = env.interrupted();
    // Equal codes mean that the signal changes nothing. After Ctrl-C (2) a command that ended with
    // kDone keeps 0, while one that failed with kNoDevice ends with 128 + 2 = 130 and its own
    // sentence is dropped.
    if (exit_after(code, signal) == code) return output.finish(code, sentence);
    return output.finish(interrupted_exit(signal),
                         "Stopped by " + signal_name(signal) +
                             " before the command ended; nothing more was sent to the device.");
  };
  const auto finish = [&](ExitCode code, const std::string& sentence = {}) {
    // Comes before lost() is asked, as its flush may be the write that fails.
    const int result = finish_work(code, sentence);
    // Output to a closed pipe is dropped and the work's code stands; output
    // lost to a full disk or a broken file is a failure of its own.
    if (result != static_cast<int>(ExitCode::kDone) || !output.lost() || env.out_is_pipe)
      return result;
    // output.finish has run by now, and a second call would print another JSON object. So the
    // sentence goes straight to `err`, and the code turns from 0 to 3.
    err << "The output could not be written in full (the disk may be full, or the file "
           "or device refused it): free some space or send the output elsewhere, and run "
           "the command again.\n";
    return static_cast<int>(ExitCode::kBadInput);
  };
  try {
    for (auto& [sub, run] : commands) {
      if (!sub->parsed()) continue;
      // Inside the try, so that the CliError for a bad KVAT.ini becomes a sentence like the
      // command's own failures. Where the file is not read, context.ini stays as it was made.
      if (reads_recorded_port(sub->get_name(), common, packages))
        context.ini = require_readable_ini(env.working_dir / kIniFileName);
      return finish(run(context));
    }
    // parse() has refused a line without a command by now; this return covers a parsed command
    // with no entry in `commands`.
    return finish(ExitCode::kBadInput, "No command was given: see `kolva-cli --help`.");
  } catch (const CliError& e) {
    // CliError is a std::exception too, so its handler must stand before the next one, which would
    // report bad input as a fault with code 70.
    return finish(e.code(), e.sentence());
  } catch (const std::exception& e) {
    // Every failure the tool knows of is a CliError with its own sentence;
    // anything else is a fault of the tool, not of the user's input.
    return finish(ExitCode::kFault, fault_sentence(e.what()));
  } catch (...) {
    return finish(ExitCode::kFault, fault_sentence("no description"));
  }
}

}  // namespace kolva::cli
