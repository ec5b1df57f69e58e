// rowlark-cli: the comparison run without the window, for scripts, CI and git. It fills the pair
// list from -p options (or pairs sheets of the same title), runs the comparison, and tells the
// outcome in the exit status of diff and cmp, a summary on stdout and errors on stderr.
#include <string>
#include <vector>

#include "allocator_tuning.h"
#include "cli_options.h"
#include "cli_progress.h"
#include "cli_run.h"
#include "cli_signals.h"
#include "cli_summary.h"
#include "cli_target.h"
#include "cli_text.h"
#include "diag/dlog.h"
#include "diag/shortened.h"
#include "engine/constants.h"
#include "os/console.h"
#include "os/process.h"
#include "xlsx/model/file_path.h"
#include "xlsx/write/replacing_file.h"

namespace rowlark::cli {
namespace {

constexpr int exit_trouble = 2;

// An error line quotes sheet names, paths and reasons, which a hostile workbook makes megabytes
// long: the line keeps its head and tail, as the summary line keeps a name's.
constexpr std::size_t max_error_chars = 2 * max_name_chars;

void print_error(const std::string& text) {
  os::write_text(os::stream::err, shortened("rowlark-cli: " + text, max_error_chars) + "\n");
}

// The report must never replace what it reports on; refused before anything is read.
void refuse_writing_over_inputs(const options& o) {
  for (const std::string* input : {&o.left, &o.right})
    if (same_file(path_from_utf8(o.output), path_from_utf8(*input))) {
      std::string text = "the report " + o.output + " would replace the input " + *input +
                         "; name another file with -o";
      dlog("e, " + text);
      throw run_error(text);
    }
}

// A FIFO, a device or a socket at -o is refused before anything is read, as is a link that
// leads to one: the save would replace it with a file.
void refuse_what_is_no_file(const options& o) {
  if (o.output.empty()) return;
  try {
    replaced_file(path_from_utf8(o.output));
  } catch (const std::exception& e) {
    dlog(std::string("e, ") + e.what());
    throw run_error(std::string(e.what()) + "; name another file with -o");
  }
}

void tell_unmatched(const options& o, const unmatched_sheets& u) {
  if (o.tell == telling::quiet) return;
  for (const std::string& title : u.left)
    print_error("sheet \"" + title + "\" is only in " + o.left + "; not compared");
  for (const std::string& title : u.right)
    print_error("sheet \"" + title + "\" is only in " + o.right + "; not compared");
}

// Writes all of `text` to stdout; false, with the reason told on stderr, when it cannot (a pipe
// closed by its reader, a full disk): whoever reads stdout did not get what the run found.
bool print_out(const std::string& text) {
  const std::error_code ec = os::write_text(os::stream::out, text);
  if (!ec) return true;
  print_error("cannot write to stdout: " + ec.message());
  return false;
}

// False when the summary could not be told.
bool tell(const options& o, const run_facts& f) {
  for (const pair_trouble& t : f.troubles) print_error(t.message);
  if (o.tell == telling::summary) return print_out(summary_text(f));
  if (o.tell == telling::json) return print_out(json_text(f));
  return true;
}

int compare_and_tell(const options& o) {
  dlog("-, --- start");
  try {
    if (o.tell == telling::text) {
      sources src = choose_sources(o);
      tell_unmatched(o, src.unmatched);
      return print_differences(o, src);
    }
    refuse_writing_over_inputs(o);
    refuse_what_is_no_file(o);
    remove_partial_files_on_signals();
    report_target target(o.output);
    progress_line line(os::stream::err, o.tell != telling::quiet);
    if (o.pairs.empty()) line.show(progress{});  // pairing by title reads both workbooks first
    sources src = choose_sources(o);
    line.erase();
    tell_unmatched(o, src.unmatched);
    run_facts facts = compare(o, std::move(src), target.path(), target.first_free(), line);
    if (!tell(o, facts)) {
      dlog("e, the summary could not be written to stdout");
      return exit_trouble;
    }
    return facts.exit_status();
  } catch (const run_error& e) {
    for (const std::string& line : e.told_first) print_error(line);
    print_error(e.what());  // logged where it was found, in the run's own records or ours
    return exit_trouble;
  } catch (const std::exception& e) {
    dlog(std::string("e, ") + e.what());
    print_error(e.what());
    return exit_trouble;
  }
}

}  // namespace
}  // namespace rowlark::cli

int main(int argc, char** argv) {
  using namespace rowlark::cli;
  // A reader that closed our stdout is told as trouble, never by a death from SIGPIPE; a Windows
  // console shows the UTF-8 we write.
  rowlark::os::prepare_console();
  rowlark::tune_allocator();
  std::vector<std::string> args = rowlark::os::utf8_arguments(argc, argv);
  std::vector<char*> arg_pointers;
  for (std::string& a : args) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);
  options o;
  try {
    o = parse_options(static_cast<int>(args.size()), arg_pointers.data());
  } catch (const usage_error& e) {
    print_error(e.what);
    rowlark::os::write_text(rowlark::os::stream::err, usage_text);
    return exit_trouble;
  }
  switch (o.what) {
    case action::help:
      return print_out(usage_text + help_text()) ? 0 : exit_trouble;
    case action::version:
      return print_out(std::string("rowlark-cli ") + rowlark::version + "\n") ? 0 : exit_trouble;
    case action::compare:
      break;
  }
  return compare_and_tell(o);
}
