// The small parts (relationships, the workbook part, styles), read in one pass as they stream: in
// every form XML allows they read as their plain form does and as pugixml's reading of the same
// part does; what is not well-formed is refused naming the part and the place.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/package_reference.h"
#include "tests/support/string_source.h"
#include "tests/support/zip_fixture.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/package.h"
#include "xlsx/read/reader.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/zip_input.h"

namespace rowlark {
namespace {

using testing::zip_fixture;

const std::string main_ns = testing::main_ns;
const std::string rel_ns = testing::rel_ns;
// This namespace belongs to the relationships parts themselves. rel_ns serves another purpose: it
// is bound to the r: prefix in the workbook and begins each relationship's Type, as in rel_ns +
// "/worksheet".
const std::string pkg_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
// The closing newline keeps "?>" from touching the root tag, so the changes that look for "><"
// insert nothing between the declaration and the root.
const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// ---- a package whose small parts say much in little: first-of-two lists and children, a palette
// after the formats that use it, fallback branches, a pattern after a gradient, start and end
// borders, a chartsheet, an external target.

struct small_parts {
  // The XML text of the four parts a test may alter. The member order matters, because each_part
  // fills the struct by position. The worksheets are not here: package() writes them the same way
  // for each test.
  std::string root_rels, workbook, workbook_rels, styles;
};

// The shared starting point of the tests. The values are chosen so that a wrong reading gives a
// different result: repeated elements disagree with the first one, and indexes point at entries
// that would shift if a list were counted wrongly. Changing an entry here means checking the
// numbers in ThePlainPartsReadAsTheyMean.
small_parts plain_parts() {
  small_parts p;
  p.root_rels = decl + "<Relationships xmlns=\"" + pkg_ns + "\"><Relationship Id=\"rId1\" Type=\"" +
                rel_ns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  // The chart stands between the two worksheets, so Q1 is sheet 1 of the workbook read only if the
  // chart is left out. The sheetId values are out of step with the order, and the second sheets
  // list reuses rId1, so counting that list would add a third title, "Later".
  p.workbook = decl + "<workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns +
               "\"><fileVersion appName=\"xl\"/><workbookPr date1904=\"1\" "
               "defaultThemeVersion=\"124226\"/><workbookPr date1904=\"0\"/><bookViews>"
               "<workbookView/></bookViews><sheets><sheet name=\"R&amp;D &#x65E5;\" "
               "sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Chart\" sheetId=\"3\" r:id=\"rId3\"/>"
               "<sheet name=\"Q1\" sheetId=\"2\" r:id=\"rId2\"/></sheets><sheets><sheet "
               "name=\"Later\" sheetId=\"9\" r:id=\"rId1\"/></sheets><definedNames><definedName "
               "name=\"x\">Q1!A1</definedName></definedNames></workbook>";
  // The ids are listed out of order, so sheets have to be matched by id and not by position. One
  // worksheet target is relative to xl/ and the other starts from the package root with a slash.
  p.workbook_rels =
      decl + "<Relationships xmlns=\"" + pkg_ns + "\"><Relationship Id=\"rId2\" Type=\"" + rel_ns +
      "/worksheet\" Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId1\" Type=\"" + rel_ns +
      "/worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/><Relationship Id=\"rId3\" " + "Type=\"" +
      rel_ns + "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/><Relationship " +
      "Id=\"rIdS\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/><Relationship " +
      "Id=\"rIdX\" Type=\"" + rel_ns + "/hyperlink\" Target=\"http://example.com/\" " +
      "TargetMode=\"External\"/></Relationships>";
  std::string palette;
  // Thirteen entries, indexes 0 to 12. Entry 10 is used by a font and a border, entry 11 cannot be
  // parsed as a colour, and entry 12 is the last and is used by a fill. Index 64, the same fill's
  // background, lies outside this palette.
  for (int i = 0; i < 13; ++i)
    palette += "<rgbColor rgb=\"" +
               std::string(i == 10   ? "FF0A0B0C"
                           : i == 11 ? "not a colour"
                                     : "FF123456") +
               "\"/>";
  // The cellXfs entries refer to the lists by position. The first font list gives 0 Calibri, 1
  // Meiryo and 2 Fallback, provided Choice is not counted. The last three xf entries hold the
  // awkward references: borderId 9 with two borders present, fontId "+1", fillId "x", and fontId
  // 3, which would exist only if the second font list were appended to the first.
  p.styles =
      decl + "<styleSheet xmlns=\"" + main_ns +
      "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
      "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
      "mc:Ignorable=\"x14ac\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" "
      "formatCode=\"&quot;d&quot;0.00\"/><numFmt numFmtId=\"165\" formatCode=\"yyyy/mm/dd\"/>"
      "</numFmts><fonts count=\"3\" x14ac:knownFonts=\"1\"><font><sz val=\"11\"/><name "
      "val=\"Calibri\"/></font><font><b/><i val=\"0\"/><u val=\"double\"/><sz val=\"14\"/><sz "
      "val=\"99\"/><color indexed=\"10\" tint=\"0.5\"/><name val=\"Meiryo\"/><family val=\"2\"/>"
      "<charset val=\"128\"/><scheme val=\"minor\"/></font><mc:AlternateContent><mc:Choice "
      "Requires=\"x14ac\"><font><name val=\"Choice\"/></font></mc:Choice><mc:Fallback><font>"
      "<strike/><vertAlign val=\"superscript\"/><color theme=\"4\"/><name val=\"Fallback\"/>"
      "</font></mc:Fallback></mc:AlternateContent></fonts><fills count=\"4\"><fill><patternFill "
      "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill><fill>"
      "<gradientFill degree=\"90\"><stop position=\"0\"><color theme=\"0\"/></stop><stop "
      "position=\"1\"><color rgb=\"FF0000FF\"/></stop></gradientFill><patternFill "
      "patternType=\"solid\"><fgColor indexed=\"12\"/><bgColor indexed=\"64\"/></patternFill>"
      "</fill><fill><gradientFill type=\"path\" left=\"0.5\" right=\"0.5\" top=\"0.5\" "
      "bottom=\"0.5\"><stop position=\"0\"><color indexed=\"11\"/></stop></gradientFill></fill>"
      "</fills><borders count=\"2\"><border/><border diagonalUp=\"1\" outline=\"0\"><start "
      "style=\"thin\"><color indexed=\"10\"/></start><end style=\"medium\"/><top "
      "style=\"dashed\"><color auto=\"1\"/></top><bottom/><diagonal style=\"double\"><color "
      "rgb=\"FF00FF00\"/></diagonal></border></borders><cellStyleXfs count=\"3\"><xf/><xf/><xf/>"
      "</cellStyleXfs><cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\" borderId=\"1\" "
      "xfId=\"1\" applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"top\" "
      "textRotation=\"45\" wrapText=\"1\" indent=\"2\"/><protection locked=\"0\" hidden=\"1\"/>"
      "</xf><xf numFmtId=\"165\" fontId=\"2\" fillId=\"3\" borderId=\"9\" xfId=\"2\"/><xf "
      "numFmtId=\"14\" fontId=\"+1\" fillId=\"x\"><alignment horizontal=\"general\" "
      "vertical=\"bottom\"/></xf><xf fontId=\"3\"/></cellXfs><cellStyles count=\"3\"><cellStyle "
      "name=\"標準\" xfId=\"0\" builtinId=\"0\"/><cellStyle name=\"Good\" xfId=\"1\" "
      "builtinId=\"26\"/><cellStyle name=\"Mine &amp; yours\" xfId=\"2\"/></cellStyles><dxfs "
      "count=\"0\"/><colors><indexedColors>" +
      palette +
      "</indexedColors></colors><fonts count=\"1\"><font><name val=\"A second list\"/>"
      "</font></fonts></styleSheet>";
  return p;
}

// One worksheet with the number 1 in A1. The argument is an index into cellXfs, so whether the
// cell reads as a number or a date depends on the styles part.
std::string sheet_with_style(int s) {
  return decl + "<worksheet xmlns=\"" + main_ns + "\"><sheetData><row r=\"1\"><c r=\"A1\" s=\"" +
         std::to_string(s) + "\"><v>1</v></c></row></sheetData></worksheet>";
}

// Sheet 1 uses style 1 and sheet 2 uses style 2, the date format. There is no entry for the
// chartsheet that workbook_rels points at, so the fixture relies on the reader not needing it.
std::string package(const small_parts& p) {
  zip_fixture z;
  z.add("[Content_Types].xml", "<Types/>");
  z.add("_rels/.rels", p.root_rels);
  z.add("xl/workbook.xml", p.workbook);
  z.add("xl/_rels/workbook.xml.rels", p.workbook_rels);
  z.add("xl/styles.xml", p.styles);
  z.add("xl/worksheets/sheet1.xml", sheet_with_style(1));
  z.add("xl/worksheets/sheet2.xml", sheet_with_style(2));
  return z.bytes();
}

// ---- the forms, each applied to every small part

// Replaces each match of `re` by what `with` makes of it.
std::string replace_each(const std::string& s, const std::regex& re,
                         const std::function<std::string(const std::smatch&)>& with) {
  std::string out;
  // Marks the end of the previous match. Text between matches is copied unchanged from here, and
  // the append after the loop copies the tail, or the whole string when nothing matched.
  auto last = s.cbegin();
  for (std::sregex_iterator it(s.begin(), s.end(), re), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    out += with(*it);
    last = (*it)[0].second;
  }
  return out.append(last, s.cend());
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text. This matters because commented() replaces "><" and
  // "/>" with texts that contain them; searching the insertion again would never end. For the same
  // reason `from` must not be empty.
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

// Every unprefixed element as x:name, in a default namespace made a prefixed one.
std::string prefixed(const std::string& s) {
  // The lookahead demands that the name end at a space, slash or bracket, so <font> becomes
  // <x:font> while <mc:Choice> is left alone, its name being followed by a colon. Declarations and
  // comments do not match, as their first character cannot start a name.
  std::string out =
      std::regex_replace(s, std::regex("<(/?)([A-Za-z_][\\w.-]*)(?=[\\s/>])"), "<$1x:$2");
  // Only the default declaration contains exactly xmlns=" and so gains the prefix; xmlns:r=" and
  // the like do not match.
  return replaced(out, "xmlns=\"", "xmlns:x=\"");
}

// White space goes only where two tags touch, around the equals sign, and before the end of an
// empty element. Text such as Q1!A1 and the attribute values keep their content.
std::string spaced(const std::string& s) {
  return replaced(replaced(replaced(s, "><", ">\r\n\t <"), "=\"", " =\n\t\""), "/>", "\r\n/>");
}

std::string opened(const std::string& s) {
  // Excluding angle brackets from the middle group keeps a match inside one tag. For example <sz
  // val="11"/> becomes <sz val="11"></sz>.
  return std::regex_replace(s, std::regex("<([A-Za-z_][\\w:.-]*)([^<>]*?)/>"), "<$1$2></$1>");
}

// Reversing the list also moves namespace declarations: on the styleSheet root, mc:Ignorable then
// comes before the xmlns:mc that declares its prefix, so prefixes cannot be resolved until the
// whole tag has been read.
std::string reordered(const std::string& s) {
  // A tag matches only if it has at least one attribute and each is written name="value" with no
  // space around the equals sign. The last group keeps the slash of an empty element, so that it
  // can be put back.
  static const std::regex tag("<([A-Za-z_][\\w:.-]*)((?:\\s+[\\w:.-]+=\"[^\"]*\")+)(\\s*/?)>");
  static const std::regex attribute("[\\w:.-]+=\"[^\"]*\"");
  return replace_each(s, tag, [](const std::smatch& m) {
    std::vector<std::string> attrs;
    std::string list = m[2];
    // Each attribute is inserted at the front, which is what reverses the order.
    for (std::sregex_iterator it(list.begin(), list.end(), attribute), end; it != end; ++it)
      attrs.insert(attrs.begin(), it->str());
    std::string out = "<" + m[1].str();
    for (const std::string& a : attrs) out += " " + a;
    return out + m[3].str() + ">";
  });
}

// The part after its XML declaration.
std::size_t body(const std::string& s) {
  // Returns 0 when the text does not begin with a declaration, so callers can take the substring
  // from here in both cases. The newline after the declaration stays with the body.
  return s.rfind("<?xml", 0) == 0 ? s.find("?>") + 2 : 0;
}

// Letters and digits of attribute values as character references, decimal and hex in turn.
std::string referenced(const std::string& s) {
  // The declaration is copied as it is, since XML does not allow character references in its
  // version and encoding values.
  const std::size_t at = body(s);
  return s.substr(0, at) +
         replace_each(s.substr(at), std::regex("=\"([^\"]*)\""), [](const std::smatch& m) {
           // Each value starts again with a decimal reference. R&amp;D becomes &#82;&amp;&#x44;: R
           // in decimal, the existing reference whole, then D in hex. Namespace declarations are
           // rewritten too, so they have to be resolved before they are compared.
           std::string v = m[1], out = "=\"";
           bool hex = false;
           for (std::size_t i = 0; i < v.size(); ++i) {
             if (v[i] == '&') {  // a reference already: kept whole
               std::size_t semi = v.find(';', i);
               out += v.substr(i, semi + 1 - i);
               i = semi;
             } else if (std::isalnum(static_cast<unsigned char>(v[i]))) {
               char buf[16];
               std::snprintf(buf, sizeof buf, hex ? "&#x%X;" : "&#%d;", v[i]);
               out += buf;
               hex = !hex;
             } else {
               out += v[i];
             }
           }
           return out + "\"";
         });
}

// Comments and processing instructions between all tags; texts, CDATA and references in elements.
std::string commented(const std::string& s) {
  // The CDATA text contains <b/>, which would make a font bold if it were taken for markup. The
  // text follows empty elements, so this suits only parts whose root has an end tag; after an
  // empty root it would be text outside the root.
  return replaced(replaced(s, "><", "><!-- a note --><?app some data?><"), "/>",
                  "/><![CDATA[ <b/> & ]]>&amp;&#x41; ");
}

std::string strict(const std::string& s) {
  // Replacing rel_ns also changes the relationship types built from it, such as the one ending in
  // /worksheet, because the suffix stays in place.
  return replaced(replaced(s, main_ns, "http://purl.oclc.org/ooxml/spreadsheetml/main"), rel_ns,
                  "http://purl.oclc.org/ooxml/officeDocument/relationships");
}

std::string marked(const std::string& s) {
  // The old declaration has to be cut off first, since XML allows one only at the very start. The
  // new one differs in its single quotes and its lower-case encoding name.
  return "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>" + s.substr(body(s));
}

std::string undeclared(const std::string& s) {
  return s.substr(body(s));
}

small_parts each_part(small_parts p, const std::function<std::string(const std::string&)>& f) {
  // The braces fill small_parts in the order its members are declared, so this list must follow
  // that order.
  return {f(p.root_rels), f(p.workbook), f(p.workbook_rels), f(p.styles)};
}

std::vector<std::string> titles(const workbook& wb) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < wb.sheet_count(); ++i) out.push_back(wb.sheet(i).title());
  return out;
}

// What a plain reading makes of the parts, as pugixml's reading would not show it is right.
TEST(XlsxReaderPackage, ThePlainPartsReadAsTheyMean) {
  small_parts p = plain_parts();
  // Reads the whole package and not the styles part alone, so the links from root to workbook to
  // sheets and styles are exercised as well.
  auto wb = read_xlsx_bytes(package(p), "book.xlsx");
  EXPECT_EQ(titles(*wb), (std::vector<std::string>{"R&D 日", "Q1"}));
  EXPECT_TRUE(wb->date1904);
  ASSERT_EQ(wb->styles.size(), 5u);
  const cell_style& s = wb->styles.get(1);
  EXPECT_EQ(s.number_format, "\"d\"0.00");
  EXPECT_EQ(s.named_style, "Good");
  EXPECT_EQ(s.fnt.name, "Meiryo");
  // The font has a second sz of 99, so this also shows that the first of two repeated children
  // counts.
  EXPECT_EQ(s.fnt.size, 14.0);
  EXPECT_TRUE(s.fnt.bold);
  // The font does contain an i element, but its val="0" turns italic off.
  EXPECT_FALSE(s.fnt.italic);
  EXPECT_EQ(s.fnt.col, (color{color::kind::rgb, 0xFF0A0B0C, 0, 0.5}));  // the palette came later
  EXPECT_EQ(s.fil.pattern, "solid");  // the pattern wins over the gradient before it
  EXPECT_FALSE(s.fil.is_gradient);
  // Palette entry 12, the last of the thirteen.
  EXPECT_EQ(s.fil.fg, color::from_rgb(0x123456));
  // Index 64 is beyond the palette, so the colour stays an index and is not resolved to rgb.
  EXPECT_EQ(s.fil.bg, (color{color::kind::indexed, 0, 64, 0.0}));
  // The source writes start and end; they arrive as left and right.
  EXPECT_EQ(s.brd.left.style, "thin");
  EXPECT_EQ(s.brd.left.col, color::from_rgb(0x0A0B0C));
  EXPECT_EQ(s.brd.right.style, "medium");
  EXPECT_EQ(s.brd.top.col.k, color::kind::automatic);
  EXPECT_TRUE(s.brd.diagonal_up);
  EXPECT_EQ(s.align.horizontal, "center");
  EXPECT_FALSE(s.prot.locked);

  const cell_style& fallback = wb->styles.get(2);
  // Index 2 is the Fallback font. If the Choice branch were counted as well, it would take this
  // index and push Fallback to 3.
  EXPECT_EQ(fallback.fnt.name, "Fallback");
  EXPECT_TRUE(fallback.fnt.strike);
  EXPECT_EQ(fallback.named_style, "Mine & yours");
  EXPECT_TRUE(fallback.fil.is_gradient);
  ASSERT_EQ(fallback.fil.stops.size(), 1u);
  // Palette entry 11 is the text "not a colour", which reads as opaque black.
  EXPECT_EQ(fallback.fil.stops[0].col, (color{color::kind::rgb, 0xFF000000, 0, 0.0}));
  // borderId 9 names no border in a list of two, and gives the default border instead of an error.
  EXPECT_EQ(fallback.brd, border{});
  // Sheet 1 is Q1, whose cell holds 1 with style 2. In the 1904 system day 0 is 1 January 1904, so
  // 1 is 2 January.
  EXPECT_EQ(wb->sheet(1).value(1, 1), (cell_value{date_time{1904, 1, 2}}));  // yyyy/mm/dd

  EXPECT_EQ(wb->styles.get(3).fnt.name, "Meiryo");  // fontId "+1"
  // This entry spells out general and bottom, which equal the defaults.
  EXPECT_EQ(wb->styles.get(3).align, alignment{});
  EXPECT_FALSE(wb->styles.get(4).fnt.name.has_value());  // the second font list does not count
}

TEST(XlsxReaderPackage, EveryFormOfTheSmallPartsReadsAsThePlainOne) {
  // Each form changes the text but not the meaning, so the plain reading is the expected result
  // throughout.
  const small_parts plain = plain_parts();
  const auto base = read_xlsx_bytes(package(plain), "book.xlsx");
  struct {
    const char* form;
    std::function<std::string(const std::string&)> change;
  } forms[] = {
      {"x: prefixes", prefixed},
      {"white space in and between tags", spaced},
      {"empty elements written open", opened},
      {"attributes in reverse order", reordered},
      {"character references", referenced},
      {"comments, processing instructions, texts and CDATA", commented},
      {"the strict namespaces", strict},
      {"a byte-order mark and another declaration", marked},
      {"no declaration", undeclared},
      {"all of these at once",
       [](const std::string& s) {
         return marked(commented(referenced(reordered(opened(spaced(prefixed(s)))))));
       }},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.form);
    small_parts p = each_part(plain, f.change);
    std::unique_ptr<workbook> wb;
    ASSERT_NO_THROW(wb = read_xlsx_bytes(package(p), "book.xlsx"));
    EXPECT_EQ(titles(*wb), titles(*base));
    EXPECT_TRUE(wb->date1904);
    // The reference is read from the changed text, not the plain one. The loop below then compares
    // the result both with pugixml's reading of the same bytes and with the reader's own plain
    // reading.
    cell_formats reference = testing::reference_formats(p.styles);
    // Stops the test on a size mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(wb->styles.size(), reference.styles.size());
    for (std::uint32_t i = 0; i < wb->styles.size(); ++i) {
      EXPECT_TRUE(wb->styles.get(i) == reference.styles[i]) << "style " << i;
      EXPECT_TRUE(wb->styles.get(i) == base->styles.get(i)) << "style " << i;
    }
    // This cell becomes a date only if the sheet link, its style's format and the 1904 flag all
    // survive the change.
    EXPECT_EQ(wb->sheet(1).value(1, 1), base->sheet(1).value(1, 1));
  }
}

// ---- a styles part far larger than the parser's buffers

// Thousands of each list's items, in every form the reader knows, with a format code longer than a
// chunk of input and the palette last.
std::string large_styles() {
  // A fixed seed in place of a random one. Several rnd calls can share an expression whose
  // evaluation order the language leaves open, so the text may vary between compilers; the tests
  // allow for that by building the reference from the same string.
  unsigned seed = 2024;
  // Yields 0 to n - 1. The unsigned arithmetic wraps by definition, and the shift drops the low
  // bits, which repeat soonest in a generator of this type.
  auto rnd = [&](unsigned n) { return ((seed = seed * 1103515245u + 12345u) >> 8) % n; };
  auto pick_color = [&](const char* tag) {
    const char* kinds[] = {"rgb=\"FF%06X\"", "theme=\"%u\"", "indexed=\"%u\"", "auto=\"1\"",
                           "rgb=\"bad\" tint=\"-0.25\""};
    char attrs[64];
    unsigned k = rnd(5);
    // One argument serves all the patterns: the rgb form needs up to six hex digits, while theme
    // and indexed take 0 to 79. The patterns without a conversion ignore it. The fifth pattern has
    // a tint already, so the next statement adds one only when k is below 4, avoiding a duplicate
    // attribute.
    std::snprintf(attrs, sizeof attrs, kinds[k], k == 0 ? rnd(0xFFFFFF) : rnd(80));
    return std::string("<") + tag + " " + attrs + (k < 4 && rnd(3) == 0 ? " tint=\"0.4\"" : "") +
           "/>";
  };
  std::string x = decl + "<styleSheet xmlns=\"" + main_ns +
                  "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">";
  x += "<numFmts><numFmt numFmtId=\"164\" formatCode=\"" + std::string(300000, '0') + "\"/>";
  const char* codes[] = {"yyyy-mm-dd", "0.00", "[h]:mm", "&quot;d&quot;0", "[$-411]ge.m.d", "@"};
  // Ids run from 165 to 3164. Appending the id makes each code different, so a cell format joined
  // to the wrong code shows up in the comparison.
  for (int i = 165; i < 3165; ++i)
    x += "<numFmt numFmtId=\"" + std::to_string(i) + "\" formatCode=\"" + codes[rnd(6)] + " " +
         std::to_string(i) + "\"/>";
  x += "</numFmts><fonts>";
  for (int i = 0; i < 4000; ++i) {
    std::string f = "<font>" + std::string(rnd(2) ? "<b/>" : "") +
                    (rnd(4) ? "" : "<i val=\"0\"/>") + (rnd(3) ? "" : "<u val=\"double\"/>") +
                    "<sz val=\"" + std::to_string(8 + rnd(20)) + "\"/>" + pick_color("color") +
                    "<name val=\"Font &#x65E5; " + std::to_string(i) + "\"/><family val=\"2\"/>" +
                    (rnd(5) ? "" : "<scheme val=\"minor\"/>") + "</font>";
    // Fonts 5, 102, 199 and so on sit in a fallback branch. They must still take their place in
    // the count, or the fontId of later fonts would be off by one.
    if (i % 97 == 5)
      f = "<mc:AlternateContent><mc:Fallback>" + f + "</mc:Fallback></mc:AlternateContent>";
    x += f + (i % 50 == 0 ? "<!-- every fiftieth font -->" : "");
  }
  x += "</fonts><fills>";
  for (int i = 0; i < 3000; ++i) {
    if (rnd(4) == 0)
      x += "<fill><gradientFill degree=\"" + std::to_string(rnd(360)) + "\"><stop position=\"0\">" +
           pick_color("color") + "</stop><stop position=\"1\">" + pick_color("color") +
           "</stop></gradientFill></fill>";
    else
      x += "<fill><patternFill patternType=\"solid\">" + pick_color("fgColor") +
           pick_color("bgColor") + "</patternFill></fill>";
  }
  x += "</fills><borders>";
  const char* sides[] = {"left", "right", "start", "end", "top", "bottom", "diagonal"};
  for (int i = 0; i < 2000; ++i) {
    x += "<border" + std::string(rnd(3) ? "" : " diagonalDown=\"1\"") + ">";
    // left and start, or right and end, can both appear in one border, so the reader must settle
    // such pairs as the reference does.
    for (const char* side : sides)
      if (rnd(2))
        x += std::string("<") + side + " style=\"thin\">" + pick_color("color") + "</" + side + ">";
    x += "</border>";
  }
  x += "</borders><cellXfs>";
  for (int i = 0; i < 30000; ++i) {
    // About two in three formats use a declared id, 165 to 3164; the rest use an id below 60 that
    // this part does not declare.
    unsigned fmt = rnd(3) ? 165 + rnd(3000) : rnd(60);
    // fontId goes up to 4099 with 4000 fonts, and xfId up to 399 with 300 named styles, so some
    // references find nothing. fillId and borderId stay within their lists.
    x += "<xf numFmtId=\"" + std::to_string(fmt) + "\" fontId=\"" + std::to_string(rnd(4100)) +
         "\" fillId=\"" + std::to_string(rnd(3000)) + "\" borderId=\"" + std::to_string(rnd(2000)) +
         "\" xfId=\"" + std::to_string(rnd(400)) + "\">";
    if (rnd(3) == 0)
      x += "<alignment horizontal=\"center\" indent=\"" + std::to_string(rnd(5)) + "\"/>";
    if (rnd(5) == 0) x += "<protection locked=\"0\"/>";
    x += "</xf>";
  }
  x += "</cellXfs><cellStyles>";
  for (int i = 0; i < 300; ++i)
    x += "<cellStyle name=\"Style " + std::to_string(i) + "\" xfId=\"" + std::to_string(i) + "\"/>";
  x += "</cellStyles><colors><indexedColors>";
  // Sixty-four entries, while pick_color writes indexes up to 79, so 64 to 79 find no entry here.
  for (int i = 0; i < 64; ++i) {
    char rgb[16];
    std::snprintf(rgb, sizeof rgb, "FF%06X", rnd(0xFFFFFF));
    x += std::string("<rgbColor rgb=\"") + rgb + "\"/>";
  }
  return x + "</indexedColors></colors></styleSheet>";
}

cell_formats streamed_formats(const std::string& xml, std::size_t chunk) {
  xml_pull x(testing::string_source(xml), "t.xlsx: xl/styles.xml", {}, chunk);
  cell_formats out;
  // The formats are read at the start of the root, at depth 1. The loop then carries on until
  // done, so whatever follows the styles is pulled through the parser too.
  for (xml_pull::event e; (e = x.next()) != xml_pull::event::done;)
    if (e == xml_pull::event::start && x.depth() == 1) out = read_cell_formats(x);
  return out;
}

TEST(XlsxReaderPackage, AStylesPartFarLargerThanTheBuffersReadsWhole) {
  small_parts p = plain_parts();
  p.styles = large_styles();
  // Guards the purpose of the test: if the default chunk grew, or the generator shrank, the part
  // might no longer span many chunks.
  ASSERT_GT(p.styles.size(), std::size_t{32} * xml_pull::default_chunk);
  const cell_formats reference = testing::reference_formats(p.styles);
  ASSERT_EQ(reference.styles.size(), 30000u);

  auto wb = read_xlsx_bytes(package(p), "book.xlsx");
  ASSERT_EQ(wb->styles.size(), reference.styles.size());
  // Differences are counted, so a broken reader gives one number and not up to 30000 separate
  // failures.
  std::size_t differ = 0;
  for (std::uint32_t i = 0; i < wb->styles.size(); ++i)
    differ += !(wb->styles.get(i) == reference.styles[i]);
  EXPECT_EQ(differ, 0u);

  // With a chunk of 1, a boundary can fall between any two bytes of a name, reference or closing
  // mark. 4093 is prime, so its boundaries drift against buffers sized in powers of two.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{4093}}) {
    cell_formats streamed = streamed_formats(p.styles, chunk);
    EXPECT_TRUE(streamed.styles == reference.styles) << "chunk " << chunk;
    EXPECT_TRUE(streamed.dates == reference.dates) << "chunk " << chunk;
  }
}

// ---- refusals

std::string failure_of(const std::string& bytes) {
  try {
    read_xlsx_bytes(bytes, "book.xlsx");
  } catch (const xlsx_error& e) {
    return e.what();
  }
  // No expected message equals this text, so a part that is wrongly accepted appears as a plain
  // mismatch.
  return "(no failure)";
}

TEST(XlsxReaderPackage, SmallPartsThatAreNotWellFormedAreRefusedWithWhereAndWhy) {
  const std::string doctype = "<!DOCTYPE r [<!ENTITY e \"eeee\">]>";
  // The lengths are given because the texts contain zero bytes, at which a string built from a
  // bare literal would end. The second has no byte-order mark, so it has to be recognised by the
  // zero after its first bracket.
  const std::string utf16("\xFF\xFE<\0R\0/\0>\0", 10), utf16_bare("<\0R\0/\0>\0", 8);
  struct {
    // A pointer to member selects which part the case spoils.
    std::string small_parts::*part;
    const char* name;
    // Offsets count bytes from the start of the part. In the first case <workbook> takes 10 and
    // <sheets> 8, so the wrong end tag starts at 18. Faults in attributes are placed at the start
    // of their tag: the unknown entity is reported at 15, where <Relationship begins. For invalid
    // UTF-8 it is the byte that fails to continue the sequence, at 22, not its lead byte at 21.
    std::string xml, message;
  } cases[] = {
      {&small_parts::workbook, "xl/workbook.xml", "<workbook><sheets></workbook>",
       "malformed XML at offset 18 (end tag </workbook> where </sheets> belongs)"},
      {&small_parts::workbook, "xl/workbook.xml", "",
       "malformed XML at offset 0 (no root element)"},
      {&small_parts::workbook, "xl/workbook.xml", utf16_bare,
       "malformed XML at offset 0 (UTF-16 text is not supported in this part)"},
      {&small_parts::workbook, "xl/workbook.xml", decl + doctype + "<workbook/>",
       "DOCTYPE declarations are not allowed"},
      {&small_parts::workbook, "xl/workbook.xml",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><workbook/>",
       "malformed XML at offset 0 (unsupported encoding \"ISO-8859-1\")"},
      {&small_parts::root_rels, "_rels/.rels", "<Relationships><Relationship Id=\"&nbsp;\"/>",
       "malformed XML at offset 15 (unknown entity &nbsp;)"},
      {&small_parts::root_rels, "_rels/.rels", "<Relationships/>trailing",
       "malformed XML at offset 16 (text outside the root element)"},
      {&small_parts::workbook_rels, "xl/_rels/workbook.xml.rels", doctype + "<Relationships/>",
       "DOCTYPE declarations are not allowed"},
      {&small_parts::workbook_rels, "xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"a\" Id=\"b\"/></Relationships>",
       "malformed XML at offset 15 (duplicate attribute Id)"},
      {&small_parts::styles, "xl/styles.xml", utf16,
       "malformed XML at offset 0 (UTF-16 text is not supported in this part)"},
      {&small_parts::styles, "xl/styles.xml", "<styleSheet><fonts><font></fonts></styleSheet>",
       "malformed XML at offset 25 (end tag </fonts> where </font> belongs)"},
      {&small_parts::styles, "xl/styles.xml", "<styleSheet><numFmts><numFmt a=1/>",
       "malformed XML at offset 21 (unquoted attribute a)"},
      {&small_parts::styles, "xl/styles.xml", "<styleSheet><cellXfs>\xC3\x28</cellXfs>",
       "malformed XML at offset 22 (invalid UTF-8)"},
      {&small_parts::styles, "xl/styles.xml", "<styleSheet>\x01</styleSheet>",
       "malformed XML at offset 12 (control character 1)"},
  };
  for (const auto& c : cases) {
    // The other parts stay plain, so the part named in the message must be the one that was
    // spoiled.
    small_parts p = plain_parts();
    p.*c.part = c.xml;
    EXPECT_EQ(failure_of(package(p)), std::string("book.xlsx: ") + c.name + ": " + c.message);
  }
}

// A small part is held whole by no one, yet it may not be larger than a part read whole.
TEST(XlsxReaderPackage, ASmallPartLargerThanThePartLimitIsRefused) {
  small_parts p = plain_parts();
  // Three MiB, between the two limits tried below: over 2 MiB, under 4 MiB. As a comment it adds
  // size without changing any format.
  std::string comment = "<!--" + std::string(3 << 20, '-') + " -->";
  p.styles.insert(p.styles.find("<numFmts"), comment);
  const std::string bytes = package(p);
  zip_input zip(zip_input::in_memory{}, bytes, "book.xlsx");
  zip.limits.whole_part_max = 2 << 20;
  try {
    // The callback pulls nothing, so the refusal does not depend on the caller reading as far as
    // the limit.
    read_part(zip, "xl/styles.xml", [](xml_pull&) {});
    FAIL() << "read a part beyond the limit";
  } catch (const xlsx_error& e) {
    EXPECT_STREQ(e.what(),
                 "book.xlsx: xl/styles.xml: is larger than the 2 MiB a part read whole "
                 "may be");
  }
  // The same zip is used again with a higher limit, which shows that the size alone caused the
  // refusal.
  zip.limits.whole_part_max = 4 << 20;
  cell_formats formats;
  // Here read_cell_formats is called straight away, without the search for the root that
  // streamed_formats makes, as read_part hands over the parser ready for it.
  read_part(zip, "xl/styles.xml", [&](xml_pull& x) { formats = read_cell_formats(x); });
  EXPECT_EQ(formats.styles.size(), 5u);
}

}  // namespace
}  // namespace rowlark
