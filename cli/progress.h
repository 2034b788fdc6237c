#pragma once
// The upload's progress on the terminal: pass, block, percent, retries and
// time taken. On a terminal one line is redrawn in place; elsewhere (a pipe,
// a log) a line is written per pass and per refused attempt.
#include <chrono>
#include <ostream>

#include "firmware_upload.h"

namespace kolva::cli {

class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool redraw);

  void on_event(const UploadEvent& event);
  // Ends the line being redrawn.
  void finish();

  int retries() const { return retries_; }
  double elapsed_s() const;

 private:
  void draw(const UploadEvent& event, int done);

  std::ostream& err_;
  bool redraw_;
  bool line_open_ = false;
  int retries_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace kolva::cli
