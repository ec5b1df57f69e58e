// rowlark-cli: the comparison run without the window. It fills the pair list from -p options
// (or pairs sheets of the same title), runs the comparison and prints what the window would show.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diag/dlog.h"
#include "engine/comparison_run.h"
#include "engine/constants.h"
#include "engine/threshold.h"
#include "xlsx/model/file_path.h"
#include "xlsx/read/reader.h"

namespace rowlark {
namespace {

constexpr int exit_saved = 0, exit_failed = 1, exit_usage = 2;

constexpr const char* usage =
    "usage: rowlark-cli LEFT.xlsx RIGHT.xlsx [-o REPORT.xlsx] "
    "[-p LSHEET:RSHEET[:THRESHOLD[:COLUMNS]]]...\n";

constexpr const char* help =
    "\n"
    "Compares sheet pairs of two workbooks and writes a report workbook.\n"
    "\n"
    "  -o REPORT.xlsx  where to write the report; by default {yymmddHHMMSS}_rowlark_result.xlsx\n"
    "                  in the current directory\n"
    "  -p LSHEET:RSHEET[:THRESHOLD[:COLUMNS]]\n"
    "                  one sheet pair, up to 32, compared in the order given. THRESHOLD is one\n"
    "                  of 0.10, 0.15, ... 1.00 (default 1.00). COLUMNS, for example A:C/B, only\n"
    "                  with 1.00: the rest of the text after the third colon, kept as typed.\n"
    "                  Without -p, every sheet of LEFT is paired with the sheet of RIGHT that\n"
    "                  has the same title, in LEFT's order.\n"
    "  -h, --help      show this text\n"
    "  --version       show the version\n"
    "\n"
    "Exit status: 0 when the report was saved, 1 when the run failed, 2 on bad usage.\n";

struct options {
  std::string left, right, output;
  std::vector<sheet_pair> pairs;
  bool help = false;
  bool version = false;
};

struct usage_error {
  std::string what;
};

// "LSHEET:RSHEET[:THRESHOLD[:COLUMNS]]": sheet names hold no ":", COLUMNS is the rest.
sheet_pair parse_pair(const std::string& text) {
  std::size_t a = text.find(':');
  if (a == std::string::npos) throw usage_error{"-p needs LSHEET:RSHEET, got \"" + text + "\""};
  std::size_t b = text.find(':', a + 1);
  sheet_pair p;
  p.left_sheet = text.substr(0, a);
  p.right_sheet = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  std::string threshold;
  if (b != std::string::npos) {
    std::size_t c = text.find(':', b + 1);
    threshold = text.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
    if (c != std::string::npos) p.target_columns = text.substr(c + 1);
  }
  if (p.left_sheet.empty() || p.right_sheet.empty())
    throw usage_error{"-p needs both sheet names, got \"" + text + "\""};
  if (!threshold.empty()) {
    auto t = similarity_threshold::parse(threshold);
    if (!t)
      throw usage_error{"THRESHOLD must be one of 0.10, 0.15, ... 1.00, got \"" + threshold + "\""};
    p.threshold = *t;
  }
  if (!p.target_columns.empty() && !p.threshold.enables_target_columns())
    throw usage_error{"COLUMNS can only be given with the threshold 1.00"};
  return p;
}

std::string option_value(int argc, char** argv, int& i) {
  if (i + 1 >= argc) throw usage_error{std::string(argv[i]) + " needs a value"};
  return argv[++i];
}

options parse_options(int argc, char** argv) {
  options o;
  std::vector<std::string> files;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
      files.push_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "-o") {
      if (!o.output.empty()) throw usage_error{"-o given twice"};
      o.output = option_value(argc, argv, i);
      if (o.output.empty()) throw usage_error{"-o needs a file name"};
    } else if (arg == "-p") {
      o.pairs.push_back(parse_pair(option_value(argc, argv, i)));
      if (o.pairs.size() > static_cast<std::size_t>(max_pairs))
        throw usage_error{"at most 32 pairs"};
    } else {
      throw usage_error{"unknown option " + arg};
    }
  }
  if (o.help || o.version) return o;
  if (files.size() != 2) throw usage_error{"give exactly two workbooks, LEFT and RIGHT"};
  o.left = files[0];
  o.right = files[1];
  return o;
}

// Why each workbook that could not be read was refused, by path, as the reader said it. The run
// reads L and R at once, so notes come from two threads.
class read_failures {
 public:
  void note(const std::string& path, const std::string& reason) {
    std::lock_guard lock(mutex_);
    reasons_.emplace_back(path, reason);
  }
  // The reason for `path`, or empty.
  std::string reason(const std::string& path) const {
    std::lock_guard lock(mutex_);
    for (const auto& [p, r] : reasons_)
      if (p == path) return r;
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> reasons_;
};

read_failures failures;

std::unique_ptr<workbook> read_noting_failure(const std::string& path, std::uint64_t max_cells) {
  try {
    return read_xlsx(path_from_utf8(path), read_limits{max_cells});
  } catch (const std::exception& e) {
    failures.note(path, e.what());
    throw;
  }
}

std::unique_ptr<workbook> load_for_listing(const std::string& path) {
  try {
    return read_noting_failure(path, default_max_cells);
  } catch (const std::exception& e) {
    log_unreadable(path, e.what());
    return nullptr;
  }
}

// The reader's own words for the first of L and R that could not be read.
void print_read_failure(const options& o) {
  std::string why = failures.reason(o.left);
  if (why.empty()) why = failures.reason(o.right);
  if (!why.empty()) std::cerr << "rowlark-cli: " << why << "\n";
}

// Pairs every L sheet with the R sheet of the same title. The workbooks read for that then
// serve the run, so neither is read twice; none when one cannot be read.
std::optional<workbook_loader> pair_same_titles(const options& o, std::vector<sheet_pair>& pairs) {
  struct preloaded {
    std::mutex handing_out;  // the run reads both sides at once
    std::unique_ptr<workbook> l, r;
    std::string lpath, rpath;
  };
  auto held = std::make_shared<preloaded>();
  held->l = load_for_listing(o.left);
  if (held->l) held->r = load_for_listing(o.right);
  if (!held->l || !held->r) return std::nullopt;
  held->lpath = o.left;
  held->rpath = o.right;
  for (std::size_t i = 0; i < held->l->sheet_count(); ++i) {
    const std::string& title = held->l->sheet(i).title();
    if (!held->r->find_sheet(title)) continue;
    if (pairs.size() == static_cast<std::size_t>(max_pairs)) {
      std::cerr << "rowlark-cli: only the first 32 pairs of sheets with the same title are "
                   "compared\n";
      break;
    }
    pairs.push_back({title, title, similarity_threshold(), ""});
  }
  return workbook_loader(
      [held](const std::string& path, std::uint64_t max_cells) -> std::unique_ptr<workbook> {
        {
          std::lock_guard lock(held->handing_out);
          if (held->l && path == held->lpath) return std::move(held->l);
          if (held->r && path == held->rpath) return std::move(held->r);
        }
        return read_noting_failure(path, max_cells);
      });
}

std::string default_output() {
  return (std::filesystem::current_path() / default_report_name(std::time(nullptr))).string();
}

// The run as the window makes it; the text the window would show, and whether it saved.
int run(const options& o) {
  comparison_request request;
  std::vector<sheet_pair> pairs = o.pairs;
  if (pairs.empty()) {
    std::optional<workbook_loader> load = pair_same_titles(o, pairs);
    if (!load) {
      print_read_failure(o);
      std::cerr << "e: 指定されたファイルを開けませんでした, " << o.left << ", " << o.right << "\n";
      return exit_failed;
    }
    if (pairs.empty()) {
      std::cerr << "rowlark-cli: no sheet of " << o.left << " has the title of a sheet of "
                << o.right << "; name the pairs with -p\n";
      return exit_failed;
    }
    request.load = *load;
  } else {
    request.load = read_noting_failure;
  }
  request.report_path = o.output.empty() ? default_output() : o.output;
  request.left_path = o.left;
  request.right_path = o.right;
  for (const sheet_pair& p : pairs) request.pairs.push_back(prepare_pair(p));
  table_names names;
  comparison_outcome out;
  try {
    out = compare_workbooks(request, names);
  } catch (const std::exception& e) {
    out.kind = outcome_kind::failed;
    out.message = std::string("e: ") + e.what();
  }
  if (!out.saved()) {
    print_read_failure(o);
    std::cerr << out.message << ", " << o.left << ", " << o.right << "\n";
    return exit_failed;
  }
  std::cout << out.report_path << " に保存しました\n";
  return exit_saved;
}

}  // namespace
}  // namespace rowlark

int main(int argc, char** argv) {
  using namespace rowlark;
  options o;
  try {
    o = parse_options(argc, argv);
  } catch (const usage_error& e) {
    std::cerr << "rowlark-cli: " << e.what << "\n" << usage;
    return exit_usage;
  }
  if (o.help) {
    std::cout << usage << help;
    return exit_saved;
  }
  if (o.version) {
    std::cout << "rowlark-cli " << version << "\n";
    return exit_saved;
  }
  dlog("-, --- start");
  return run(o);
}
