// The batch tool's command line: what to compare, where the report goes and what to print.
#pragma once

#include <string>
#include <vector>

#include "engine/comparison_request.h"

namespace rowlark::cli {

enum class action { compare, help, version };

// How the outcome is told on stdout.
enum class telling { summary, quiet, json, text };

struct options {
  action what = action::compare;
  std::string left, right, output;  // output empty: a fresh default name
  std::vector<sheet_pair> pairs;    // empty: sheets of the same title
  comparison_limits limits;
  unsigned threads = default_thread_budget();  // --threads
  telling tell = telling::summary;
};

// The most --threads takes.
inline constexpr unsigned max_threads = 256;

// Bad usage, told with the usage line and exit status 2.
struct usage_error {
  std::string what;
};

// Throws usage_error.
options parse_options(int argc, char** argv);

// "LSHEET:RSHEET[:THRESHOLD[:COLUMNS]]", where "\:" and "\\" in a sheet name stand for ":" and
// "\"; COLUMNS is the rest as typed. Throws usage_error.
sheet_pair parse_pair(const std::string& text);
// The pair as -p takes it back: "Q1\:2024:在庫".
std::string pair_text(const sheet_pair& pair);

extern const char* const usage_text;
// The rest of --help, with the default limits.
std::string help_text();

}  // namespace rowlark::cli
