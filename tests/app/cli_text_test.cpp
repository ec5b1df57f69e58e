// rowlark-cli --text: the flagged rows as lines, no report, and the usual exit status; at a size
// past its output buffer, the lines against the report of the same pair read back.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "engine/constants.h"
#include "tests/app/cli_fixture.h"
#include "xlsx/model/cell_ref.h"

namespace rowlark::testing {
namespace {

TEST_F(Cli, TextPrintsTheFlaggedRowsAndWritesNoReport) {
  fs::copy_file(left, dir / "same.xlsx");
  const std::string same = (dir / "same.xlsx").string();
  struct text_case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string error;  // a line of stderr, without the prefix
  } cases[] = {
      {{left, right, "-p", "Stock:Stock:0.50"},
       1,
       "sh00 L3/R3 C: 20 => 25\nsh00 -/R4 right only\nsh00 L5/- left only\n",
       ""},
      // At 1.00 only the heading and apple pair (the summary counts 3 left and 3 right only).
      {{left, right, "-p", "Notes:Drafts", "-p", "Stock:Stock"},
       1,
       "sh00 L1/- left only\nsh00 -/R1 right only\nsh01 L3/- left only\nsh01 L4/- left only\n"
       "sh01 L5/- left only\nsh01 -/R3 right only\nsh01 -/R4 right only\n"
       "sh01 -/R5 right only\n",
       ""},
      // Keyed by id and name: the quantity alone decides.
      {{left, right, "-p", "Stock:Stock:1.00:A:B/C"},
       1,
       "sh00 L3/R3 C: 20 => 25\nsh00 -/R4 right only\nsh00 L5/- left only\n",
       ""},
      {{left, right, "-p", "Stock:Stock:1.00:A:B/B", "-p", "Stock:Nope"},
       2,
       "sh00 -/R4 right only\nsh00 L5/- left only\n",
       "pair 2 (Stock:Nope): no sheet \"Nope\" in " + right},
      {{left, same, "-p", "Stock:Stock"}, 0, "", ""},
      {{left, right},
       1,
       "sh00 L3/- left only\nsh00 L4/- left only\nsh00 L5/- left only\n"
       "sh00 -/R3 right only\nsh00 -/R4 right only\nsh00 -/R5 right only\n",
       "sheet \"Notes\" is only in"},  // pairs of the same title, as without --text
      {{left, right, "-o", "out.xlsx"}, 2, "", "--text writes no report"},
      {{left, right, "--json"}, 2, "", "exclude each other"},
  };
  for (const text_case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--text");
    SCOPED_TRACE(::testing::PrintToString(args));
    cli_result r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    if (c.error.empty()) {
      EXPECT_EQ(r.err, "");
    }
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      EXPECT_TRUE(e.path().extension() != ".xlsx" || e.path().string() == left ||
                  e.path().string() == right || e.path().string() == same)
          << e.path() << " written";
  }
}

#ifndef _WIN32
// The report's flagged rows as --text tells them: "L12/R13 C: a => b" for each changed cell of
// the difference columns, read from the merged region; "L7/- left only", "-/R9 right only".
std::multiset<std::string> flagged_in_report(const fs::path& report, int columns) {
  auto wb = read_xlsx(report);
  const worksheet& ws = *wb->find_sheet("sh00");
  const int left_number = 14, right_number = 15 + columns, merged = 2 * columns + 17;
  std::multiset<std::string> lines;
  for (int row = 5; row <= ws.max_row(); ++row) {
    if (ws.value(row, 6) != cell_value(std::string("x"))) continue;
    const auto number = [&](int col, char side) {
      const auto* n = std::get_if<std::int64_t>(&ws.value(row, col));
      return n ? side + std::to_string(*n) : std::string("-");
    };
    const std::string label = number(left_number, 'L') + "/" + number(right_number, 'R');
    if (label.starts_with("-/")) lines.insert(label + " right only");
    if (label.ends_with("/-")) lines.insert(label + " left only");
    if (label.find('-') != std::string::npos) continue;
    for (int c = 1; c <= columns; ++c) {
      const auto* text = std::get_if<cell_text>(&ws.value(row, merged + c - 1));
      if (!text || text->str().find(change_mark) == std::string::npos) continue;
      std::string shown = text->str();
      shown.replace(shown.find(change_mark), std::string(change_mark).size(), " => ");
      lines.insert(label + " " + column_letters(c) + ": " + shown);
    }
  }
  return lines;
}

TEST_F(Cli, TextAgreesWithTheReportOnAPairOfManyFlaggedRows) {
  // About 4,000 flagged rows: twice and more the lines the tool writes at once.
  const fs::path big = generated_pair(200'000, 8);
  const std::string l = (big / "L.xlsx").string(), r = (big / "R.xlsx").string();
  cli_result text = run({l, r, "-p", "Data:Data:0.85", "--text"});
  ASSERT_EQ(text.status, 1) << text.err;
  ASSERT_GT(text.out.size(), std::size_t{2} << 16);
  cli_result saved = run({l, r, "-p", "Data:Data:0.85", "-o", "report.xlsx", "-q"});
  ASSERT_EQ(saved.status, 1) << saved.err;
  std::multiset<std::string> lines;
  std::istringstream in(text.out);
  for (std::string line; std::getline(in, line);) {
    ASSERT_TRUE(line.starts_with("sh00 ")) << line;
    lines.insert(line.substr(5));
  }
  EXPECT_EQ(lines, flagged_in_report(dir / "report.xlsx", 8));
}
#endif

}  // namespace
}  // namespace rowlark::testing
