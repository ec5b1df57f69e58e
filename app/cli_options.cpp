/*
 * Turns the command line into an options value, or throws usage_error with the sentence to print.
 * parse_options walks the arguments once and passes those that take a value to take_value_option,
 * which moves the shared index past what it consumes. The text of a -p goes to parse_pair, which
 * peels the sheet names off the front and reads the rest by position. pair_text goes the other way
 * and escapes names so that parse_pair reads the same ones back. The help is a template whose
 * limits are filled in from the engine's constants when it is asked for.
 */
#include "cli_options.h"

#include <charconv>
#include <string_view>

#include "engine/constants.h"
#include "engine/threshold.h"
#include "os/process.h"

namespace rowlark::cli {

// Ends its own line, because --help prints help_text() straight after it and that text opens with
// a blank line.
const char* const usage_text =
    "usage: rowlark-cli LEFT.xlsx RIGHT.xlsx [-o REPORT.xlsx] "
    "[-p LSHEET:RSHEET[:THRESHOLD[:COLUMNS]]]... [OPTION]...\n";

namespace {

// help_text() fills the names in braces, so a new one here needs a replace() there. {yymmddHHMMSS}
// is not among them and is printed as it stands.
constexpr const char* help_head =
    "\n"
    "Compares sheet pairs of two workbooks and writes a report workbook.\n"
    "\n"
    "  -o REPORT.xlsx  where to write the report; by default {yymmddHHMMSS}_rowlark_result.xlsx\n"
    "                  in the current directory, or with -1, -2 ... before .xlsx when that name\n"
    "                  is taken when the report is saved. A REPORT that is LEFT or RIGHT, by\n"
    "                  any name or link, is refused.\n"
    "  -p LSHEET:RSHEET[:THRESHOLD[:COLUMNS]]\n"
    "                  one sheet pair, up to {max_pairs}, compared in the order given. A \":\" or "
    "\"\\\" "
    "in\n"
    "                  a sheet name is written \"\\:\" or \"\\\\\" (-p 'Q1\\:2024:Q1\\:2024').\n"
    "                  THRESHOLD is one of 0.10, 0.15, ... 1.00 (default 1.00). COLUMNS, for\n"
    "                  example A:C/B, only with 1.00: the rest of the text after the third\n"
    "                  colon, kept as typed. Without -p, every sheet of LEFT is paired with the\n"
    "                  sheet of RIGHT that has the same title, in LEFT's order, and the sheets\n"
    "                  found in only one of them are listed on stderr.\n"
    "  --max-cells N   the cells one detail sheet may hold, counted as the rows of both sheets\n"
    "                  times its columns (default {report_cells})\n"
    "  --max-source-cells N\n"
    "                  the stored cells and shared texts one source workbook may hold\n"
    "                  (default {source_cells}). With them it may hold 64 bytes of text a\n"
    "                  cell of that limit (a shared text counts for each cell that holds it)\n"
    "                  and 128 MiB of sheet XML plus 16 KiB a cell and the bytes of its text;\n"
    "                  its styles part 1,048,576 items and 256 MiB, font names of 31\n"
    "                  characters and number formats of 255. Past its first 64 MiB, a part\n"
    "                  may not inflate more than 1000 times the compressed bytes read so far.\n"
    "  --threads N     the threads the comparison may keep busy, 1 to {max_threads} (default\n"
    "                  {threads}, the cores; fewer when the system will start no more); the\n"
    "                  report is the same whatever the number\n"
    "  -q, --quiet     print nothing but errors\n"
    "  --json          print the outcome as one JSON document instead of the summary\n"
    "  --text          write no report; print each flagged row instead (see below)\n"
    "  --version       print the version\n"
    "  -h, --help      show this text\n"
    "\n"
    "THRESHOLD and COLUMNS (a row's key is the text of its cells, or of the match columns):\n"
    "  1.00 pairs only identical keys; below it, keys at least that similar pair as edited rows.\n"
    "  A:C/B lines rows up by columns A to C and flags a row \"x\" when column B differs.\n"
    "\n"
    "Once the report is saved, stdout has one line per compared pair, then the report's path:\n"
    "\n"
    "  pair=1 detail_sheet=sh00 left_sheet=\"Stock\" right_sheet=\"Stock\" threshold=1.00\n"
    "    columns=\"\" left_rows=12 right_rows=13 identical=10 similar=1 left_only=1\n"
    "    right_only=2 flagged=4\n"
    "  report=REPORT.xlsx\n"
    "\n"
    "(each pair on one line; names in double quotes, escaped as in JSON; a name over 1000\n"
    "characters shows its first and last 500 with \"...\" between, --json all of it). Errors go\n"
    "to stderr, one line each, starting \"rowlark-cli: \" (a line over 2000 characters shows\n"
    "its first and last 1000). A progress line shows on stderr while it is a terminal.\n"
    "\n"
    "With --text, stdout has one line per changed cell of each flagged row, then one per row\n"
    "found on one side only, in the order of the detail sheet, at the sheets' row numbers:\n"
    "\n"
    "  sh00 L12/R13 C: 450000 => 470000\n"
    "  sh00 L7/- left only\n"
    "  sh00 -/R9 right only\n"
    "\n"
    "(only the difference columns; a line break in a cell shows as \\n). Its exit status is\n"
    "the same, with no report saved.\n"
    "\n"
    "Exit status, as for diff and cmp:\n"
    "  0  the report was saved and no compared row is flagged\n"
    "  1  the report was saved and some row is flagged\n"
    "  2  trouble: bad usage, a workbook that cannot be read, a sheet that does not exist,\n"
    "     target columns that do not parse, a report that cannot be saved or would replace an\n"
    "     input. A pair in trouble is left out (or compared over every column) and the other\n"
    "     pairs are still in the report; trouble wins over flagged rows.\n";

// SIGINT is 2, SIGTERM 15 and SIGHUP 1, which gives 130, 143 and 129 in that order.
constexpr const char* help_stop_posix =
    "A run stopped by SIGINT, SIGTERM or SIGHUP removes its partial report and dies of the same\n"
    "signal, which a shell reports as 128 + its number (130, 143, 129).\n";
// Both numbers are one status: 0xC000013A is 3221225786 unsigned, and read as a signed 32-bit
// value it is that less 4294967296, or -1073741510.
constexpr const char* help_stop_windows =
    "A run stopped by Ctrl+C, Ctrl+Break or the closing of its console removes its partial\n"
    "report and ends with the status of a program stopped by Ctrl+C, STATUS_CONTROL_C_EXIT\n"
    "(0xC000013A; cmd shows -1073741510).\n";

// Changes the first occurrence only. The placeholder must be in the text: when find() gives npos,
// std::string::replace throws out_of_range.
void replace(std::string& text, std::string_view placeholder, const std::string& value) {
  text.replace(text.find(placeholder), placeholder.size(), value);
}

// The text up to the first ":" that no backslash escapes, with "\:" and "\\" unescaped; `text`
// keeps what follows that colon. `found` tells whether there was one.
std::string take_name(std::string_view& text, bool& found) {
  // For "Q1\:2024:Q2" the name becomes "Q1:2024" and `text` is left as "Q2".
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A backslash before any other character, or at the very end, is an ordinary character and
    // stays in the name: "a\b" is read as typed.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ':' || text[i + 1] == '\\')) {
      // Stepping onto the escaped character here keeps the next round from taking it for a
      // separator or for the start of another escape.
      name += text[++i];
    } else if (c == ':') {
      text.remove_prefix(i + 1);
      found = true;
      return name;
    } else {
      name += c;
    }
  }
  // `found` is what tells "A" from "A:": both leave `text` empty, but only the second had a colon.
  text = {};
  found = false;
  return name;
}

// The inverse of take_name. Each backslash is doubled, even where take_name would accept a single
// one, because a name ending in a backslash would otherwise swallow the colon that pair_text puts
// after it.
std::string escaped_name(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::uint64_t parse_count(const std::string& option, const std::string& text) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars skips no spaces and takes no sign here, and reports a number beyond 64 bits through
  // ec. It stops without an error at the first character that is no digit, so the test of `end` is
  // what refuses "12k".
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || n == 0)
    throw usage_error{option + " needs a whole number above 0, got \"" + text + "\""};
  return n;
}

// Leaves `i` on the value, so the loop in parse_options goes on after it. The value is taken
// whatever it looks like: "-o -q" names a report "-q".
std::string option_value(int argc, char** argv, int& i) {
  if (i + 1 >= argc) throw usage_error{std::string(argv[i]) + " needs a value"};
  return argv[++i];
}

void set_telling(options& o, telling t) {
  // The default, summary, doubles as "none chosen yet". Repeating an option is allowed, so "-q
  // --quiet" passes while "-q --json" throws.
  if (o.tell != telling::summary && o.tell != t)
    throw usage_error{"--quiet, --json and --text exclude each other"};
  o.tell = t;
}

// Options that take a value; false when `arg` is none of them.
bool take_value_option(const std::string& arg, int argc, char** argv, int& i, options& o) {
  if (arg == "-o") {
    // A non-empty output marks an earlier -o, which works because an empty file name is refused
    // just below.
    if (!o.output.empty()) throw usage_error{"-o given twice"};
    o.output = option_value(argc, argv, i);
    if (o.output.empty()) throw usage_error{"-o needs a file name"};
  } else if (arg == "-p") {
    o.pairs.push_back(parse_pair(option_value(argc, argv, i)));
    // Checked after the push, so exactly max_pairs pairs are accepted and the next one throws.
    if (o.pairs.size() > static_cast<std::size_t>(max_pairs))
      throw usage_error{"at most " + std::to_string(max_pairs) + " pairs"};
  } else if (arg == "--threads") {
    const std::uint64_t n = parse_count(arg, option_value(argc, argv, i));
    // Compared while still 64 bits wide: narrowed first, 4294967297 would become 1 where unsigned
    // has 32 bits, and pass.
    if (n > max_threads)
      throw usage_error{"--threads takes at most " + std::to_string(max_threads) + ", got " +
                        std::to_string(n)};
    o.threads = static_cast<unsigned>(n);
  } else if (arg == "--max-cells") {
    o.limits.report_cells = parse_count(arg, option_value(argc, argv, i));
  } else if (arg == "--max-source-cells") {
    o.limits.source_cells = parse_count(arg, option_value(argc, argv, i));
  } else {
    // Nothing is consumed on this path: `i` and `o` are unchanged, and the caller reports the
    // option as unknown.
    return false;
  }
  return true;
}

}  // namespace

sheet_pair parse_pair(const std::string& text) {
  // A view that shrinks from the front while `text` stays whole for the error messages.
  // "A:B:1.00:A:C/B" gives the sheets "A" and "B", the threshold "1.00" and the columns "A:C/B".
  std::string_view rest = text;
  bool more = false;
  sheet_pair p;
  p.left_sheet = take_name(rest, more);
  if (!more) throw usage_error{"-p needs LSHEET:RSHEET, got \"" + text + "\""};
  p.right_sheet = take_name(rest, more);
  std::string threshold;
  if (more) {
    // Escapes end with the sheet names. The first colon from here closes THRESHOLD and later ones
    // belong to COLUMNS, where a range such as A:C needs them. With no colon, substr takes all
    // that is left as the threshold.
    std::size_t colon = rest.find(':');
    threshold = rest.substr(0, colon);
    if (colon != std::string_view::npos) p.target_columns = rest.substr(colon + 1);
  }
  // take_name accepts an empty name, so ":B" and "A:" come this far and are refused here.
  if (p.left_sheet.empty() || p.right_sheet.empty())
    throw usage_error{"-p needs both sheet names, got \"" + text + "\""};
  // An empty THRESHOLD keeps the default that sheet_pair starts with, so "A:B::C" can give columns
  // without spelling out a threshold.
  if (!threshold.empty()) {
    auto t = similarity_threshold::parse(threshold);
    if (!t)
      throw usage_error{"THRESHOLD must be one of 0.10, 0.15, ... 1.00, got \"" + threshold + "\""};
    p.threshold = *t;
  }
  // Must follow the parsing of the threshold, since it judges the final value: "A:B:0.90:C"
  // throws, while "A:B:0.90:" passes because its COLUMNS is empty.
  if (!p.target_columns.empty() && !p.threshold.enables_target_columns())
    throw usage_error{"COLUMNS can only be given with the threshold 1.00"};
  return p;
}

std::string help_text() {
  std::string text =
      std::string(help_head) + (os::on_windows ? help_stop_windows : help_stop_posix);
  replace(text, "{max_pairs}", std::to_string(max_pairs));
  replace(text, "{max_threads}", std::to_string(max_threads));
  // The braces are part of the search, so "{threads}" cannot match inside "{max_threads}" and the
  // order of these calls does not matter. The number is asked for at each call rather than fixed
  // in the text.
  replace(text, "{threads}", std::to_string(default_thread_budget()));
  replace(text, "{report_cells}", std::to_string(default_max_report_cells));
  replace(text, "{source_cells}", std::to_string(default_max_cells));
  return text;
}

// Threshold and columns are left out: the result names a pair in messages, and parse_pair would
// give it the defaults for both.
std::string pair_text(const sheet_pair& pair) {
  return escaped_name(pair.left_sheet) + ":" + escaped_name(pair.right_sheet);
}

options parse_options(int argc, char** argv) {
  options o;
  std::vector<std::string> files;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An empty argument and a lone "-" count as file names, as does everything after "--", which
    // is how a workbook whose name starts with a dash can be given.
    if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
      files.push_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "-h" || arg == "--help") {
      o.what = action::help;
    } else if (arg == "--version") {
      // Help wins over version in either order: this line does not override it, and the help
      // branch above overwrites a version seen earlier.
      if (o.what != action::help) o.what = action::version;
    } else if (arg == "-q" || arg == "--quiet") {
      set_telling(o, telling::quiet);
    } else if (arg == "--json") {
      set_telling(o, telling::json);
    } else if (arg == "--text") {
      set_telling(o, telling::text);
    } else if (!take_value_option(arg, argc, argv, i, o)) {
      throw usage_error{"unknown option " + arg};
    }
  }
  // Help and version need no workbooks, so they leave before the count. The whole line has been
  // read by then, so "--help --bogus" is still bad usage.
  if (o.what != action::compare) return o;
  if (files.size() != 2) throw usage_error{"give exactly two workbooks, LEFT and RIGHT"};
  // Tested after the loop so that --text and -o are refused together in whichever order they come.
  if (o.tell == telling::text && !o.output.empty())
    throw usage_error{"--text writes no report, so -o does not go with it"};
  o.left = files[0];
  o.right = files[1];
  return o;
}

}  // namespace rowlark::cli
