/*
 * Builds a random worksheet from a seed and, cell by cell, the line a correct reader must give for
 * it. One run writes rows and cells into the sheet XML, gathers shared texts as cells ask for
 * them, and writes the shared-string part last, once that table is complete. Each cell's XML and
 * its expected line come out of the same draws, so they describe the same value. One random engine
 * feeds all choices, so adding, dropping or moving a draw changes what a given seed yields from
 * there on.
 */
#include "tests/support/sheet_generator.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "tests/support/zip_fixture.h"

namespace rowlark::testing {

namespace {

// Column letters count from 1 and have no zero digit, hence the col - 1 in both places. 28 gives
// 27 % 26 = 1, a B, then 27 / 26 = 1, an A in front: AB. 0 gives an empty string.
std::string letters(int col) {
  std::string s;
  for (; col > 0; col = (col - 1) / 26)
    s.insert(s.begin(), static_cast<char>('A' + (col - 1) % 26));
  return s;
}

// A piece of text as the file stores it and as it reads.
struct piece {
  // The two differ where a reader has work to do: references are resolved, CR LF becomes one LF as
  // XML demands, and escapes are decoded once only, so _x005F_x0041_ reads _x0041_ and not A.
  const char* stored;
  const char* read;
};

// Pieces for element text (markup-free, so they also fit inside <v>).
constexpr piece text_pieces[] = {
    {"price", "price"},
    {" lead and trail ", " lead and trail "},
    {"&amp;", "&"},
    {"&lt;tag&gt;", "<tag>"},
    {"&#x65E5;&#26412;", "日本"},
    {"\xE8\xAA\x9E", "語"},
    {"\xF0\x9F\x98\x80", "😀"},
    {"&#x1F600;", "😀"},
    {"_x000D_", "\r"},
    {"_x005F_x0041_", "_x0041_"},
    {"line\r\nbreak", "line\nbreak"},
    {"&quot;q&apos;", "\"q'"},
    {"\xC3\xA9t\xC3\xA9", "été"},
    {"1011", "1011"},
};

class generator {
 public:
  explicit generator(const sheet_shape& shape) : shape_(shape), rng_(shape.seed) {}

  generated_sheet run() {
    out_.styles_xml = styles_xml("<numFmt numFmtId=\"164\" formatCode=\"[h]:mm:ss\"/>",
                                 "<font/><font><b/></font>", "<fill/><fill/>", "<border/>",
                                 "<xf/><xf numFmtId=\"14\"/><xf numFmtId=\"21\"/>"
                                 "<xf numFmtId=\"164\"/><xf fontId=\"1\"/>");
    prefix_root_ = pick(3) == 0;
    std::string& x = out_.sheet_xml;
    x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    // The default namespace and the x prefix are bound to the same URI, so a name means the same
    // with or without the prefix and q() may choose freely.
    x += open_tag("worksheet") + " xmlns=\"" + main_ns + "\" xmlns:x=\"" + main_ns + "\">";
    // The range stated here covers row 1 alone, however many rows follow; the expected extent
    // comes from the cells written.
    x += "<" + q("dimension") + " ref=\"A1:" + letters(shape_.columns) + "1\"/>";
    // Each call of q() draws again, so the name is kept for the end tag; a second call could give
    // a prefix that does not match.
    std::string data = q("sheetData");
    x += "<" + data + ">";
    int row = 0;
    while (out_.cells < shape_.cells) {
      row += 1 + (pick(20) == 0 ? static_cast<int>(pick(3)) : 0);
      write_row(row);
    }
    x += "</" + data + "></" + root_ + ">";
    out_.expected.push_back("extent " + std::to_string(max_row_) + "x" + std::to_string(max_col_));
    finish_strings();
    return std::move(out_);
  }

 private:
  // n must be at least 1, since 0 - 1 wraps around in std::size_t. How a distribution uses the
  // engine is up to the library, so a seed repeats its sheet only with the same standard library.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  // A qualified name, with the prefix now and then.
  std::string q(const char* local) { return (pick(4) == 0 ? "x:" : "") + std::string(local); }
  std::string open_tag(const char* local) {
    root_ = prefix_root_ ? std::string("x:") + local : local;
    return "<" + root_;
  }

  std::string space() {
    static const char* forms[] = {" ", " ", " ", "\n  ", "\t", "  "};
    return forms[pick(6)];
  }
  std::string attr(const std::string& name, const std::string& value) {
    char quote = pick(3) == 0 ? '\'' : '"';
    return space() + name + "=" + quote + value + quote;
  }

  void text(std::string& stored, std::string& read, std::size_t pieces) {
    for (std::size_t i = 0; i < pieces; ++i) {
      const piece& p = text_pieces[pick(std::size(text_pieces))];
      stored += p.stored;
      read += p.read;
    }
  }
  // A text now and then long enough to span many reads.
  std::size_t piece_count() { return pick(50) == 0 ? 200 + pick(400) : 1 + pick(4); }

  void write_row(int row) {
    std::string& x = out_.sheet_xml;
    std::string rq = q("row");
    // The number may be left out only right after the previous row, where a reader counting up
    // arrives at it by itself. After a gap, say from 4 to 6, it must be stated.
    bool stated = row != last_row_ + 1 || pick(3) != 0;
    x += "<" + rq + (stated ? attr("r", std::to_string(row)) : "") +
         (pick(4) == 0 ? attr("spans", "1:" + std::to_string(shape_.columns)) : "") + ">";
    last_row_ = row;
    int col = 0;
    int n = 1 + static_cast<int>(pick(static_cast<std::size_t>(shape_.columns)));
    for (int k = 0; k < n && out_.cells < shape_.cells; ++k) {
      // About one step in six leaves a column out; the next cell must then carry its reference, as
      // counting on would land one column short.
      int next = col + 1 + (pick(6) == 0 ? 1 : 0);
      if (next > shape_.columns) break;
      bool implicit = next == col + 1 && pick(5) == 0;
      col = next;
      write_cell(row, col, implicit);
      if (pick(30) == 0) x += "<!-- between cells -->";
    }
    x += "</" + rq + ">";
  }

  void write_cell(int row, int col, bool implicit) {
    int style = 0;
    std::string type, body, expect;
    // Thirteen equal chances: 7 and 8 share a branch, which makes shared texts twice as likely as
    // any other kind, and 12 falls to the default.
    switch (pick(13)) {
      case 0: {  // an integer, now and then with t="n"
        auto v = std::uniform_int_distribution<std::int64_t>(pick(2) ? -1000000 : INT64_MIN,
                                                             pick(2) ? 1000000 : INT64_MAX)(rng_);
        if (pick(2)) type = "n";
        body = wrap("v", std::to_string(v));
        expect = "int:" + std::to_string(v);
        break;
      }
      case 1: {  // a float
        double v = std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
        if (pick(4) == 0) v *= 1e-12;
        char stored[40], read[64];
        // 17 significant digits bring back the same double. The expectation is made from the
        // stored literal, in hexadecimal so that nothing is rounded. Values scaled by 1e-12 are
        // small enough for %.17g to write an exponent.
        std::snprintf(stored, sizeof stored, "%.17g", v);
        std::snprintf(read, sizeof read, "%a", std::strtod(stored, nullptr));
        if (pick(2)) type = "n";
        body = wrap("v", stored);
        // A literal without a point or an exponent is an integer, however it was made.
        bool whole = std::string(stored).find_first_of(".e") == std::string::npos;
        expect = whole ? "int:" + std::string(stored) : std::string("float:") + read;
        break;
      }
      case 2: {
        bool v = pick(2);
        type = "b";
        body = wrap("v", v ? "1" : "0");
        expect = v ? "bool:1" : "bool:0";
        break;
      }
      case 3: {
        static const char* errors[] = {"#N/A", "#DIV/0!", "#VALUE!", "#REF!"};
        const char* e = errors[pick(4)];
        type = "e";
        body = wrap("f", "1/0") + wrap("v", e);
        expect = std::string("text:") + e;
        break;
      }
      case 4:
        date_cell(style, body, expect);
        break;
      case 5:
        time_cell(style, body, expect);
        break;
      case 6: {  // elapsed hours stay a number of days
        style = 3;
        // Quarters of a day from 0.25 to 100 are exact both as doubles and with two decimals, so
        // days needs no trip through strtod. 4 / 4 is written 1.00, whose point keeps it a float.
        double days = static_cast<double>(1 + pick(400)) / 4.0;
        char stored[40], read[64];
        std::snprintf(stored, sizeof stored, "%.2f", days);
        std::snprintf(read, sizeof read, "%a", days);
        body = wrap("v", stored);
        expect = std::string("float:") + read;
        break;
      }
      case 7:
      case 8:
        shared_cell(type, body, expect);
        break;
      case 9:
        inline_cell(type, body, expect);
        break;
      case 10: {  // a formula's text result
        std::string stored, read;
        // Zero length is still a text: the expected line then ends right after "text:" and does
        // not say "empty".
        if (shape_.zero_length_texts && pick(6) == 0)
          body = wrap("f", "\"\"") + wrap("v", "");
        else
          text(stored, read, piece_count()), body = wrap("f", "CONCAT(A1)") + wrap("v", stored);
        type = "str";
        expect = "text:" + read;
        break;
      }
      case 11:  // formatting alone, or nothing at all
        style = pick(2) ? 4 : 0;
        expect = "empty";
        break;
      default:  // a CDATA section as the value
        type = "str";
        body = wrap("v", "<![CDATA[a<b&c]]>");
        expect = "text:a<b&c";
        break;
    }
    // Only style 0 gives way, because 1 to 3 decide how a number reads while 4 changes the font
    // alone.
    if (style == 0 && expect != "empty" && pick(5) == 0) style = 4;  // bold over any value
    std::vector<std::string> attrs;
    if (!implicit) attrs.push_back(attr("r", letters(col) + std::to_string(row)));
    if (style) attrs.push_back(attr("s", std::to_string(style)));
    if (!type.empty()) attrs.push_back(attr("t", type));
    std::shuffle(attrs.begin(), attrs.end(), rng_);
    std::string cq = q("c");
    std::string& x = out_.sheet_xml;
    x += "<" + cq;
    for (const std::string& a : attrs) x += a;
    if (pick(4) == 0) x += space();
    x += body.empty() ? "/>" : ">" + body + "</" + cq + ">";
    out_.expected.push_back(letters(col) + std::to_string(row) + " s=" + std::to_string(style) +
                            " " + expect);
    ++out_.cells;
    max_row_ = std::max(max_row_, row);
    max_col_ = std::max(max_col_, col);
  }

  // An element of the given local name around `content`, its prefix chosen now.
  std::string wrap(const char* local, const std::string& content) {
    std::string name = q(local);
    if (content.empty() && pick(2)) return "<" + name + "/>";
    return "<" + name + ">" + content + "</" + name + ">";
  }

  void date_cell(int& style, std::string& body, std::string& expect) {
    using namespace std::chrono;
    style = 1;
    // Years 1905 to 2094 stay clear of early 1900, where spreadsheet serials count a 29 February
    // that never was; days up to 28 exist in every month.
    int y = 1905 + static_cast<int>(pick(190));
    unsigned m = 1 + static_cast<unsigned>(pick(12)), d = 1 + static_cast<unsigned>(pick(28));
    sys_days day{year{y} / month{m} / std::chrono::day{d}};
    // Counting from 30 December 1899 matches the 1900 date system from March 1900 on: 1 January
    // 2021 is 44197.
    long serial = (day - sys_days{year{1899} / December / 30}).count();
    body = wrap("v", std::to_string(serial));
    char read[32];
    std::snprintf(read, sizeof read, "%04d-%02u-%02u 00:00:00", y, m, d);
    expect = std::string("datetime:") + read;
  }

  void time_cell(int& style, std::string& body, std::string& expect) {
    style = 2;
    // 1 to 86398 keeps off midnight and the day's last second. 3661 is stored as 3661 / 86400 of a
    // day and reads 01:01:01.
    int secs = 1 + static_cast<int>(pick(86398));
    char stored[40], read[16];
    std::snprintf(stored, sizeof stored, "%.17g", secs / 86400.0);
    std::snprintf(read, sizeof read, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
    body = wrap("v", stored);
    expect = std::string("time:") + read;
  }

  void shared_cell(std::string& type, std::string& body, std::string& expect) {
    type = "s";
    // The text's place in strings_. finish_strings() writes the items in that order, so entries
    // may only be appended.
    std::size_t i;
    if (!strings_.empty() && pick(3) == 0) {
      i = pick(strings_.size());  // used again
    } else {
      std::string stored, read;
      if (shape_.zero_length_texts && pick(8) == 0) {
        stored = pick(2) ? "<t/>" : "<t></t>";
      } else if (pick(3) == 0) {  // rich text with a phonetic run
        std::string a, b, ra, rb;
        text(a, ra, 1 + pick(2));
        text(b, rb, 1 + pick(2));
        // The phonetic text yomi is stored but left out of read: a reader must skip it.
        stored = "<r><rPr><b/></rPr><t xml:space=\"preserve\">" + a + "</t></r><r><t>" + b +
                 "</t></r><rPh sb=\"0\" eb=\"1\"><t>yomi</t></rPh>";
        read = ra + rb;
      } else {
        std::string t;
        text(t, read, piece_count());
        stored = "<t>" + t + "</t>";
      }
      i = strings_.size();
      strings_.push_back({stored, read});
    }
    body = wrap("v", std::to_string(i));
    expect = "text:" + strings_[i].read;
  }

  void inline_cell(std::string& type, std::string& body, std::string& expect) {
    type = "inlineStr";
    std::string stored, read;
    if (!shape_.zero_length_texts || pick(6) != 0) text(stored, read, piece_count());
    body = wrap("is", wrap("t", stored));
    expect = "text:" + read;
  }

  void finish_strings() {
    std::string& s = out_.sst_xml;
    // This root binds no x prefix, which is why the items in strings_ are written with bare names.
    s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + std::string(main_ns) +
        "\" count=\"" + std::to_string(strings_.size()) + "\" uniqueCount=\"" +
        std::to_string(strings_.size()) + "\">";
    for (const auto& item : strings_) s += "<si>" + item.stored + "</si>";
    s += "</sst>";
  }

  struct shared {
    std::string stored, read;
  };

  const sheet_shape& shape_;
  std::mt19937_64 rng_;
  generated_sheet out_;
  std::vector<shared> strings_;
  std::string root_;
  bool prefix_root_ = false;
  // last_row_ follows every row element, even one that ended up without cells; the maxima follow
  // cells only.
  int last_row_ = 0, max_row_ = 0, max_col_ = 0;
};

}  // namespace

generated_sheet generate_sheet(const sheet_shape& shape) {
  return generator(shape).run();
}

}  // namespace rowlark::testing
