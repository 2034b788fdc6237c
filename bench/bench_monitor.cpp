// The device monitor against a device at the real line rate: the time of an
// idle tick (4 commands) and of an identifying tick (14 commands) as ratios
// to their line time, and the CPU the tool spends monitoring an idle device.
//   bench_monitor [seconds of idle monitoring, default 30]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_common.h"
#include "device_thread.h"
#include "form.h"
#include "simulator.h"

using namespace kolva;
using namespace kolva::bench;

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void tick_ratios() {
  sim::Simulator device({.paced = true});
  ScratchDir dir;
  dir.write("KVAT.ini", "[KVAT]\r\nPort=" + device.port() + "\r\n");
  QuietHost host;
  FormEnvironment env;
  env.working_dir = dir.path();
  TForm1 form(host, env);
  form.FormCreate();
  form.TimerMyTimer();  // identifies the device

  constexpr int kTicks = 40;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTicks; ++i) form.TimerMyTimer();
  print_ratio("idle tick (4 commands)", ms_since(start) / kTicks, 4 * kCommandLineMs, 1.05);

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTicks; ++i) {
    form.device_code = 0;  // as after a cable search: the next tick identifies anew
    form.TimerMyTimer();
  }
  print_ratio("identifying tick (14 commands)", ms_since(start) / kTicks, 14 * kCommandLineMs,
              1.05);
}

// The simulator runs as a process of its own, so only the tool's CPU is counted.
void idle_cpu(int seconds) {
  int out[2];
  if (pipe(out) != 0) return;
  const pid_t sim = fork();
  if (sim == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(KOLVA_SIM_PATH, KOLVA_SIM_PATH, "--paced", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string port;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') port += c;

  ScratchDir dir;
  dir.write("KVAT.ini", "[KVAT]\r\nPort=" + port + "\r\n");
  QuietHost host;
  FormEnvironment env;
  env.working_dir = dir.path();
  {
    DeviceThread thread(host, env);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up and identification
    std::string status;
    thread.run([&](TForm1& f) { status = f.state().status_lbl.caption; });
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds() - cpu_before;
    const double wall = ms_since(start) / 1000.0;
    std::printf("idle monitoring, %d s (%s): CPU %.3f s = %.3f %% of one core (goal < 1 %%) %s\n",
                seconds, status.c_str(), cpu, 100.0 * cpu / wall,
                100.0 * cpu / wall < 1.0 ? "ok" : "OVER");
  }
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  close(out[0]);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  tick_ratios();
  idle_cpu(seconds);
  return 0;
}
