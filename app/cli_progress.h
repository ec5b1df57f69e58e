// The run's progress as one line on a terminal: "rowlark-cli: aligning pair 2 of 3 ... 45%",
// drawn over itself and erased at the end. Nothing at all when the stream is not a terminal, so
// logs of scripts and CI stay clean.
#pragma once

#include <mutex>
#include <string>

#include "engine/progress.h"
#include "os/console.h"

namespace rowlark::cli {

class progress_line {
 public:
  // Draws on the stream when it is a terminal and `wanted`.
  progress_line(os::stream s, bool wanted);
  ~progress_line() { erase(); }
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;

  // Redraws only when the text changes, so a run of a million rows writes a few hundred lines.
  void show(const progress& p);
  // Leaves the terminal line empty for what is printed next.
  void erase();

 private:
  void put(const std::string& bytes) const;

  os::stream stream_;
  bool active_;
  std::mutex lock_;
  std::string shown_;
};

// "reading L and R ... 0%", "aligning pair 2 of 3 ... 45%", "writing the report ... 100%".
std::string progress_text(const progress& p);

}  // namespace rowlark::cli
