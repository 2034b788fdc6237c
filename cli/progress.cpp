/*
 * Turns upload events into a progress display: on_event picks what to show, draw writes it, and
 * finish closes the line that a redraw left open, as before each new pass.
 */
#include "progress.h"

#include <cstdio>
#include <string>

namespace kolva::cli {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::ostream& err, bool redraw) : err_(err), redraw_(redraw) {}

double ProgressBar::elapsed_s() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressBar::draw(const UploadEvent& e, int done) {
  // Whole-number division rounds down: 5 of 20 blocks give 25% and 5 * 30 / 20 = 7 filled cells.
  // An upload of no blocks shows as full, which also avoids a division by zero.
  const int percent = e.blocks > 0 ? done * 100 / e.blocks : 100;
  const int filled = e.blocks > 0 ? done * kBarWidth / e.blocks : kBarWidth;
  char line[160];
  std::snprintf(line, sizeof line, "pass %d/%d [%s%s] block %d/%d %3d%%  retries %d  %.1f s",
                e.pass + 1, kUploadPasses,
                std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), done,
                e.blocks, percent, retries_, elapsed_s());
  err_ << (redraw_ ? "\r" : "") << line << (redraw_ ? "" : "\n") << std::flush;
  line_open_ = redraw_;
}

void ProgressBar::on_event(const UploadEvent& e) {
  switch (e.kind) {
    case UploadEvent::kPassStarted:
      finish();
      if (redraw_) draw(e, 0);
      break;
    case UploadEvent::kBlockSent:
      // Blocks count from 0, so the last of 20 is 19; without redraw only that one writes a line.
      if (redraw_ || e.block + 1 == e.blocks) draw(e, e.block + 1);
      break;
    case UploadEvent::kBlockFailed:
      ++retries_;
      if (redraw_) {
        // The failed block is not counted as done: a failure of block 4 shows 4, the number of
        // blocks before it.
        draw(e, e.block);
      } else {
        err_ << "pass " << e.pass + 1 << ": block " << e.block + 1 << " "
             << failed_attempt_text(e.outcome) << " (attempt " << e.attempt << " of "
             << kBlockAttempts << ")\n";
      }
      break;
  }
}

void ProgressBar::finish() {
  if (line_open_) err_ << '\n' << std::flush;
  line_open_ = false;
}

}  // namespace kolva::cli
