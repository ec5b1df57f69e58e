// A small, strict pull parser for every part the reader reads. It reads its input in chunks, so
// memory stays flat however large the part is, and checks well-formedness as it goes: balanced
// tags, quoted attributes, valid UTF-8, known entities only. A DOCTYPE is refused, so no entity is
// ever declared, let alone fetched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

// The refusal of a DOCTYPE, told apart from other malformed XML for the readers that word it
// without an offset.
class xml_doctype_error : public xlsx_error {
 public:
  using xlsx_error::xlsx_error;
};

struct xml_limits {
  std::size_t token_max = std::size_t{16} << 20;  // one tag, text run, comment or CDATA section
  int depth_max = 256;
};

// Where a parser takes up a document that another parser began: at a point between tokens, with
// these elements open.
struct xml_resume {
  std::uint64_t offset = 0;       // of the first byte the source gives
  std::vector<std::string> open;  // qualified names, outermost first
  // The input is a piece of the document that ends with the same elements open (next() gives
  // done there), rather than the document's rest.
  bool ends_open = false;
};

class xml_pull {
 public:
  // Fills the buffer with up to `cap` bytes and returns how many; 0 at the end.
  using source = std::function<std::size_t(char* buf, std::size_t cap)>;
  enum class event { start, end, text, done };

  // How much the parser asks its source for at a time.
  static constexpr std::size_t default_chunk = std::size_t{1} << 16;

  // `where` names the file and part in messages: "book.xlsx: xl/worksheets/sheet1.xml". A token
  // may be split across any number of reads, whatever `chunk` is (1 included).
  xml_pull(source src, std::string where, xml_limits limits = {},
           std::size_t chunk = default_chunk);
  // Takes up a document at `at`; its input is checked and parsed as if it had read all before.
  xml_pull(source src, std::string where, const xml_resume& at, xml_limits limits = {},
           std::size_t chunk = default_chunk);

  // An empty element gives a start and then an end. Text between tags comes decoded, possibly
  // as several events (CDATA sections and comments split it).
  event next();
  // The local name (without prefix) of the element just started or ended.
  std::string_view name() const { return name_; }
  std::string_view text() const { return text_; }
  // The decoded value of an attribute of the element just started, by local name.
  std::optional<std::string_view> attr(std::string_view local) const;
  int depth() const { return static_cast<int>(open_.size()); }
  // After a start: the element was written empty ("<a/>"), so its end comes next.
  bool empty_element() const { return pending_end_; }
  // The qualified names of the open elements, outermost first.
  std::vector<std::string> open_elements() const;
  // What the parser has taken from its source but not parsed yet.
  std::string_view unread() const { return {buf_.data() + pos_, end_ - pos_}; }
  // After a start: consumes everything up to and including the element's end.
  void skip();
  // Collects the element's text up to its end, ignoring nested markup.
  void read_text(std::string& out);

  [[noreturn]] void fail(const std::string& what) const;
  // The file and part, as given.
  const std::string& where() const { return where_; }
  // Bytes of the input consumed so far.
  std::uint64_t offset() const { return base_ + pos_; }

 private:
  struct attribute {
    std::string_view qname, local, value;
    bool special;  // holds references or white space to decode
  };

  bool more();
  bool ensure(std::size_t n);
  std::size_t find(std::size_t from, char c);
  void check_new_bytes(std::size_t from, std::size_t to);
  void check_first_bytes(std::size_t from, std::size_t to) const;
  void start_document();
  std::optional<event> text_event();
  std::optional<event> markup();
  bool grow();
  bool read_plain_text(std::string& out);
  event start_tag();
  bool parse_start_tag();
  event end_tag();
  event cdata();
  void processing_instruction();
  void skip_until(std::string_view terminator, std::size_t from, const char* what);
  std::size_t decode(char* s, std::size_t n, bool in_attribute) const;
  std::size_t scan_name(std::size_t i, std::size_t end) const;
  void push(std::string_view qname);
  std::string offset_text() const;
  std::string malformed(const std::string& what) const;

  source src_;
  std::string where_;
  xml_limits limits_;
  std::size_t chunk_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t base_ = 0;  // bytes dropped from the front of buf_
  bool eof_ = false, started_ = false, seen_root_ = false, pending_end_ = false;
  std::size_t ends_at_depth_ = 0;  // a piece that ends with elements open: how many
  // UTF-8 check across chunk boundaries: continuation bytes still expected and their range.
  int utf8_need_ = 0;
  unsigned char utf8_lo_ = 0x80, utf8_hi_ = 0xBF;

  std::string_view name_, text_;
  std::vector<attribute> attrs_;
  std::string stack_names_;          // qualified names of the open elements, back to back
  std::vector<std::uint32_t> open_;  // where each starts in stack_names_
  std::string end_name_;             // the name of an end event, kept past the pop
};

// Calls `at_start` at the start of each child element of the element just started, and returns
// after that element's end. Whatever of a child `at_start` leaves unread is skipped.
template <class F>
void each_child(xml_pull& x, F&& at_start) {
  const int depth = x.depth();
  for (;;) {
    xml_pull::event e = x.next();
    if (e == xml_pull::event::end && x.depth() < depth) return;
    if (e != xml_pull::event::start) continue;
    at_start();
    while (x.depth() > depth) x.next();
  }
}

// Like each_child, for the first child of each of these names only: `at_start(i)` at the start of
// the first child named names[i]. Any other child, and a later one of the same name, is skipped.
template <class F>
void each_first_child(xml_pull& x, std::initializer_list<std::string_view> names, F&& at_start) {
  std::uint64_t seen = 0;
  each_child(x, [&] {
    std::size_t i = 0;
    for (std::string_view n : names) {
      if (x.name() == n) {
        if (!(seen >> i & 1)) {
          seen |= std::uint64_t{1} << i;
          at_start(i);
        }
        return;
      }
      ++i;
    }
  });
}

}  // namespace rowlark
