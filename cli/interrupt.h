#pragma once
// Ctrl-C, SIGTERM and SIGHUP (a closed terminal, a dropped remote session).
// The first one asks the running command to stop at its next safe point (an
// upload finishes the frame on the wire first) and to end with exit code
// 128 + the signal's number; a second one ends the process at once. A closed
// pipe on an output stream ends nothing: what cannot be written is dropped.
// The handlers themselves are per platform (interrupt_posix.cpp,
// interrupt_win32.cpp).
namespace kolva::cli {

class InterruptHandlers {
 public:
  InterruptHandlers();   // installs the handlers
  ~InterruptHandlers();  // puts the previous ones back
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;

  // The signal received so far, 0 when none.
  static int received();
};

// What a platform's handler does with a signal: the first is kept for the
// command to see, a second one ends the process. Safe in a signal handler.
void record_interrupt(int signal);

}  // namespace kolva::cli
