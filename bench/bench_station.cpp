// The station at the real line rate on 1, 2, 4 and 8 cables at once, one
// unit each needing the firmware (97 blocks, two passes) and two settings:
// the wall time of the whole round as a ratio to one unit's line time, and
// the CPU the station used. The simulators run as processes of their own, so
// only the station's CPU is counted. Goal: 8 cables within 1.05 of one unit.
// Then, with a PostgreSQL server of its own on the loopback address, the 8
// cables again with every unit sent to it as it is logged (the same goal: no
// cable waits for the database), and a log of 10,000 waiting rows sent
// (goal: under 10 s).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <cstdlib>
#include <optional>

#include "bench_common.h"
#include "package_maker.h"
#include "postgres_cluster.h"
#include "station.h"
#include "station_log.h"
#include "station_sender.h"
#include "unit_id.h"

using namespace kolva;
using namespace kolva::bench;

namespace {

constexpr int kBlocks = 97;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct SimProcess {
  pid_t pid = -1;
  std::string port;
};

SimProcess start_sim() {
  int out[2];
  SimProcess sim;
  if (pipe(out) != 0) return sim;
  sim.pid = fork();
  if (sim.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(KOLVA_SIM_PATH, KOLVA_SIM_PATH, "--paced", "--version", "1.3", "--version-after-upload",
          "1.4", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') sim.port += c;
  close(out[0]);
  return sim;
}

// The bytes one unit puts on the line, echo and replies: the cable probe, 13
// commands (the presence check, code and version, the version after the
// upload, two settings written and read back, the other three read) and the
// blocks of both passes.
double unit_line_ms() {
  return 2 * kByteTimeMs + 13 * kCommandLineMs + 2 * kBlocks * kBlockLineMs;
}

// Where the rounds with a database keep their logs.
const std::filesystem::path& scratch_dir() {
  static const ScratchDir dir;
  return dir.path();
}

// The station's log and its sender, when the round has a database.
struct Sending {
  Sending(const std::filesystem::path& file, const std::string& conninfo) {
    if (log.open(file, "bench") != StationLogOpen::kOpened) return;
    SenderConfig config;
    config.log = file;
    config.log_size = [this] { return log.size(); };
    config.database = make_unit_database(conninfo).database;
    if (!config.database) return;
    sender.emplace(std::move(config));
    const SenderStatus first = sender->start();
    if (first.state != SenderStatus::State::kSending) {
      std::printf("the database is not there: %s\n", first.why.c_str());
      sender.reset();
    }
  }
  StationLog log;
  std::optional<StationSender> sender;
};

bool round_of(int cables, const std::string* conninfo = nullptr) {
  std::vector<SimProcess> sims;
  std::vector<std::string> ports;
  const auto stop_sims = [&sims] {
    // Only simulators that were started: kill(-1) would signal every process
    // of the user.
    for (const SimProcess& sim : sims) {
      if (sim.pid <= 0) continue;
      kill(sim.pid, SIGTERM);
      waitpid(sim.pid, nullptr, 0);
    }
  };
  for (int i = 0; i < cables; ++i) {
    sims.push_back(start_sim());
    if (sims.back().pid <= 0 || sims.back().port.empty()) {
      std::printf("%d cables: simulator %d did not start\n", cables, i + 1);
      stop_sims();
      return false;
    }
    ports.push_back(sims.back().port);
  }
  StationRecipe recipe;
  recipe.device_code = 'H';
  recipe.firmware = StationFirmware{{1, 4}, testing::test_image(kBlocks)};
  recipe.settings = {{&kSettings[1], 1}, {&kSettings[2], 2}};
  StationConfig config;
  config.ports = [ports] { return ports; };
  config.units = cables;
  std::optional<Sending> sending;
  if (conninfo) {
    sending.emplace(scratch_dir() / ("round-" + std::to_string(cables) + ".csv"), *conninfo);
    if (!sending->sender) {
      stop_sims();
      return false;
    }
    config.station_name = "bench";
    config.record = [&sending](const UnitRecord& r) {
      std::optional<std::string> error = sending->log.append(r);
      if (!error) sending->sender->rows_added();
      return error;
    };
  }
  Station station(recipe, config);
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const StationSummary summary = station.run();
  const double ms = ms_since(start);
  const double cpu = cpu_seconds() - cpu_before;
  stop_sims();
  if (summary.passed != cables) {
    std::printf("%d cables: only %d of the units passed\n", cables, summary.passed);
    return false;
  }
  char what[64];
  std::snprintf(what, sizeof what, "station, %d cable%s%s", cables, cables == 1 ? "" : "s",
                conninfo ? ", --database" : "");
  print_ratio(what, ms, unit_line_ms(), 1.05);
  std::printf("%-34s CPU %.3f s = %.2f %% of one core, %.3f s a cable\n", "", cpu,
              100.0 * cpu / (ms / 1000.0), cpu / cables);
  if (!sending) return true;
  const SenderStatus sent =
      sending->sender->finish(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  std::printf("%-34s %lld of %d units in the database, %lld waiting\n", "", sent.in_database,
              cables, sent.waiting);
  return sent.in_database == cables;
}

// A log of `rows` units that wait to be sent, sent on the loopback.
bool send_waiting(int rows, const std::string& conninfo) {
  const std::filesystem::path file = scratch_dir() / "waiting.csv";
  {
    std::ofstream out(file, std::ios::binary);
    out << StationLog::header() << "\n";
    for (int i = 0; i < rows; ++i) {
      UnitRecord r;
      r.time = std::chrono::system_clock::now();
      r.port = "/dev/ttyUSB" + std::to_string(i % 8);
      r.device_code = 72;
      r.firmware_before = FirmwareVersion{1, 3};
      r.firmware_after = FirmwareVersion{1, 4};
      r.flashed = true;
      r.result = UnitResult::kPassed;
      r.station = "bench";
      r.unit_id = new_unit_id();
      out << StationLog::row(r) << "\n";
    }
  }
  Sending sending(file, conninfo);
  if (!sending.sender) return false;
  const auto start = std::chrono::steady_clock::now();
  const SenderStatus sent = sending.sender->finish(TimePoint::max());
  const double seconds = ms_since(start) / 1000.0;
  std::printf("%-34s %9.2f s   %lld rows in the database, %.0f rows/s  (goal < 10 s) %s\n",
              "sending 10000 waiting rows", seconds, sent.in_database, rows / seconds,
              seconds < 10 && sent.in_database == rows ? "ok" : "OVER");
  return sent.in_database == rows;
}

}  // namespace

int main() {
  bool ok = true;
  for (int cables : {1, 2, 4, 8}) ok = round_of(cables) && ok;
  if (const auto why = testing::PostgresCluster::missing()) {
    std::printf("the rounds with a database are left out: %s\n", why->c_str());
    return ok ? 0 : 1;
  }
  const testing::PostgresCluster server(testing::PostgresCluster::Listen::kLoopback);
  for (const auto& [name, value] : server.client_env()) {
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  const std::string conninfo = server.conninfo();
  ok = round_of(8, &conninfo) && ok;
  ok = send_waiting(10'000, conninfo) && ok;
  return ok ? 0 : 1;
}
