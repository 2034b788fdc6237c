#pragma once
// Ctrl-C and SIGTERM. The first one asks the running command to stop at its
// next safe point (an upload finishes the frame on the wire first) and to end
// with exit code 128 + the signal's number; a second one ends the process at
// once.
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

}  // namespace kolva::cli
