#include <csignal>

#include "interrupt.h"

namespace kolva::cli {
namespace {

using Handler = void (*)(int);
Handler g_previous_int = SIG_DFL;
Handler g_previous_term = SIG_DFL;

extern "C" void on_signal(int signal) {
  record_interrupt(signal);
  std::signal(signal, on_signal);  // the runtime resets the handler on delivery
}

}  // namespace

// Windows has no SIGHUP and no SIGPIPE: a closed console comes as a console
// event, and a write to a closed pipe fails without a signal.
InterruptHandlers::InterruptHandlers() {
  g_previous_int = std::signal(SIGINT, on_signal);
  g_previous_term = std::signal(SIGTERM, on_signal);
}

InterruptHandlers::~InterruptHandlers() {
  std::signal(SIGINT, g_previous_int);
  std::signal(SIGTERM, g_previous_term);
}

}  // namespace kolva::cli
