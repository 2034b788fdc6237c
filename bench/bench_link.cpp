// How close the link comes to the line's own limit: an answered command and an
// acknowledged block against the simulator paced at 19200 baud 8N1. A command
// moves 9 bytes back (6 echo, 3 reply), a block 80 (77 echo, 3 reply).
//
// The runs are split into rounds; the ratio compared with the goal is the mean
// of the best round, since other load on a shared machine only ever adds time.
// The mean and median over all runs are printed beside it.
//
// usage: bench_link [commands [blocks]]   (defaults 200 and 50, in 5 rounds each)
// Exits 1 when an exchange failed or a ratio is above the goal.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench_common.h"
#include "comport.h"
#include "protocol.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalRatio = 1.05;
constexpr int kWarmUp = 5;
constexpr int kRounds = 5;

struct Result {
  double best_round_ms = 0;  // mean of the fastest round: what the goal is checked on
  double mean_ms = 0;
  double median_ms = 0;
  int runs = 0;
  int failures = 0;
};

Result measure(int count, const std::function<bool(int)>& exchange) {
  Result result;
  for (int i = 0; i < kWarmUp; ++i) exchange(i);
  const int per_round = std::max(1, count / kRounds);
  std::vector<double> times;
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    double round_ms = 0;
    for (int i = 0; i < per_round; ++i) {
      const auto begin = Clock::now();
      if (!exchange(round * per_round + i)) ++result.failures;
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      times.push_back(ms);
      round_ms += ms;
    }
    round_ms /= per_round;
    best = round == 0 ? round_ms : std::min(best, round_ms);
  }
  result.runs = static_cast<int>(times.size());
  result.best_round_ms = best;
  double total = 0;
  for (double t : times) total += t;
  result.mean_ms = total / result.runs;
  std::nth_element(times.begin(), times.begin() + result.runs / 2, times.end());
  result.median_ms = times[result.runs / 2];
  return result;
}

bool report(const char* what, const Result& r, int line_bytes, double line_ms) {
  const double ratio = r.best_round_ms / line_ms;
  const bool ok = r.failures == 0 && ratio <= kGoalRatio;
  std::printf("%-8s %6.3f ms = %.3f x line time (%d bytes = %.3f ms) %s\n", what, r.best_round_ms,
              ratio, line_bytes, line_ms, ok ? "ok" : "ABOVE GOAL OR FAILED");
  std::printf("         all %d runs: mean %.3f x, median %.3f x; %d failed\n", r.runs,
              r.mean_ms / line_ms, r.median_ms / line_ms, r.failures);
  return ok;
}

kolva::Block block_for(int i) {
  kolva::Block block{};
  for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::uint8_t>(i * 31 + k);
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  const int commands = argc > 1 ? std::atoi(argv[1]) : 200;
  const int blocks = argc > 2 ? std::atoi(argv[2]) : 50;
  if (commands <= 0 || blocks <= 0) {
    std::fprintf(stderr, "usage: bench_link [commands [blocks]]\n");
    return 2;
  }

  kolva::sim::Options options;
  options.paced = true;
  kolva::sim::Simulator simulator(options);
  kolva::Comport com;
  if (com.com_open(simulator.port(), kolva::kLineBaud) == kolva::kNoPort) {
    std::fprintf(stderr, "bench_link: cannot open %s\n", simulator.port().c_str());
    return 1;
  }

  std::printf("link against the simulator paced at 19200 baud 8N1 (goal: at most %.2f x)\n",
              kGoalRatio);
  const Result command = measure(
      commands, [&](int) { return com.com_read_param_checked(kolva::PARAM_DEVICE_CODE).ok(); });
  const Result block = measure(blocks, [&](int i) { return com.com_send_block(block_for(i)); });
  const bool command_ok = report("command:", command, 9, kolva::bench::kCommandLineMs);
  const bool block_ok = report("block:", block, 80, kolva::bench::kBlockLineMs);
  return command_ok && block_ok ? 0 : 1;
}
