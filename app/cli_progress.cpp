/*
 * Words a run's progress and keeps it on a single terminal line that is rewritten in place. show()
 * and erase() share shown_, the text now on the screen, and take the lock before they touch it;
 * when it is empty there is nothing to erase. A line that is not active returns before the lock
 * and writes nothing.
 */
#include "cli_progress.h"

#include <cmath>

namespace rowlark::cli {

std::string progress_text(const progress& p) {
  std::string what;
  switch (p.step) {
    case run_step::reading_left:
    case run_step::reading_right:
      what = "reading L and R";
      break;
    case run_step::comparing:
      what = "aligning pair " + std::to_string(p.pair) + " of " + std::to_string(p.pairs);
      break;
    case run_step::writing:
      what = "writing the report";
      break;
  }
  // NaN and infinities count as 0 and the rest is clamped to 0..1, since converting an
  // unrepresentable double to int is undefined. The cast truncates: 0.459 shows as 45%.
  double fraction = std::isfinite(p.fraction) ? std::fmin(std::fmax(p.fraction, 0.0), 1.0) : 0.0;
  return what + " ... " + std::to_string(static_cast<int>(fraction * 100.0)) + "%";
}

progress_line::progress_line(os::stream s, bool wanted)
    : stream_(s), active_(wanted && os::ansi_terminal(s)) {}

void progress_line::show(const progress& p) {
  if (!active_) return;
  std::string text = "rowlark-cli: " + progress_text(p);
  std::lock_guard guard(lock_);
  if (text == shown_) return;
  shown_ = text;
  // The carriage return goes back to the line's start, and the escape sequence clears what a
  // longer text left behind.
  put("\r" + text + "\x1b[K");
}

void progress_line::erase() {
  if (!active_) return;
  std::lock_guard guard(lock_);
  if (shown_.empty()) return;
  shown_.clear();
  put("\r\x1b[K");
}

void progress_line::put(const std::string& bytes) const {
  // A terminal that went away takes no progress; the run goes on.
  (void)os::write_text(stream_, bytes);
}

}  // namespace rowlark::cli
