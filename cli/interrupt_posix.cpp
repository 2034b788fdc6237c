#include <csignal>
#include <iterator>

#include "interrupt.h"

namespace kolva::cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_signal(int signal) {
  record_interrupt(signal);
}

struct sigaction g_previous[std::size(kStopSignals)]{};
struct sigaction g_previous_pipe {};

}  // namespace

InterruptHandlers::InterruptHandlers() {
  // No SA_RESTART: a read of the terminal (the confirmation) returns at once.
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // None of them interrupts the handler of another.
  for (const int s : kStopSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &action, &g_previous[i]);
  // A reader that went away (`| head -c1`) must not end an upload: the write
  // fails instead, and the output is dropped.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &g_previous_pipe);
}

InterruptHandlers::~InterruptHandlers() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &g_previous[i], nullptr);
  sigaction(SIGPIPE, &g_previous_pipe, nullptr);
}

}  // namespace kolva::cli
