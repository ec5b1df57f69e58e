/*
 * Turns a byte stream into start, end and text events, parsing each token where it lies in one
 * growing buffer. next() closes a pending empty element or picks markup() or text_event() by the
 * byte at pos_, and whatever finds too few bytes calls more(), which moves the unparsed rest to
 * the front and appends a chunk that check_new_bytes() has passed. Names, texts and attribute
 * values are views into that buffer, so they must be used or copied before the next event is asked
 * for. Open elements are kept as one string of names plus offsets, which end tags are matched
 * against. Errors are thrown with the offset base_ + pos_ or that of the offending byte.
 */
#include "xlsx/read/xml_pull.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Name characters by table: 1 may start a name, 2 may follow.
constexpr std::array<unsigned char, 256> name_classes = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    // Bytes from 0x80 up count as name characters, so a name with multi-byte UTF-8 characters is
    // scanned without decoding it.
    bool start =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    bool follow = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    // A letter gets 3 (may start and follow), a digit 2 (may follow), a space 0.
    t[static_cast<std::size_t>(c)] = static_cast<unsigned char>((start ? 1 : 0) | (follow ? 2 : 0));
  }
  return t;
}();

// "x:row" gives "row", and a name without a colon comes back whole. The result is a view of the
// same bytes, so it lives as long as they do.
std::string_view local_part(std::string_view qname) {
  for (std::size_t i = 0; i < qname.size(); ++i)
    if (qname[i] == ':') return qname.substr(i + 1);
  return qname;
}

// Leaves out the control characters other than tab, line feed and carriage return, the surrogates
// D800 to DFFF, and FFFE and FFFF.
bool xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Writes one to four bytes and returns the place after them: 0xE9 becomes 0xC3 0xA9. The caller
// must have checked the range, as values above 0x10FFFF are not caught here.
char* put_utf8(char* w, std::uint32_t cp) {
  if (cp < 0x80) {
    *w++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *w++ = static_cast<char>(0xC0 | (cp >> 6));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (cp >> 12));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (cp >> 18));
    *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return w;
}

// The code point of a character reference body ("#65", "#x41"); 0 when it is not one.
std::uint32_t char_ref(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return 0;
  // A lower-case x alone marks hexadecimal: in "#X41" the X is taken for a decimal digit and gives
  // 0.
  bool hex = body[1] == 'x';
  std::size_t i = hex ? 2 : 1;
  if (i >= body.size()) return 0;
  std::uint32_t cp = 0;
  for (; i < body.size(); ++i) {
    char c = body[i];
    int d = (c >= '0' && c <= '9')          ? c - '0'
            : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                            : -1;
    if (d < 0) return 0;
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    // Testing after each digit keeps cp from overflowing: at most 0x10FFFF * 16 + 15 is computed,
    // which fits 32 bits, however many digits follow.
    if (cp > 0x10FFFF) return 0;
  }
  return cp;
}

// What a byte needs when values and texts are decoded.
enum : unsigned char { needs_amp = 1, needs_cr = 2, needs_space = 4, forbidden_lt = 8 };

// Each class is a bit of its own, so decode() can test a byte against several at once and
// parse_start_tag() can OR together the classes of a whole value.
constexpr std::array<unsigned char, 256> byte_classes = [] {
  std::array<unsigned char, 256> t{};
  t['&'] = needs_amp;
  t['\r'] = needs_cr;
  t['\n'] = needs_space;
  t['\t'] = needs_space;
  t['<'] = forbidden_lt;
  return t;
}();

unsigned char byte_class(char c) {
  // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
  // index.
  return byte_classes[static_cast<unsigned char>(c)];
}

}  // namespace

// A chunk of 0 is raised to 1, because a source asked for no bytes would return 0, which more()
// takes for the end of the input.
xml_pull::xml_pull(source src, std::string where, xml_limits limits, std::size_t chunk)
    : src_(std::move(src)),
      where_(std::move(where)),
      limits_(limits),
      chunk_(std::max<std::size_t>(chunk, 1)) {
  buf_.resize(chunk_ * 2);
}

xml_pull::xml_pull(source src, std::string where, const xml_resume& at, xml_limits limits,
                   std::size_t chunk)
    : xml_pull(std::move(src), std::move(where), limits, chunk) {
  // Marks the document as started, so that next() does not look for a byte-order mark in the
  // middle of it.
  started_ = true;
  // Starting from the document's own offset keeps reported offsets true, and check_new_bytes()
  // then applies the UTF-16 test only if the input begins within the first two bytes.
  base_ = at.offset;
  // With elements open the root has been seen, so once it closes a second root is refused.
  seen_root_ = !at.open.empty();
  for (const std::string& name : at.open) push(name);
  // With no element open this stays 0, which next() reads as an ordinary document end.
  if (at.ends_open) ends_at_depth_ = open_.size();
}

std::vector<std::string> xml_pull::open_elements() const {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < open_.size(); ++i) {
    // A name ends where the next one begins: "worksheetsheetData" with offsets 0 and 9 gives
    // "worksheet" and "sheetData".
    std::size_t end = i + 1 < open_.size() ? open_[i + 1] : stack_names_.size();
    names.emplace_back(stack_names_.substr(open_[i], end - open_[i]));
  }
  return names;
}

std::string xml_pull::offset_text() const {
  return std::to_string(base_ + pos_);
}

std::string xml_pull::malformed(const std::string& what) const {
  return where_ + ": malformed XML at offset " + offset_text() + " (" + what + ")";
}

void xml_pull::fail(const std::string& what) const {
  throw xlsx_error(malformed(what));
}

// ---- input

bool xml_pull::more() {
  if (eof_) return false;
  // Moving the unparsed bytes makes every pointer and view into buf_ stale, while positions
  // counted from pos_ still hold. Callers therefore keep such positions across a refill and take
  // pointers afterwards. base_ grows by what pos_ loses, so the absolute offset does not change.
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    base_ += pos_;
    pos_ = 0;
  }
  // After the move end_ is the length of the unfinished token, as pos_ stays at its first byte
  // until it is parsed.
  if (end_ > limits_.token_max)
    throw xlsx_error(where_ + ": a tag or text at offset " + offset_text() + " is longer than " +
                     std::to_string(limits_.token_max >> 20) + " MiB");
  if (buf_.size() - end_ < chunk_) buf_.resize(std::max(buf_.size() * 2, end_ + chunk_));
  // One chunk at a time, so that a token grows past the limit by no more than a chunk.
  std::size_t n = src_(buf_.data() + end_, chunk_);
  if (n == 0) {
    // Remembered, so that the source is not called again after it has returned 0.
    eof_ = true;
    if (utf8_need_) fail("the input ends inside a UTF-8 sequence");
    return false;
  }
  check_new_bytes(end_, end_ + n);
  end_ += n;
  return true;
}

// Every byte is checked once, as it arrives: UTF-8 well-formed, no control characters.
void xml_pull::check_new_bytes(std::size_t from, std::size_t to) {
  const auto* p = reinterpret_cast<const unsigned char*>(buf_.data());
  if (base_ + from < 2) check_first_bytes(from, to);
  std::size_t i = from;
  while (i < to) {
    if (utf8_need_ == 0) {
      // Plain ASCII without control characters, eight bytes at a time.
      while (i + 8 <= to) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        constexpr std::uint64_t high = 0x8080808080808080ull, low = 0x2020202020202020ull;
        // The first term finds bytes from 0x80 up, the second bytes below 0x20: 0x09 - 0x20 wraps
        // to 0xE9, whose high bit is set, while 'A' gives 0x21. Tabs and line ends stop the run
        // too; the code below takes one byte singly, and then eight are tried again. A borrow may
        // flag a harmless neighbour as well, which does no harm, since the singly checked bytes
        // decide.
        if (((w & high) | ((w - low) & ~w & high)) != 0) break;
        i += 8;
      }
      if (i >= to) break;
      unsigned char c = p[i++];
      if (c < 0x80) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          throw xlsx_error(where_ + ": malformed XML at offset " + std::to_string(base_ + i - 1) +
                           " (control character " + std::to_string(c) + ")");
        }
        continue;
      }
      utf8_lo_ = 0x80;
      utf8_hi_ = 0xBF;
      // 0xC0 and 0xC1 could start only overlong forms, and bytes above 0xF4 only code points past
      // 0x10FFFF, so none of the branches takes them.
      if (c >= 0xC2 && c <= 0xDF) {
        utf8_need_ = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        utf8_need_ = 2;
        // The narrowed range refuses overlong forms: E0 80 80 fails at its second byte. 0xF0 below
        // works alike, and 0xF4 caps the result at 0x10FFFF.
        if (c == 0xE0) utf8_lo_ = 0xA0;
        if (c == 0xED) utf8_hi_ = 0x9F;  // no surrogates
      } else if (c >= 0xF0 && c <= 0xF4) {
        utf8_need_ = 3;
        if (c == 0xF0) utf8_lo_ = 0x90;
        if (c == 0xF4) utf8_hi_ = 0x8F;
      } else {
        throw xlsx_error(where_ + ": malformed XML at offset " + std::to_string(base_ + i - 1) +
                         " (invalid UTF-8)");
      }
    } else {
      unsigned char c = p[i++];
      if (c < utf8_lo_ || c > utf8_hi_)
        throw xlsx_error(where_ + ": malformed XML at offset " + std::to_string(base_ + i - 1) +
                         " (invalid UTF-8)");
      // The narrowed range holds for the second byte alone. The state lives in members because the
      // rest of the sequence may arrive with the next chunk.
      utf8_lo_ = 0x80;
      utf8_hi_ = 0xBF;
      --utf8_need_;
    }
  }
}

// Neither 0xFF nor 0xFE can start UTF-8, so either one first means a UTF-16 byte-order mark;
// UTF-16 and UTF-32 without one put a zero beside the first '<'.
void xml_pull::check_first_bytes(std::size_t from, std::size_t to) const {
  const auto* p = reinterpret_cast<const unsigned char*>(buf_.data());
  // Positions are counted from the document's start, since with a chunk of 1 the two bytes arrive
  // in separate calls.
  for (std::size_t i = from; i < to && base_ + i < 2; ++i)
    if (p[i] == 0 || (base_ + i == 0 && (p[i] == 0xFF || p[i] == 0xFE)))
      fail("UTF-16 text is not supported in this part");
}

bool xml_pull::ensure(std::size_t n) {
  // On false the input has ended, but the bytes that did arrive are still at pos_. A refill on the
  // way may have moved the buffer.
  while (end_ - pos_ < n)
    if (!more()) return false;
  return true;
}

// Both `from` and the result count from pos_, so they outlast the move more() makes.
std::size_t xml_pull::find(std::size_t from, char c) {
  for (;;) {
    std::size_t avail = end_ - pos_;
    if (from < avail) {
      const void* hit = std::memchr(buf_.data() + pos_ + from, c, avail - from);
      if (hit) return static_cast<std::size_t>(static_cast<const char*>(hit) - buf_.data()) - pos_;
      // Bytes already searched are not searched again after a refill.
      from = avail;
    }
    if (!more()) return std::string_view::npos;
  }
}

// ---- decoding

// Decodes entity and character references and line ends in place (the result is never longer).
// In attribute values, literal white space becomes a space.
std::size_t xml_pull::decode(char* s, std::size_t n, bool in_attribute) const {
  // In text, tabs and line feeds stay as they are, so they are not worth stopping for.
  unsigned char mask = in_attribute ? (needs_amp | needs_cr | needs_space) : (needs_amp | needs_cr);
  std::size_t i = 0;
  while (i < n && !(byte_class(s[i]) & mask)) ++i;
  if (i == n) return n;
  // Writing cannot overtake reading, because a reference is longer than what it stands for: "&lt;"
  // is four bytes for one.
  char* w = s + i;
  while (i < n) {
    char c = s[i];
    if (c == '\r') {
      *w++ = in_attribute ? ' ' : '\n';
      // "\r\n" is one line end: "a\r\nb" becomes "a\nb" in text and "a b" in an attribute.
      i += (i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '&') {
      *w++ = (in_attribute && (c == '\n' || c == '\t')) ? ' ' : c;
      ++i;
      continue;
    }
    // The window of 12 bytes holds '&', a body of up to 10 and ';', enough for "&#x10FFFF;". A
    // stray '&' is thus refused without searching the whole text.
    const void* semi = std::memchr(s + i, ';', std::min<std::size_t>(n - i, 12));
    if (!semi) fail("'&' that starts no reference");
    std::string_view body(s + i + 1,
                          static_cast<std::size_t>(static_cast<const char*>(semi) - (s + i + 1)));
    i += body.size() + 2;
    if (body == "lt")
      *w++ = '<';
    else if (body == "gt")
      *w++ = '>';
    else if (body == "amp")
      *w++ = '&';
    else if (body == "quot")
      *w++ = '"';
    else if (body == "apos")
      *w++ = '\'';
    else {
      // A referenced character is written as it is, so "&#10;" in an attribute remains a line feed
      // while a literal one becomes a space. "&#0;" gives 0 and is refused as a bad reference;
      // "&#xD800;" gets as far as xml_char().
      std::uint32_t cp = char_ref(body);
      if (cp == 0 && !body.empty() && body[0] == '#')
        fail("bad character reference &" + std::string(body) + ";");
      if (cp == 0) fail("unknown entity &" + std::string(body) + ";");
      if (!xml_char(cp))
        fail("character reference &" + std::string(body) + "; to a character XML forbids");
      w = put_utf8(w, cp);
    }
  }
  return static_cast<std::size_t>(w - s);
}

// Positions count from pos_. Getting `i` back means no name starts there; getting `end` back means
// the name may go on in bytes not yet read.
std::size_t xml_pull::scan_name(std::size_t i, std::size_t end) const {
  const auto* b = reinterpret_cast<const unsigned char*>(buf_.data() + pos_);
  if (i >= end || !(name_classes[b[i]] & 1)) return i;
  ++i;
  while (i < end && (name_classes[b[i]] & 2)) ++i;
  return i;
}

// ---- events

void xml_pull::start_document() {
  started_ = true;
  // With fewer than three bytes of input nothing is skipped, and next() judges what there is.
  if (ensure(3) && std::memcmp(buf_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
}

xml_pull::event xml_pull::next() {
  // The second half of an empty element: no input is touched, so name_ still shows the name its
  // start tag set.
  if (pending_end_) {
    pending_end_ = false;
    stack_names_.resize(open_.back());
    open_.pop_back();
    return event::end;
  }
  if (!started_) start_document();
  for (;;) {
    if (pos_ == end_ && !more()) {
      // This comes before the test for unclosed tags, which would refuse a piece that is meant to
      // end with elements open.
      if (ends_at_depth_ != 0 && open_.size() == ends_at_depth_) return event::done;
      if (!open_.empty())
        fail("unclosed tag <" + std::string(stack_names_.substr(open_.back())) + ">");
      if (!seen_root_) fail("no root element");
      return event::done;
    }
    // An empty result means input was consumed that makes no event, such as a comment or white
    // space outside the root, so the loop goes on.
    std::optional<event> e = buf_[pos_] == '<' ? markup() : text_event();
    if (e) return *e;
  }
}

std::optional<xml_pull::event> xml_pull::text_event() {
  // Texts in sheets are mostly a few characters: look near before handing over to memchr.
  std::size_t lt = 0, near = std::min<std::size_t>(end_ - pos_, 16);
  const char* b = buf_.data() + pos_;
  while (lt < near && b[lt] != '<') ++lt;
  // Reached when the first 16 bytes, or the fewer that are there, hold no '<'; the search goes on
  // from where the loop stopped.
  if (lt == near) lt = find(lt, '<');
  // Without another '<' the text runs to the end of the input. It is still given as an event when
  // an element is open, and the following next() judges the end.
  std::size_t len = lt == std::string_view::npos ? end_ - pos_ : lt;
  // Taken again because find() may have moved the buffer.
  char* s = buf_.data() + pos_;
  if (open_.empty()) {
    for (std::size_t i = 0; i < len; ++i)
      if (!is_space(s[i])) fail("text outside the root element");
    pos_ += len;
    return std::nullopt;
  }
  text_ = std::string_view(s, decode(s, len, false));
  // pos_ moves by the raw length, although decoding may have made text_ shorter.
  pos_ += len;
  return event::text;
}

std::optional<xml_pull::event> xml_pull::markup() {
  if (end_ - pos_ < 2 && !ensure(2)) fail("the input ends after '<'");
  char c = buf_[pos_ + 1];
  if (c == '/') return end_tag();
  if (c == '?') {
    processing_instruction();
    return std::nullopt;
  }
  if (c != '!') return start_tag();
  // Near the end of the input ensure() may give false here and below; no comparison is then made,
  // and the last fail() reports the markup.
  if (ensure(4) && std::memcmp(buf_.data() + pos_, "<!--", 4) == 0) {
    skip_until("-->", 4, "comment");
    return std::nullopt;
  }
  if (ensure(9) && std::memcmp(buf_.data() + pos_, "<![CDATA[", 9) == 0) return cdata();
  if (ensure(9) && std::memcmp(buf_.data() + pos_, "<!DOCTYPE", 9) == 0)
    throw xml_doctype_error(malformed("DOCTYPE declarations are not allowed"));
  fail("unexpected markup after \"<!\"");
}

void xml_pull::skip_until(std::string_view terminator, std::size_t from, const char* what) {
  for (;;) {
    std::size_t at = find(from, terminator[0]);
    if (at == std::string_view::npos) fail(std::string("unterminated ") + what);
    // The terminator may be split between chunks, so the rest of it is fetched before comparing.
    if (!ensure(at + terminator.size())) fail(std::string("unterminated ") + what);
    if (std::memcmp(buf_.data() + pos_ + at, terminator.data(), terminator.size()) == 0) {
      pos_ += at + terminator.size();
      return;
    }
    // Advances by one byte because matches can overlap: in "--->" the terminator starts at the
    // second dash.
    from = at + 1;
  }
}

void xml_pull::processing_instruction() {
  std::size_t start = base_ + pos_;
  // The result is not needed: seven bytes show where "xml" ends as a target, and a shorter input
  // fails in the checks that follow.
  ensure(7);
  std::size_t target_end = scan_name(2, end_ - pos_);
  if (target_end == 2) fail("a processing instruction without a target name");
  bool decl = target_end == 5 && std::memcmp(buf_.data() + pos_ + 2, "xml", 3) == 0;
  if (!decl) {
    skip_until("?>", 2, "processing instruction");
    return;
  }
  std::size_t q = 2;
  for (;;) {
    q = find(q, '?');
    if (q == std::string_view::npos || !ensure(q + 2)) fail("unterminated XML declaration");
    if (buf_[pos_ + q + 1] == '>') break;
    ++q;
  }
  // Up to 3 is allowed because a byte-order mark puts the declaration at offset 3.
  if (start > 3) fail("an XML declaration after the start");
  std::string_view decl_text(buf_.data() + pos_, q);
  std::size_t enc = decl_text.find("encoding");
  if (enc != std::string_view::npos) {
    std::size_t open = decl_text.find_first_of("\"'", enc);
    std::size_t close =
        open == std::string_view::npos ? open : decl_text.find(decl_text[open], open + 1);
    if (close == std::string_view::npos) fail("bad XML declaration");
    std::string name(decl_text.substr(open + 1, close - open - 1));
    for (char& ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    // ASCII is a subset of UTF-8, so neither encoding needs conversion. Without an encoding the
    // bytes are taken as UTF-8 too.
    if (name != "utf-8" && name != "utf8" && name != "us-ascii")
      fail("unsupported encoding \"" + std::string(decl_text.substr(open + 1, close - open - 1)) +
           "\"");
  }
  pos_ += q + 2;
}

xml_pull::event xml_pull::cdata() {
  if (open_.empty()) fail("CDATA outside the root element");
  std::size_t at = 9;
  for (;;) {
    at = find(at, ']');
    if (at == std::string_view::npos || !ensure(at + 3)) fail("unterminated CDATA section");
    if (std::memcmp(buf_.data() + pos_ + at, "]]>", 3) == 0) break;
    // One byte at a time, so that "]]]>" ends the section at its second bracket and keeps the
    // first as text.
    ++at;
  }
  // Taken after the last refill; an earlier pointer could be stale.
  char* s = buf_.data() + pos_ + 9;
  std::size_t len = at - 9;
  // Only line ends need work: nothing else is special inside CDATA.
  char* w = s;
  for (std::size_t i = 0; i < len; ++i) {
    if (s[i] == '\r') {
      *w++ = '\n';
      if (i + 1 < len && s[i + 1] == '\n') ++i;
    } else {
      *w++ = s[i];
    }
  }
  text_ = std::string_view(s, static_cast<std::size_t>(w - s));
  pos_ += at + 3;
  return event::text;
}

// Reads more until the buffer holds at least twice what it held, so that a token parsed again
// from its start after each refill costs linear time however long it is.
bool xml_pull::grow() {
  // With a chunk of 65536, a tag of which 100000 bytes are held is tried again at 200000, or at
  // the end of the input if that comes first.
  std::size_t want = std::max<std::size_t>(2 * (end_ - pos_), chunk_);
  bool any = false;
  while (end_ - pos_ < want && more()) any = true;
  return any;
}

xml_pull::event xml_pull::start_tag() {
  while (!parse_start_tag())
    if (!grow()) fail("unclosed tag");
  return event::start;
}

// Parses the start tag at pos_ if it lies wholly in the buffer; false when it runs past the end
// (nothing is changed then, so it can be parsed again after a refill).
bool xml_pull::parse_start_tag() {
  // Nothing in this function refills the buffer, so this pointer and the views built on it stay
  // good throughout.
  char* b = buf_.data() + pos_;
  std::size_t n = end_ - pos_;
  std::size_t i = scan_name(1, n);
  if (i == n) return false;
  if (i == 1) fail("bad element name");
  std::string_view qname(b + 1, i - 1);
  attrs_.clear();
  bool empty = false;
  for (;;) {
    std::size_t ws = i;
    while (i < n && is_space(b[i])) ++i;
    if (i == n) return false;
    if (b[i] == '>') {
      ++i;
      break;
    }
    if (b[i] == '/') {
      if (i + 1 == n) return false;
      if (b[i + 1] != '>') fail("'/' inside a tag");
      empty = true;
      i += 2;
      break;
    }
    // Position ws is where the last token ended, so a="1"b="2" stops here at b.
    if (i == ws) fail("attributes need white space between them");
    std::size_t an = scan_name(i, n);
    if (an == n) return false;
    if (an == i) fail("bad attribute name in <" + std::string(qname) + ">");
    std::string_view aq(b + i, an - i);
    i = an;
    while (i < n && is_space(b[i])) ++i;
    if (i == n) return false;
    if (b[i] != '=') fail("attribute " + std::string(aq) + " without a value");
    ++i;
    while (i < n && is_space(b[i])) ++i;
    if (i == n) return false;
    if (b[i] != '"' && b[i] != '\'') fail("unquoted attribute " + std::string(aq));
    char q = b[i++];
    std::size_t vend = i;
    unsigned char classes = 0;
    while (vend < n && b[vend] != q) classes |= byte_class(b[vend++]);
    if (vend == n) return false;
    if (classes & forbidden_lt) fail("'<' in attribute " + std::string(aq));
    bool special = classes != 0;
    // The value is stored raw. Decoding it now would spoil a second parse if the tag proved
    // incomplete: "&amp;lt;" would become "&lt;" and then "<".
    attrs_.push_back({aq, local_part(aq), std::string_view(b + i, vend - i), special});
    i = vend + 1;
  }
  // The tag is whole: only now may values be decoded in place.
  for (std::size_t k = 0; k < attrs_.size(); ++k) {
    attribute& a = attrs_[k];
    if (a.special)
      a.value = a.value.substr(0, decode(const_cast<char*>(a.value.data()), a.value.size(), true));
    // Qualified names are compared, so "id" and "r:id" may stand together; attr("id") then gives
    // whichever was written first.
    for (std::size_t j = 0; j < k; ++j)
      if (attrs_[j].qname == a.qname) fail("duplicate attribute " + std::string(a.qname));
  }
  // Must come before push(), since an empty stack is what shows that this element is a root.
  if (open_.empty()) {
    if (seen_root_) fail("a second root element");
    seen_root_ = true;
  }
  push(qname);
  name_ = local_part(qname);
  pos_ += i;
  // The element stays on the stack until next() gives its end, so depth() counts it in the
  // meantime, even when it was written empty.
  pending_end_ = empty;
  return true;
}

xml_pull::event xml_pull::end_tag() {
  if (!open_.empty()) {  // the usual case: the name of the open element, then '>'
    std::string_view top = std::string_view(stack_names_).substr(open_.back());
    const char* b = buf_.data() + pos_;
    // For an open "v" this needs the four bytes "</v>", with '>' at index 3. A mismatch, white
    // space before '>' or a tag cut off by the buffer's end goes the longer way below.
    if (end_ - pos_ >= top.size() + 3 && b[top.size() + 2] == '>' &&
        std::memcmp(b + 2, top.data(), top.size()) == 0) {
      // The name is viewed in the buffer, not in stack_names_, whose tail is cut off next.
      name_ = local_part(std::string_view(b + 2, top.size()));
      stack_names_.resize(open_.back());
      open_.pop_back();
      pos_ += top.size() + 3;
      return event::end;
    }
  }
  std::size_t gt = find(2, '>');
  if (gt == std::string_view::npos) fail("unclosed end tag");
  std::size_t ne = scan_name(2, gt);
  if (ne == 2) fail("bad end tag");
  for (std::size_t i = ne; i < gt; ++i)
    if (!is_space(buf_[pos_ + i])) fail("bad end tag");
  std::string_view qname(buf_.data() + pos_ + 2, ne - 2);
  if (open_.empty()) fail("end tag </" + std::string(qname) + "> without a start");
  // Views are taken after find(), which may have moved the buffer, and compared before the stack
  // is cut.
  std::string_view top = std::string_view(stack_names_).substr(open_.back());
  if (top != qname)
    fail("end tag </" + std::string(qname) + "> where </" + std::string(top) + "> belongs");
  stack_names_.resize(open_.back());
  open_.pop_back();
  name_ = local_part(qname);
  pos_ += gt + 1;
  return event::end;
}

void xml_pull::push(std::string_view qname) {
  // Tested before adding, so exactly depth_max elements may be open at once.
  if (static_cast<int>(open_.size()) >= limits_.depth_max)
    throw xlsx_error(where_ + ": elements nested deeper than " + std::to_string(limits_.depth_max) +
                     " at offset " + offset_text());
  // An offset rather than a pointer, because appending may move the string.
  open_.push_back(static_cast<std::uint32_t>(stack_names_.size()));
  stack_names_.append(qname);
}

std::optional<std::string_view> xml_pull::attr(std::string_view local) const {
  // An absent attribute gives nullopt, an empty one an empty view. The attributes stay until the
  // next start tag is parsed, but their bytes may move with a refill.
  for (const attribute& a : attrs_)
    if (a.local == local) return a.value;
  return std::nullopt;
}

// Reads until the depth falls below that of the current element, which for an empty one takes a
// single next().
void xml_pull::skip() {
  int d = depth();
  while (depth() >= d) next();
}

void xml_pull::read_text(std::string& out) {
  // After "<v/>" the buffer already stands behind the element, so the short way would take text
  // that follows it. Text is appended to `out`, which is not cleared first.
  if (!pending_end_ && read_plain_text(out)) return;
  int d = depth();
  for (;;) {
    event e = next();
    // Text of nested elements is joined in order: "<is><t>a</t><t>b</t></is>" gives "ab".
    if (e == event::text)
      out.append(text_);
    else if (e == event::end && depth() < d)
      return;
  }
}

}  // namespace rowlark

namespace rowlark {

// The usual element of a sheet, <v>123</v>: its text and end tag in one step, when both are
// already in the buffer.
bool xml_pull::read_plain_text(std::string& out) {
  const char* b = buf_.data() + pos_;
  std::size_t n = end_ - pos_, lt = 0;
  while (lt < n && b[lt] != '<') ++lt;
  std::string_view top = std::string_view(stack_names_).substr(open_.back());
  // The index where '>' must stand: in "123</v>", lt is 3 and tail is 3 + 2 + 1 = 6.
  std::size_t tail = lt + 2 + top.size();
  // The bound is tested first, which also covers a buffer without '<'. Nothing has changed when
  // this gives false, so read_text() can go on with next() from the same place.
  if (tail >= n || b[lt + 1] != '/' || b[tail] != '>' ||
      std::memcmp(b + lt + 2, top.data(), top.size()) != 0)
    return false;
  char* s = buf_.data() + pos_;
  // Decoding stays within the lt bytes of text, so the end tag behind them is intact when name_ is
  // taken from it.
  out.append(s, decode(s, lt, false));
  name_ = local_part(std::string_view(b + lt + 2, top.size()));
  stack_names_.resize(open_.back());
  open_.pop_back();
  pos_ += tail + 1;
  return true;
}

}  // namespace rowlark
