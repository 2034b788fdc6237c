// The station at the real line rate on 1, 2, 4 and 8 cables at once, one
// unit each needing the firmware (97 blocks, two passes) and two settings:
// the wall time of the whole round as a ratio to one unit's line time, and
// the CPU the station used. The simulators run as processes of their own, so
// only the station's CPU is counted. Goal: 8 cables within 1.05 of one unit.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "package_maker.h"
#include "station.h"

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

bool round_of(int cables) {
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
  std::snprintf(what, sizeof what, "station, %d cable%s", cables, cables == 1 ? "" : "s");
  print_ratio(what, ms, unit_line_ms(), 1.05);
  std::printf("%-34s CPU %.3f s = %.2f %% of one core, %.3f s a cable\n", "", cpu,
              100.0 * cpu / (ms / 1000.0), cpu / cables);
  return true;
}

}  // namespace

int main() {
  bool ok = true;
  for (int cables : {1, 2, 4, 8}) ok = round_of(cables) && ok;
  return ok ? 0 : 1;
}
