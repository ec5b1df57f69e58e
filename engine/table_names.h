// The names of the report's Excel tables count on from one report to the next while the program
// runs ("table1", "table2", ...), so the caller keeps one of these for as long as it makes
// reports and hands it to every run.
#pragma once

#include <string>

namespace rowlark {

class table_names {
 public:
  // "table1" the first time, then "table2", ... Each table takes two: one for its display name
  // ("t_" + name), the next for its table style name ("s_" + name).
  std::string next() { return "table" + std::to_string(++count_); }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

}  // namespace rowlark
