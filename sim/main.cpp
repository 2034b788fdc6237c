// kolva-sim: the cable with one device on a pseudo-terminal, for trying the
// tool by hand and for scripts. Prints the port's path as its first line.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "simulator.h"

namespace {

using kolva::sim::Options;
using kolva::sim::VersionPair;

constexpr int kUsageError = 2;

constexpr std::string_view kUsage = R"(usage: kolva-sim [options]
Plays the programming cable with one device behind it on a pseudo-terminal.
The first line printed is the port to open; runs until SIGINT or SIGTERM.

  --code N                 device code: 0..255, or one letter such as H (default H)
  --version M.N            firmware version (default 1.3)
  --param ID=VAL           initial value of a parameter (repeatable)
  --paced                  send at the line rate, 19200 baud 8N1
  --log FILE               write every frame received as a JSON line to FILE
  --until-stdin-closes     also stop when standard input reaches its end
faults:
  --no-device              the cable echoes, nothing answers behind it
  --no-echo                nothing comes back at all
  --reject-block K:N       reject block K (from 0) N times before accepting it (repeatable)
  --silent-after-blocks K  fall silent after K accepted blocks
  --bad-check              replies carry a wrong check byte
  --hang-up-after K        pull the cable after K frames
  --version-after-upload M.N
                           report this version after an upload
  --silent-param ID        reads of ID get no reply (repeatable)
  --read-only-param ID     writes to ID are acknowledged but not stored (repeatable)
  --help                   this text
)";

struct UsageError {
  std::string message;
};

int to_int(std::string_view text, int low, int high, std::string_view what) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    throw UsageError{std::string(what) + " must be a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + std::string(text) + "\""};
  return value;
}

std::uint8_t to_byte(std::string_view text, std::string_view what) {
  return static_cast<std::uint8_t>(to_int(text, 0, 255, what));
}

// "A:B" split at `sep`; both halves non-empty.
std::pair<std::string_view, std::string_view> split(std::string_view text, char sep,
                                                    std::string_view what) {
  const auto at = text.find(sep);
  if (at == std::string_view::npos || at == 0 || at + 1 == text.size())
    throw UsageError{std::string(what) + " must look like A" + sep + "B, not \"" +
                     std::string(text) + "\""};
  return {text.substr(0, at), text.substr(at + 1)};
}

VersionPair to_version(std::string_view text) {
  const auto [major, minor] = split(text, '.', "a version");
  return {to_byte(major, "a version's major"), to_byte(minor, "a version's minor")};
}

struct Settings {
  Options options;
  std::string log_path;
  bool until_stdin_closes = false;
  bool help = false;
};

Settings parse(const std::vector<std::string_view>& args) {
  Settings s;
  Options& o = s.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) throw UsageError{std::string(flag) + " needs a value"};
      return args[++i];
    };
    if (flag == "--help" || flag == "-h") {
      s.help = true;
    } else if (flag == "--code") {
      const std::string_view v = value();
      const bool letter = v.size() == 1 && !(v[0] >= '0' && v[0] <= '9');
      o.device_code = letter ? static_cast<std::uint8_t>(v[0]) : to_byte(v, "--code");
    } else if (flag == "--version") {
      o.version = to_version(value());
    } else if (flag == "--param") {
      const auto [id, val] = split(value(), '=', "--param");
      o.params[to_byte(id, "a parameter id")] = to_byte(val, "a parameter value");
    } else if (flag == "--paced") {
      o.paced = true;
    } else if (flag == "--log") {
      s.log_path = value();
    } else if (flag == "--until-stdin-closes") {
      s.until_stdin_closes = true;
    } else if (flag == "--no-device") {
      o.faults.no_device = true;
    } else if (flag == "--no-echo") {
      o.faults.no_echo = true;
    } else if (flag == "--reject-block") {
      const auto [k, n] = split(value(), ':', "--reject-block");
      o.faults.reject_block[to_int(k, 0, 1 << 20, "a block index")] =
          to_int(n, 0, 1 << 20, "a rejection count");
    } else if (flag == "--silent-after-blocks") {
      o.faults.silent_after_blocks = to_int(value(), 0, 1 << 20, "--silent-after-blocks");
    } else if (flag == "--bad-check") {
      o.faults.bad_check = true;
    } else if (flag == "--hang-up-after") {
      o.faults.hang_up_after_commands = to_int(value(), 1, 1 << 20, "--hang-up-after");
    } else if (flag == "--version-after-upload") {
      o.version_after_upload = to_version(value());
    } else if (flag == "--silent-param") {
      o.faults.silent_params.insert(to_byte(value(), "--silent-param"));
    } else if (flag == "--read-only-param") {
      o.faults.read_only_params.insert(to_byte(value(), "--read-only-param"));
    } else {
      throw UsageError{"unknown argument \"" + std::string(flag) + "\""};
    }
  }
  return s;
}

// Standard input is drained on a thread of its own; its end stops the run as a
// signal would.
void stop_when_stdin_closes() {
  std::thread([] {
    char buffer[256];
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    kill(getpid(), SIGTERM);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  try {
    settings = parse(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "kolva-sim: " << e.message << "\n(see kolva-sim --help)\n";
    return kUsageError;
  }
  if (settings.help) {
    std::cout << kUsage;
    return 0;
  }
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
  try {
    kolva::sim::Simulator simulator(settings.options);
    std::cout << simulator.port() << std::endl;
    if (settings.until_stdin_closes) stop_when_stdin_closes();
    int signal = 0;
    sigwait(&stop_signals, &signal);
  } catch (const std::exception& e) {
    std::cerr << "kolva-sim: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
