// kolva-sim: the cable with one device on a pseudo-terminal, for trying the
// tool by hand and for scripts. Prints the port's path as its first line.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device_code.h"
#include "kolva_version.h"
#include "simulator.h"

namespace {

using kolva::sim::Options;
using kolva::sim::VersionPair;

constexpr int kUsageError = 2;

struct Settings {
  Options options;
  std::string log_path;
  bool until_stdin_closes = false;
  bool control_stdin = false;
};

// "A<sep>B", both halves whole numbers within their limits.
std::pair<int, int> split_pair(const std::string& text, char sep, int high_a, int high_b,
                               const std::string& what) {
  // Split at the first separator, so "1.2.3" gives "1" and "2.3", and the second half is refused
  // because its number stops before the end.
  const auto at = text.find(sep);
  const auto number = [&](const std::string& part, int high) {
    int value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars takes a minus sign and stops quietly at the first character that is no digit,
    // hence the checks on the sign and on the end; a number too large for int comes back as an
    // error in ec.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value < 0 ||
        value > high)
      throw CLI::ValidationError(what, "must look like A" + std::string(1, sep) +
                                           "B with whole numbers, not \"" + text + "\"");
    return value;
  };
  if (at == std::string::npos)
    throw CLI::ValidationError(
        what, "must look like A" + std::string(1, sep) + "B, not \"" + text + "\"");
  return {number(text.substr(0, at), high_a), number(text.substr(at + 1), high_b)};
}

// The limit of 255 for each half keeps the casts lossless. The halves are separate whole numbers,
// not a decimal fraction: "1.10" becomes {1, 10}, which is not the same as "1.1".
VersionPair to_version(const std::string& text) {
  const auto [major, minor] = split_pair(text, '.', 255, 255, "a version");
  return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

constexpr int kMaxCount = 1 << 20;

// The options that make a unit: its code, version, parameters and faults.
// Given on the command line for the first unit, and on a `put` line of
// --control-stdin for each unit after it.
void describe_unit(CLI::App& app, Options& o) {
  // The callbacks keep `o` by reference, so it must outlive the parse. They run only for options
  // that were given; the rest of `o` keeps the values it came with.
  app.add_option_function<std::string>(
         "--code",
         [&o](const std::string& v) {
           const auto code = kolva::parse_device_code(v);
           if (!code)
             throw CLI::ValidationError("--code",
                                        "must be 0..255 or one letter, not \"" + v + "\"");
           o.device_code = *code;
         },
         "device code: 0..255, or one letter such as H (default H)")
      ->type_name("N");
  // Alone, --version asks for the program's own version, as every program's does.
  app.add_option_function<std::string>(
         "--version",
         [&o](const std::string& v) {
           // This is a ParseError with the Success exit code: main prints its text and exits with
           // 0, while a `put` line answers it as an error.
           if (v.empty()) throw CLI::CallForVersion("kolva-sim " + std::string(kolva::kVersion), 0);
           o.version = to_version(v);
         },
         "firmware version (default 1.3); without a value, print this program's version and exit")
      ->expected(0, 1)
      ->type_name("[M.N]");
  app.add_option_function<std::vector<std::string>>(
         "--param",
         [&o](const std::vector<std::string>& values) {
           for (const std::string& v : values) {
             const auto [id, value] = split_pair(v, '=', 255, 255, "--param");
             o.params[static_cast<std::uint8_t>(id)] = static_cast<std::uint8_t>(value);
           }
         },
         "initial value of a parameter (repeatable)")
      ->type_name("ID=VAL");
  app.add_flag("--no-device", o.faults.no_device,
               "fault: the cable echoes, nothing answers behind it")
      ->group("Faults");
  app.add_flag("--no-echo", o.faults.no_echo, "fault: nothing comes back at all")->group("Faults");
  app.add_option_function<std::vector<std::string>>(
         "--reject-block",
         [&o](const std::vector<std::string>& values) {
           for (const std::string& v : values) {
             const auto [k, n] = split_pair(v, ':', kMaxCount, kMaxCount, "--reject-block");
             o.faults.reject_block[k] = n;
           }
         },
         "reject block K (from 0) N times before accepting it (repeatable)")
      ->type_name("K:N")
      ->group("Faults");
  app.add_option_function<int>(
         "--silent-after-blocks", [&o](int k) { o.faults.silent_after_blocks = k; },
         "fall silent after K accepted blocks")
      ->type_name("K")
      ->check(CLI::Range(0, kMaxCount))
      ->group("Faults");
  app.add_flag("--bad-check", o.faults.bad_check, "replies carry a wrong check byte")
      ->group("Faults");
  // The simulator compares the count when a frame is complete, so 0 would act no sooner than 1.
  // With 3, a reply to the third frame is still written, and the line closes once it has been read
  // or a wait of about a second runs out.
  app.add_option_function<int>(
         "--hang-up-after", [&o](int k) { o.faults.hang_up_after_commands = k; },
         "pull the cable after K frames")
      ->type_name("K")
      ->check(CLI::Range(1, kMaxCount))
      ->group("Faults");
  app.add_option_function<std::string>(
         "--version-after-upload",
         [&o](const std::string& v) { o.version_after_upload = to_version(v); },
         "report this version once a whole image has arrived: both passes of its 97 blocks")
      ->type_name("M.N")
      ->group("Faults");
  // The range check runs on the IDs before this callback does, so the narrowing cast loses
  // nothing; the same holds for the two ID lists below.
  app.add_option_function<std::vector<int>>(
         "--silent-param",
         [&o](const std::vector<int>& ids) {
           for (int id : ids) o.faults.silent_params.insert(static_cast<std::uint8_t>(id));
         },
         "reads of ID get no reply (repeatable)")
      ->type_name("ID")
      ->check(CLI::Range(0, 255))
      ->group("Faults");
  app.add_option_function<std::vector<int>>(
         "--read-only-param",
         [&o](const std::vector<int>& ids) {
           for (int id : ids) o.faults.read_only_params.insert(static_cast<std::uint8_t>(id));
         },
         "writes to ID are acknowledged but not stored (repeatable)")
      ->type_name("ID")
      ->check(CLI::Range(0, 255))
      ->group("Faults");
  app.add_option_function<std::vector<int>>(
         "--garbled-param",
         [&o](const std::vector<int>& ids) {
           for (int id : ids) o.faults.garbled_params.insert(static_cast<std::uint8_t>(id));
         },
         "reads of ID get a reply with a wrong check byte (repeatable)")
      ->type_name("ID")
      ->check(CLI::Range(0, 255))
      ->group("Faults");
}

// Builds the command line; the values land in `s` once it is parsed.
void describe(CLI::App& app, Settings& s) {
  describe_unit(app, s.options);
  // What follows belongs to the whole run, not to one unit. It is kept out of describe_unit, so a
  // `put` line that names one of these options is refused.
  app.add_flag("--paced", s.options.paced, "send at the line rate, 19200 baud 8N1");
  app.add_option("--log", s.log_path, "write every frame received as a JSON line to FILE")
      ->type_name("FILE");
  app.add_flag("--until-stdin-closes", s.until_stdin_closes,
               "also stop when standard input reaches its end");
  app.add_flag("--control-stdin", s.control_stdin,
               "swap units from standard input, one line each (see below); its end stops the "
               "simulator");
}

const char* const kControlHelp =
    "Swapping units (--control-stdin), one line each on standard input:\n"
    "  take              the unit is taken away: the cable keeps echoing, nothing answers\n"
    "  put [OPTIONS]     a new unit is put behind the cable, made by the unit options\n"
    "                    (--code, --version, --param, --version-after-upload and the faults)\n"
    "Each line is answered on standard output once it has taken effect: \"unit N\" (the\n"
    "new unit's number; the first unit is 0), \"no unit\", or \"error: WHY\".";

// One control line; the answer to print.
std::string control(kolva::sim::Simulator& simulator, const std::string& line) {
  // Words are split at white space with no quoting, so an option's value cannot contain a space; a
  // carriage return left at the end of the line disappears too.
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  // Further words after `take` are ignored, and taking when there is no unit changes nothing and
  // gets the same answer.
  if (verb == "take") {
    simulator.take_unit();
    return "no unit";
  }
  if (verb != "put") return "error: \"" + verb + "\" is neither take nor put";
  CLI::App parser("a unit", "put");
  // A fresh Options for each line: nothing carries over from the unit before, its faults included.
  Options unit;
  describe_unit(parser, unit);
  std::vector<std::string> args;
  for (std::string word; words >> word;) args.push_back(word);
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  try {
    parser.parse(args);
  } catch (const CLI::ParseError& e) {
    // Parsing comes before put_unit, so a refused line leaves the present unit in place and uses
    // up no unit number.
    return std::string("error: ") + e.what();
  }
  return "unit " + std::to_string(simulator.put_unit(unit));
}

// Lets the control thread use the simulator only until the run stops: main
// closes it before the simulator goes, and a line that comes later is not
// carried out.
struct ControlGate {
  std::mutex mutex;
  bool closed = false;
};

// Control lines are read on a thread of their own; the end of standard input
// stops the run as a signal would.
void control_from_stdin(kolva::sim::Simulator& simulator, std::shared_ptr<ControlGate> gate) {
  // The thread is detached and may still be waiting for input when main leaves its block, so it
  // shares ownership of the gate. The simulator is only borrowed and may be touched only while the
  // gate is open.
  std::thread([&simulator, gate] {
    for (std::string line; std::getline(std::cin, line);) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      // Held until the answer is printed, so main cannot close the gate and destroy the simulator
      // in the middle of a command.
      const std::lock_guard lock(gate->mutex);
      if (gate->closed) return;
      std::cout << control(simulator, line) << std::endl;
    }
    // Main blocks this signal before starting any thread, so it stays pending until sigwait takes
    // it, even if the input ends before main gets there.
    kill(getpid(), SIGTERM);
  }).detach();
}

// Standard input is drained on a thread of its own; its end stops the run as a
// signal would.
void stop_when_stdin_closes() {
  std::thread([] {
    char buffer[256];
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      // What is read is thrown away. Only an interrupted read is tried again; the end of input and
      // any other error both leave the loop and stop the run.
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    kill(getpid(), SIGTERM);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  CLI::App app(
      "Plays the programming cable with one device behind it on a pseudo-terminal.\n"
      "The first line printed is the port to open; runs until SIGINT or SIGTERM.",
      "kolva-sim");
  describe(app, settings);
  app.footer(kControlHelp);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Requests for help or the program's version arrive as exceptions as well; app.exit prints
    // them and returns 0.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    std::cerr << "kolva-sim: " << e.what() << "\n(see kolva-sim --help)\n";
    return kUsageError;
  }
  // Declared outside the try block so that it outlives the simulator, whose thread writes to it
  // through log_stream until the simulator's destructor has joined that thread.
  std::ofstream log;
  if (!settings.log_path.empty()) {
    log.open(settings.log_path, std::ios::out | std::ios::trunc);
    if (!log) {
      std::cerr << "kolva-sim: cannot write the log \"" << settings.log_path << "\"\n";
      return kUsageError;
    }
    settings.options.log_stream = &log;
  }
  // Blocked before any thread starts, so every thread inherits it and only
  // sigwait below takes them: the simulator then ends through its destructor.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  const auto control_gate = std::make_shared<ControlGate>();
  try {
    kolva::sim::Simulator simulator(settings.options);
    // Printed and flushed before a control thread exists, so a script reading from a pipe gets the
    // path at once and no answer can come ahead of it.
    std::cout << simulator.port() << std::endl;
    // With both options given, control wins: its thread also stops the run at the end of input,
    // and two threads would compete for the same bytes.
    if (settings.control_stdin) {
      control_from_stdin(simulator, control_gate);
    } else if (settings.until_stdin_closes) {
      stop_when_stdin_closes();
    }
    int signal = 0;
    sigwait(&stop_signals, &signal);
    // Declared after the simulator, the lock is released before the simulator is destroyed. A
    // control line waiting for it then finds the gate closed and returns without touching the
    // simulator.
    const std::lock_guard lock(control_gate->mutex);
    control_gate->closed = true;
  } catch (const std::exception& e) {
    std::cerr << "kolva-sim: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
