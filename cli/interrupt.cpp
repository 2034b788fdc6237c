#include "interrupt.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <cstdlib>
#else
#include <unistd.h>
#endif

namespace kolva::cli {
namespace {

// A signal handler can only reach state of this kind: one lock-free flag per
// process (on Windows the handler runs on a thread of its own).
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int signal) {
  if (g_received.exchange(signal) != 0) _exit(128 + signal);  // the second one: the user insists
#ifdef _WIN32
  std::signal(signal, on_signal);  // the runtime resets the handler on delivery
#endif
}

#ifdef _WIN32
using Previous = void (*)(int);
Previous g_previous_int = SIG_DFL;
Previous g_previous_term = SIG_DFL;
#else
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};
#endif

}  // namespace

InterruptHandlers::InterruptHandlers() {
#ifdef _WIN32
  g_previous_int = std::signal(SIGINT, on_signal);
  g_previous_term = std::signal(SIGTERM, on_signal);
#else
  // No SA_RESTART: a read of the terminal (the confirmation) returns at once.
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Neither signal interrupts the handler of the other.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &g_previous_int);
  sigaction(SIGTERM, &action, &g_previous_term);
#endif
}

InterruptHandlers::~InterruptHandlers() {
#ifdef _WIN32
  std::signal(SIGINT, g_previous_int);
  std::signal(SIGTERM, g_previous_term);
#else
  sigaction(SIGINT, &g_previous_int, nullptr);
  sigaction(SIGTERM, &g_previous_term, nullptr);
#endif
}

int InterruptHandlers::received() {
  return g_received.load();
}

}  // namespace kolva::cli
