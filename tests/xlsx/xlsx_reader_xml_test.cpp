/*
 * Checks the pull parser for the XML inside xlsx files by running small documents through it. A
 * document is served as a byte source in chunks of a chosen size, and the parser is driven over it
 * to the end while its events are flattened into one string. Tables of documents are compared with
 * the expected string, or with a fragment of the error thrown. The last test calls the parser step
 * by step, because skipping and reading text depend on which event came before.
 */
#include "xlsx/read/xml_pull.h"

#include <gtest/gtest.h>

#include <string>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {
namespace {

// Feeds `doc` `step` bytes at a time, so that every token also crosses a chunk boundary.
xml_pull::source feed(const std::string& doc, std::size_t step) {
  // The position sits behind a shared pointer so that the lambda can advance it without being
  // mutable, and copies of the source share one position. The document is captured by value, so a
  // temporary string may be passed in.
  auto at = std::make_shared<std::size_t>(0);
  return [doc, step, at](char* buf, std::size_t cap) {
    // Gives 0 once the document is used up, which tells the parser that the input has ended.
    std::size_t n = std::min({step, cap, doc.size() - *at});
    doc.copy(buf, n, *at);
    *at += n;
    return n;
  };
}

// The events as one line each: "<name a=v>", "</name>", "'text'".
std::string trace(const std::string& doc, std::size_t step, xml_limits limits = {}) {
  xml_pull x(feed(doc, step), "t.xlsx: part.xml", limits);
  std::string out;
  for (xml_pull::event e; (e = x.next()) != xml_pull::event::done;) {
    if (e == xml_pull::event::start) {
      out += "<" + std::string(x.name());
      // Only these three names are looked up, in this order, so another attribute such as xmlns:x
      // leaves no mark in the result.
      for (const char* a : {"a", "b", "r"})
        if (auto v = x.attr(a)) out += std::string(" ") + a + "=" + std::string(*v);
      out += ">";
    } else if (e == xml_pull::event::end) {
      out += "</" + std::string(x.name()) + ">";
    } else {
      out += "'" + std::string(x.text()) + "'";
    }
  }
  return out;
}

TEST(XmlPull, DecodesWhatTheFormatAllowsWhateverTheChunking) {
  // In an attribute a literal tab or CR LF becomes one space, but a line feed written as a
  // character reference stays. In text, CR LF and a lone CR both become a line feed. An empty
  // element gives a start and an end event.
  struct {
    std::string doc, events;
  } cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root/>", "<root></root>"},
      {"<x:root xmlns:x=\"u\"><x:c r=\"A1\"/></x:root>", "<root><c r=A1></c></root>"},
      {"<r a='1' b=\"&lt;&amp;&#x41;&#66;&quot;&apos;&gt;\"/>", "<r a=1 b=<&AB\"'>></r>"},
      {"<r a=\"x\ty\r\nz\" b=\"&#10;\"/>", "<r a=x y z b=\n></r>"},
      {"<r>a\r\nb\rc</r>", "<r>'a\nb\nc'</r>"},
      {"<r><![CDATA[<not> &amp; markup]]></r>", "<r>'<not> &amp; markup'</r>"},
      {"<r>one<!-- a comment -- with dashes --><?pi data?>two</r>", "<r>'one''two'</r>"},
      {"<!-- before --><r>&#x65E5;&#26412;\xE8\xAA\x9E &#x1F600;</r><!-- after -->\n",
       "<r>'日本語 😀'</r>"},
      {"<r a = \"1\" ></r >", "<r a=1></r>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trace(c.doc, 1 << 20), c.events) << c.doc;
    // One byte per read also splits multi-byte characters; three bytes put the boundaries
    // elsewhere.
    EXPECT_EQ(trace(c.doc, 1), c.events) << c.doc;
    EXPECT_EQ(trace(c.doc, 3), c.events) << c.doc;
  }
}

TEST(XmlPull, RefusesWhatIsNotWellFormed) {
  struct {
    // A fragment of the expected error. The UTF-16 document states its length of 10 because it
    // contains zero bytes, at which a plain literal would be cut off.
    std::string doc, message;
  } cases[] = {
      {"<root><row></root>", "end tag </root> where </row> belongs"},
      {"<root><row>", "unclosed tag <row>"},
      {"<r a=1/>", "unquoted attribute a"},
      {"<r a=\"1\" a=\"2\"/>", "duplicate attribute a"},
      {"<r a=\"1\"b=\"2\"/>", "white space between"},
      {"<r>&nbsp;</r>", "unknown entity &nbsp;"},
      {"<r>&#0;</r>", "bad character reference &#0;"},
      {"<r>&#xD800;</r>", "character XML forbids"},
      {"<r>a & b</r>", "'&' that starts no reference"},
      {"<r a=\"<\"/>", "'<' in attribute a"},
      {"<r>\x01</r>", "control character 1"},
      {"<r>\xC3\x28</r>", "invalid UTF-8"},
      {"<r>\xE0\x80\x80</r>", "invalid UTF-8"},
      {"<r>\xC3", "inside a UTF-8 sequence"},
      {"<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;</r>", "DOCTYPE declarations are not allowed"},
      {"<r/><r/>", "a second root element"},
      {"text<r/>", "text outside the root element"},
      {"", "no root element"},
      {"<r><!-- open", "unterminated comment"},
      {"<r><![CDATA[open", "unterminated CDATA"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", "unsupported encoding"},
      {std::string("\xFF\xFE<\0r\0/\0>\0", 10), "UTF-16"},
      {"<r></s>", "end tag </s> where </r> belongs"},
      {"<1r/>", "bad element name"},
  };
  for (const auto& c : cases) {
    for (std::size_t step : {std::size_t{1} << 20, std::size_t{1}}) {
      try {
        trace(c.doc, step);
        // Does not leave the test, so the remaining documents still run.
        ADD_FAILURE() << "no error for " << c.doc;
      } catch (const xlsx_error& e) {
        std::string what = e.what();
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
        // rfind with position 0 can only match at the start, so this checks that the message
        // begins with the name given to the parser.
        EXPECT_EQ(what.rfind("t.xlsx: part.xml: ", 0), 0u) << what;
      }
    }
  }
}

TEST(XmlPull, ErrorsGiveTheOffsetOfTheBadToken) {
  // The wrong end tag starts at 6 + 100000 + 3 = 100009. Chunks of 4096 bytes make sure the offset
  // is counted from the start of the document and not of a buffer.
  std::string doc = "<root>" + std::string(100000, ' ') + "<a></b></root>";
  try {
    trace(doc, 4096);
    FAIL();
  } catch (const xlsx_error& e) {
    EXPECT_NE(std::string(e.what()).find("malformed XML at offset 100009 (end tag </b>"),
              std::string::npos)
        << e.what();
  }
}

TEST(XmlPull, LimitsStopHostileInput) {
  xml_limits small;
  small.token_max = 1 << 16;
  small.depth_max = 8;
  std::string deep;
  for (int i = 0; i < 9; ++i) deep += "<d>";
  EXPECT_THROW(trace(deep, 1 << 20, small), xlsx_error);
  std::string seven;
  // Eight levels equal depth_max and must pass, so the limit is the deepest nesting still allowed.
  for (int i = 0; i < 8; ++i) seven += "<d>";
  for (int i = 0; i < 8; ++i) seven += "</d>";
  EXPECT_NO_THROW(trace(seven, 1 << 20, small));
  try {
    trace("<r a=\"" + std::string(1 << 17, 'x') + "\"/>", 1 << 12, small);
    FAIL();
  } catch (const xlsx_error& e) {
    EXPECT_NE(std::string(e.what()).find("longer than"), std::string::npos) << e.what();
  }
  // A long text is fine in pieces that each stay under the limit.
  std::string many = "<r>";
  // About 570000 bytes in all, far above token_max, but no single token comes near 65536.
  for (int i = 0; i < 10000; ++i) many += "<t>" + std::string(50, 'x') + "</t>";
  EXPECT_NO_THROW(trace(many + "</r>", 1 << 12, small));
}

TEST(XmlPull, SkipAndReadTextConsumeWholeElements) {
  xml_pull x(feed("<r><skip><a><b/>deep</a></skip><t>x<i>ignored</i>y</t><after/></r>", 2),
             "t.xlsx: p.xml");
  ASSERT_EQ(x.next(), xml_pull::event::start);  // r
  ASSERT_EQ(x.next(), xml_pull::event::start);  // skip
  x.skip();
  // skip was called on the start event and has consumed the matching end tag, so only r is still
  // open.
  ASSERT_EQ(x.depth(), 1);
  ASSERT_EQ(x.next(), xml_pull::event::start);
  ASSERT_EQ(x.name(), "t");
  std::string text;
  x.read_text(text);
  // Text of child elements is included, and the end tag of t is consumed too: the next event is
  // the start of after.
  EXPECT_EQ(text, "xignoredy");
  ASSERT_EQ(x.next(), xml_pull::event::start);
  EXPECT_EQ(x.name(), "after");
}

}  // namespace
}  // namespace rowlark
