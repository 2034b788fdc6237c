#include "interrupt.h"

#include <atomic>
#include <cstdlib>

namespace kolva::cli {
namespace {

// A signal handler can only reach state of this kind: one lock-free flag per
// process (on Windows the handler runs on a thread of its own).
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void record_interrupt(int signal) {
  if (g_received.exchange(signal) != 0) std::_Exit(128 + signal);  // the user insists
}

int InterruptHandlers::received() {
  return g_received.load();
}

}  // namespace kolva::cli
