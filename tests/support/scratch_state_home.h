#pragma once
// Every tool a test process runs, in the process or as a child, keeps its
// upload journal in a scratch folder of that process, never in the user's
// state folder: a journal left there by an upload a test cut short would be
// offered to the user's next window, and to the next test whose simulator
// gets the same terminal name.
#include <cstdlib>

#include "temp_dir.h"

namespace kolva::testing {

struct ScratchStateHome {
  TempDir dir;
  ScratchStateHome() { ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1); }
};

// Set before main, while the process has one thread.
inline const ScratchStateHome kScratchStateHome;

}  // namespace kolva::testing
