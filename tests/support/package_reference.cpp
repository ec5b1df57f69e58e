/*
 * Loads a styles part or workbook part whole into a pugixml tree and walks it by local names.
 * reference_workbook_part finds the workbook part through the package relationships, then uses
 * that part's own relationships to turn its sheet list into part names. reference_formats reads
 * the shared lists of a styles part first, the palette before the fonts, fills and borders whose
 * colors may index it, and then joins them by position into one style per cell format. Small
 * helpers stand in a default for an absent node or attribute, so lookups can be chained.
 */
#include "tests/support/package_reference.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/number_formats.h"

namespace rowlark::testing {

namespace {

// ---- parts as trees

std::string_view local(const char* qname) {
  // "r:id" gives "id", and a name without a colon comes back whole. The view points into qname, so
  // it lasts no longer than the document that holds it.
  std::string_view q(qname);
  std::size_t colon = q.find(':');
  return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

// Gives the first match, or a null node. A null n has no children, so child(child(n, "a"), "b")
// needs no check in between.
pugi::xml_node child(pugi::xml_node n, std::string_view name) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local(c.name()) == name) return c;
  return {};
}

// The null for an absent attribute is what lets truth, to_int and to_double tell it from an empty
// one and apply their defaults.
const char* attr(pugi::xml_node n, std::string_view name) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (local(a.name()) == name) return a.value();
  return nullptr;
}

// load_buffer makes its own copy of the bytes, so callers may pass the temporary string that
// read_all returns and still walk the tree afterwards.
void parse(std::string_view xml, pugi::xml_document& doc) {
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  if (!r) throw std::runtime_error(std::string("pugixml: ") + r.description());
  if (!doc.document_element()) throw std::runtime_error("pugixml: no root element");
}

// ---- styles

using palette = std::vector<std::uint32_t>;

// The default applies only to an absent attribute; a value other than "1" or "true" is false, even
// where the default is true.
bool truth(const char* v, bool absent) {
  if (!v) return absent;
  return std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0;
}

// Reads the leading number and ignores what follows it, so "12x" gives 12. Absent, empty,
// non-numeric and overflowing values give the default.
int to_int(const char* v, int absent) {
  if (!v) return absent;
  int out = absent;
  std::string_view s(v);
  // from_chars accepts a minus sign but no plus sign.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() ? out : absent;
}

double to_double(const char* v, double absent) {
  if (!v) return absent;
  std::string_view s(v);
  double out = absent;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() ? out : absent;
}

std::string text(const char* v) {
  return v ? v : "";
}

// An absent value and a spelled-out "none" both become empty, so two files that differ only in
// this give equal styles.
std::string kind_text(const char* v) {
  return (!v || std::strcmp(v, "none") == 0) ? "" : v;
}

// The order is kept because ids elsewhere in the part are positions in these lists. An
// AlternateContent wrapper gives the first matching element of its Fallback, and nothing if there
// is none.
std::vector<pugi::xml_node> items(pugi::xml_node list, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n = list.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    if (local(n.name()) == "AlternateContent") {
      pugi::xml_node inner = child(child(n, "Fallback"), name);
      if (inner) out.push_back(inner);
    } else if (local(n.name()) == name) {
      out.push_back(n);
    }
  }
  return out;
}

std::uint32_t argb_or(const char* rgb, std::uint32_t absent) {
  if (!rgb) return absent;
  try {
    return rgb_color(rgb).argb;
  } catch (const std::invalid_argument&) {
    return absent;
  }
}

// The first of auto, rgb, theme and indexed that is present decides the kind. An rgb value that
// does not parse leaves the default kind and does not fall through to theme. The tint is read
// ahead of the choice, so it is kept whichever kind results.
color read_color(pugi::xml_node n, const palette& pal) {
  color c;
  if (!n) return c;
  c.tint = to_double(attr(n, "tint"), 0.0);
  if (truth(attr(n, "auto"), false)) {
    c.k = color::kind::automatic;
  } else if (const char* rgb = attr(n, "rgb")) {
    try {
      c.argb = rgb_color(rgb).argb;
      c.k = color::kind::rgb;
    } catch (const std::invalid_argument&) {
    }
  } else if (const char* theme = attr(n, "theme")) {
    c.k = color::kind::theme;
    c.index = to_int(theme, 0);
  } else if (const char* indexed = attr(n, "indexed")) {
    int i = to_int(indexed, -1);
    // The workbook's own palette turns an index into a plain rgb color; an index past its end
    // stays an index. With 8 entries, index 3 becomes pal[3] and index 64 remains indexed 64. A
    // negative or unreadable index leaves the default color.
    if (i >= 0 && static_cast<std::size_t>(i) < pal.size()) {
      c.k = color::kind::rgb;
      c.argb = pal[static_cast<std::size_t>(i)];
    } else if (i >= 0) {
      c.k = color::kind::indexed;
      c.index = i;
    }
  }
  return c;
}

// An element without val counts as set: <b/> is true, <b val="0"/> is false, and no element at all
// is false.
bool flag(pugi::xml_node parent, std::string_view name) {
  pugi::xml_node n = child(parent, name);
  return n && truth(attr(n, "val"), true);
}

font read_font(pugi::xml_node n, const palette& pal) {
  font f;
  if (pugi::xml_node name = child(n, "name")) f.name = text(attr(name, "val"));
  if (pugi::xml_node sz = child(n, "sz"))
    if (const char* v = attr(sz, "val")) f.size = to_double(v, 11.0);
  f.bold = flag(n, "b");
  f.italic = flag(n, "i");
  f.strike = flag(n, "strike");
  f.outline = flag(n, "outline");
  f.shadow = flag(n, "shadow");
  f.condense = flag(n, "condense");
  f.extend = flag(n, "extend");
  // A <u/> without val means a single underline, while val="none" means no underline and is stored
  // empty.
  if (pugi::xml_node u = child(n, "u")) {
    const char* v = attr(u, "val");
    f.underline = v ? kind_text(v) : "single";
  }
  f.vert_align = kind_text(attr(child(n, "vertAlign"), "val"));
  f.col = read_color(child(n, "color"), pal);
  if (pugi::xml_node fam = child(n, "family")) f.family = to_int(attr(fam, "val"), 0);
  if (pugi::xml_node cs = child(n, "charset")) f.charset = to_int(attr(cs, "val"), 0);
  f.scheme = kind_text(attr(child(n, "scheme"), "val"));
  return f;
}

// Either the pattern fields or the gradient fields are filled, never both; a patternFill wins if
// both elements are there.
fill read_fill(pugi::xml_node n, const palette& pal) {
  fill f;
  if (pugi::xml_node p = child(n, "patternFill")) {
    f.pattern = kind_text(attr(p, "patternType"));
    f.fg = read_color(child(p, "fgColor"), pal);
    f.bg = read_color(child(p, "bgColor"), pal);
  } else if (pugi::xml_node g = child(n, "gradientFill")) {
    f.is_gradient = true;
    f.gradient_type = text(attr(g, "type"));
    f.degree = to_double(attr(g, "degree"), 0.0);
    f.left = to_double(attr(g, "left"), 0.0);
    f.right = to_double(attr(g, "right"), 0.0);
    f.top = to_double(attr(g, "top"), 0.0);
    f.bottom = to_double(attr(g, "bottom"), 0.0);
    for (pugi::xml_node s : items(g, "stop"))
      f.stops.push_back({to_double(attr(s, "position"), 0.0), read_color(child(s, "color"), pal)});
  }
  return f;
}

border_side read_side(pugi::xml_node n, const palette& pal) {
  border_side s;
  if (!n) return s;
  s.style = kind_text(attr(n, "style"));
  s.col = read_color(child(n, "color"), pal);
  return s;
}

border read_border(pugi::xml_node n, const palette& pal) {
  border b;
  // The sides may be written as left and right or as start and end; the second spelling is looked
  // at only where the first is absent.
  pugi::xml_node left = child(n, "left"), right = child(n, "right");
  b.left = read_side(left ? left : child(n, "start"), pal);
  b.right = read_side(right ? right : child(n, "end"), pal);
  b.top = read_side(child(n, "top"), pal);
  b.bottom = read_side(child(n, "bottom"), pal);
  b.diagonal = read_side(child(n, "diagonal"), pal);
  b.vertical = read_side(child(n, "vertical"), pal);
  b.horizontal = read_side(child(n, "horizontal"), pal);
  b.diagonal_up = truth(attr(n, "diagonalUp"), false);
  b.diagonal_down = truth(attr(n, "diagonalDown"), false);
  b.outline = truth(attr(n, "outline"), false);
  return b;
}

alignment read_alignment(pugi::xml_node n) {
  alignment a;
  if (!n) return a;
  a.horizontal = text(attr(n, "horizontal"));
  // "general" here and "bottom" below are the defaults, cleared so that spelling them out equals
  // leaving them out.
  if (a.horizontal == "general") a.horizontal.clear();
  a.vertical = text(attr(n, "vertical"));
  if (a.vertical == "bottom") a.vertical.clear();
  a.wrap_text = truth(attr(n, "wrapText"), false);
  a.shrink_to_fit = truth(attr(n, "shrinkToFit"), false);
  a.justify_last_line = truth(attr(n, "justifyLastLine"), false);
  a.indent = to_int(attr(n, "indent"), 0);
  a.relative_indent = to_int(attr(n, "relativeIndent"), 0);
  a.text_rotation = to_int(attr(n, "textRotation"), 0);
  a.reading_order = to_int(attr(n, "readingOrder"), 0);
  return a;
}

// A protection element without a locked attribute still means locked.
protection read_protection(pugi::xml_node n) {
  protection p;
  if (!n) return p;
  p.locked = truth(attr(n, "locked"), true);
  p.hidden = truth(attr(n, "hidden"), false);
  return p;
}

// An absent or unreadable id picks entry 0, and an id outside the list picks a default-made T. The
// result refers into v or to the shared static, so the callers copy it at once.
template <class T>
const T& pick(const std::vector<T>& v, const char* id) {
  static const T none{};
  int i = to_int(id, 0);
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : none;
}

// ---- relationships and the workbook part

std::string rels_part_of(std::string_view part) {
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part gives "_rels/.rels", the
  // relationships of the package itself, which main_part asks for.
  std::size_t slash = part.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "" : part.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(dir) + "_rels/" + std::string(file) + ".rels";
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned v = 0;
    // Both hex digits must be there and be consumed, which the end pointer shows: "%20" becomes a
    // space, while "%2x" and a closing "50%" are copied as they stand.
    if (s[i] == '%' && i + 2 < s.size() &&
        std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16).ptr == s.data() + i + 3) {
      out += static_cast<char>(v);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The name as written is tried first, so an entry whose real name contains "%20" is still found.
// If neither form exists the written name is returned, and errors then quote it.
std::string located(const zip_input& zip, const std::string& name) {
  if (zip.has(name) || name.find('%') == std::string::npos) return name;
  std::string decoded = percent_decoded(name);
  return zip.has(decoded) ? decoded : name;
}

relationships rels_of(zip_input& zip, const std::string& part) {
  relationships out;
  std::string rels = rels_part_of(part);
  if (!zip.has(rels)) return out;
  pugi::xml_document doc;
  parse(zip.read_all(rels), doc);
  for (pugi::xml_node r : doc.document_element().children()) {
    if (r.type() != pugi::node_element || local(r.name()) != "Relationship") continue;
    const char *id = attr(r, "Id"), *type = attr(r, "Type"), *target = attr(r, "Target");
    const char* mode = attr(r, "TargetMode");
    if (!id || !type || !target) continue;
    bool external = mode && std::strcmp(mode, "External") == 0;
    // An external target is stored empty, which the callers take to mean that no part in the
    // package answers to it.
    out.emplace(id, relationship{type, external ? "" : located(zip, resolve_target(part, target))});
  }
  return out;
}

// A relationship that names an absent part is an error; the usual path is tried only when no
// relationship names a workbook part inside the package.
std::string main_part(zip_input& zip) {
  for (const auto& [id, rel] : rels_of(zip, "")) {
    if (!type_is(rel.type, "officeDocument") || rel.target.empty()) continue;
    if (!zip.has(rel.target)) zip.fail(rel.target, "the workbook part is missing");
    return rel.target;
  }
  if (zip.has("xl/workbook.xml")) return "xl/workbook.xml";
  zip.fail("no workbook part (not an .xlsx workbook)");
}

}  // namespace

cell_formats reference_formats(std::string_view styles_xml) {
  pugi::xml_document doc;
  parse(styles_xml, doc);
  pugi::xml_node styles = doc.document_element();
  palette pal;
  // An unreadable entry still takes its place, as opaque black, or the later indexes would shift.
  for (pugi::xml_node c : items(child(child(styles, "colors"), "indexedColors"), "rgbColor"))
    pal.push_back(argb_or(attr(c, "rgb"), 0xFF000000u));
  std::unordered_map<int, std::string> codes, names;
  // emplace keeps the first code when an id is repeated.
  for (pugi::xml_node n : items(child(styles, "numFmts"), "numFmt"))
    if (const char* code = attr(n, "formatCode"))
      codes.emplace(to_int(attr(n, "numFmtId"), -1), code);
  for (pugi::xml_node s : items(child(styles, "cellStyles"), "cellStyle")) {
    // The Normal style, known by builtinId 0 or by its name, is left out, so cells that use it get
    // no named style.
    const char *name = attr(s, "name"), *builtin = attr(s, "builtinId");
    if (!name || (builtin && to_int(builtin, -1) == 0) || std::strcmp(name, "Normal") == 0)
      continue;
    names.emplace(to_int(attr(s, "xfId"), 0), name);
  }
  std::vector<font> fonts;
  std::vector<fill> fills;
  std::vector<border> borders;
  for (pugi::xml_node n : items(child(styles, "fonts"), "font")) fonts.push_back(read_font(n, pal));
  for (pugi::xml_node n : items(child(styles, "fills"), "fill")) fills.push_back(read_fill(n, pal));
  for (pugi::xml_node n : items(child(styles, "borders"), "border"))
    borders.push_back(read_border(n, pal));

  cell_formats out;
  for (pugi::xml_node xf : items(child(styles, "cellXfs"), "xf")) {
    cell_style s;
    s.fnt = pick(fonts, attr(xf, "fontId"));
    s.fil = pick(fills, attr(xf, "fillId"));
    s.brd = pick(borders, attr(xf, "borderId"));
    s.align = read_alignment(child(xf, "alignment"));
    s.prot = read_protection(child(xf, "protection"));
    int id = to_int(attr(xf, "numFmtId"), 0);
    auto code = codes.find(id);
    // A code the file defines goes before the built-in one for the same id. The date test below
    // needs the final code, so it comes after the "General" default.
    s.number_format = code != codes.end() ? code->second : builtin_format_code(id);
    if (s.number_format.empty()) s.number_format = "General";
    auto name = names.find(to_int(attr(xf, "xfId"), 0));
    if (name != names.end()) s.named_style = name->second;
    // dates and styles grow together, so one index serves both.
    out.dates.push_back(is_date_format(id, s.number_format) ? 1 : 0);
    out.styles.push_back(std::move(s));
  }
  return out;
}

workbook_part reference_workbook_part(zip_input& zip) {
  workbook_part wp;
  wp.part = main_part(zip);
  pugi::xml_document doc;
  parse(zip.read_all(wp.part), doc);
  pugi::xml_node root = doc.document_element();
  if (local(root.name()) != "workbook")
    zip.fail(wp.part, "not a workbook part (its root is <" + std::string(root.name()) + ">)");
  wp.date1904 = truth(attr(child(root, "workbookPr"), "date1904"), false);
  relationships rels = rels_of(zip, wp.part);
  for (const auto& [id, rel] : rels) {
    // The emptiness test keeps the first target found and lets a later relationship fill in for an
    // external one.
    if (type_is(rel.type, "styles") && wp.styles.empty()) wp.styles = rel.target;
    if (type_is(rel.type, "sharedStrings") && wp.shared_strings.empty())
      wp.shared_strings = rel.target;
  }
  for (pugi::xml_node s : child(root, "sheets").children()) {
    if (s.type() != pugi::node_element || local(s.name()) != "sheet") continue;
    // Matching by local name finds the relationship id under whatever prefix the file binds;
    // sheetId is a different name and does not match.
    const char *name = attr(s, "name"), *id = attr(s, "id");
    std::string title = name ? name : "";
    auto it = id ? rels.find(id) : rels.end();
    if (it == rels.end()) zip.fail(wp.part, "sheet \"" + title + "\" has no relationship");
    // Sheets of other kinds, such as chart sheets, are skipped, but only after their relationship
    // has been found: a missing one fails for them too.
    if (!type_is(it->second.type, "worksheet")) continue;
    if (it->second.target.empty() || !zip.has(it->second.target))
      zip.fail(it->second.target, "the part of sheet \"" + title + "\" is missing");
    wp.sheets.push_back({title, it->second.target});
  }
  // Reached also when the sheets element is absent, since a null node has no children to loop
  // over.
  if (wp.sheets.empty()) throw xlsx_error(zip.name() + " has no worksheets");
  return wp;
}

}  // namespace rowlark::testing
