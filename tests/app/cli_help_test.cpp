// What --help says of the threshold and the target columns, word for word as README.md says it:
// the two are read side by side, so they must not drift apart.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/app/cli_fixture.h"

namespace rowlark::testing {
namespace {

// The text with every run of whitespace made one space, as Markdown reads its lines.
std::string flowed(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

TEST_F(Cli, HelpExplainsThresholdAndColumnsInOneLineEachAsTheReadmeDoes) {
  cli_result r = run({"--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string readme = flowed(slurp(source_dir() / "README.md"));
  for (const char* told :
       {"1.00 pairs only identical keys; below it, keys at least that similar pair as edited rows.",
        "A:C/B lines rows up by columns A to C and flags a row \"x\" when column B differs."}) {
    EXPECT_NE(r.out.find("\n  " + std::string(told) + "\n"), std::string::npos)
        << "no line \"" << told << "\" in\n"
        << r.out;
    EXPECT_NE(readme.find(told), std::string::npos) << "README.md does not say \"" << told << "\"";
  }
}

}  // namespace
}  // namespace rowlark::testing
