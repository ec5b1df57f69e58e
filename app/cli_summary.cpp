#include "cli_summary.h"

#include <cstdio>

#include "diag/shortened.h"
#include "engine/constants.h"
#include "engine/text/utf8.h"

namespace rowlark::cli {

namespace {

std::string number(std::size_t n) {
  return std::to_string(n);
}

// A name from a workbook as the summary line shows it: one of 100 MB would make a line no
// person or grep wants; --json keeps it whole.
std::string name_in_line(const std::string& name) {
  return json_string(shortened(name, max_name_chars));
}

std::string pair_line(const pair_result& r) {
  const pair_counts& c = r.counts;
  return "pair=" + std::to_string(r.key + 1) + " detail_sheet=" + r.detail_sheet +
         " left_sheet=" + name_in_line(r.pair.left_sheet) +
         " right_sheet=" + name_in_line(r.pair.right_sheet) +
         " threshold=" + r.pair.threshold.text() +
         " columns=" + name_in_line(r.pair.target_columns) + " left_rows=" + number(c.left_rows) +
         " right_rows=" + number(c.right_rows) + " identical=" + number(c.identical) +
         " similar=" + number(c.similar) + " left_only=" + number(c.left_only) +
         " right_only=" + number(c.right_only) + " flagged=" + number(c.flagged) + "\n";
}

std::string json_pair(const pair_result& r) {
  const pair_counts& c = r.counts;
  return "{\"pair\": " + std::to_string(r.key + 1) +
         ", \"detail_sheet\": " + json_string(r.detail_sheet) +
         ", \"left_sheet\": " + json_string(r.pair.left_sheet) +
         ", \"right_sheet\": " + json_string(r.pair.right_sheet) +
         ", \"threshold\": " + r.pair.threshold.text() +
         ", \"columns\": " + json_string(r.pair.target_columns) +
         ", \"left_rows\": " + number(c.left_rows) + ", \"right_rows\": " + number(c.right_rows) +
         ", \"identical\": " + number(c.identical) + ", \"similar\": " + number(c.similar) +
         ", \"left_only\": " + number(c.left_only) + ", \"right_only\": " + number(c.right_only) +
         ", \"flagged\": " + number(c.flagged) + "}";
}

std::string json_trouble(const pair_trouble& t) {
  const char* kind =
      t.what == pair_trouble::kind::missing_sheet ? "missing_sheet" : "target_columns";
  return "{\"pair\": " + std::to_string(t.key + 1) +
         ", \"left_sheet\": " + json_string(t.pair.left_sheet) +
         ", \"right_sheet\": " + json_string(t.pair.right_sheet) + ", \"kind\": \"" + kind +
         "\", \"message\": " + json_string(t.message) + "}";
}

std::string json_names(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + json_string(names[i]);
  return out + "]";
}

// "[\n    a,\n    b\n  ]": one item a line, "[]" for none.
template <typename T, typename F>
std::string json_list(const std::vector<T>& items, F item) {
  if (items.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += "    " + item(items[i]) + (i + 1 < items.size() ? ",\n" : "\n");
  return out + "  ]";
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : buf;
    } else {
      append_utf8(out, c);
    }
  }
  return out + "\"";
}

std::string summary_text(const run_facts& f) {
  std::string out;
  for (const pair_result& r : f.compared) out += pair_line(r);
  return out + "report=" + f.report + "\n";
}

std::string json_text(const run_facts& f) {
  return std::string("{\n") +
         "  \"tool\": \"rowlark-cli\",\n  \"version\": " + json_string(version) +
         ",\n  \"exit_status\": " + std::to_string(f.exit_status()) +
         ",\n  \"left\": " + json_string(f.left) + ",\n  \"right\": " + json_string(f.right) +
         ",\n  \"report\": " + json_string(f.report) +
         ",\n  \"pairs\": " + json_list(f.compared, json_pair) +
         ",\n  \"troubles\": " + json_list(f.troubles, json_trouble) +
         ",\n  \"unmatched_sheets\": {\"left\": " + json_names(f.unmatched.left) +
         ", \"right\": " + json_names(f.unmatched.right) + "}\n}\n";
}

}  // namespace rowlark::cli
