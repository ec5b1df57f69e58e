/*
 * Builds the stylesheet part of a workbook and hands out the indices that other parts use to refer
 * to formats. Fonts, fills, borders and xf records are rendered to strings first, and the rendered
 * string is the key that removes duplicates, so an index is a position in a pool. The constructor
 * seeds entries whose positions matter, add_xf and add_dxf grow the pools, and xml() writes them
 * out. It has to run after the last add, since a later index would point past the written lists.
 */
#include "xlsx/write/parts.h"
#include "xlsx/write/xml_emitter.h"

namespace rowlark::xlsx_write {

namespace {

// Number formats every reader knows by id; anything else gets an id from 164 up.
constexpr std::pair<int, const char*> builtin_formats[] = {
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/??"},
    {14, "mm-dd-yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
};

// Indexed by the numeric value of date_kind, so the order has to follow that enum. None of the
// three codes is in builtin_formats, so each needs a custom id.
constexpr const char* date_formats[date_kind_count] = {"", "yyyy-mm-dd hh:mm:ss", "yyyy-mm-dd",
                                                       "hh:mm:ss"};

void color_xml(xml_emitter& x, std::string_view tag, const color& c) {
  if (!c.present()) return;
  x.open(tag);
  switch (c.k) {
    case color::kind::automatic:
      x.attr("auto", "1");
      break;
    case color::kind::rgb: {
      static constexpr char digits[] = "0123456789ABCDEF";
      char hex[8];
      // Takes the top four bits first: i = 0 shifts by 28 and i = 7 by 0, so 0x000563C1 becomes
      // 000563C1 with its leading zeros kept.
      for (int i = 0; i < 8; ++i) hex[i] = digits[(c.argb >> (28 - 4 * i)) & 15];
      x.attr("rgb", std::string_view(hex, 8));
      break;
    }
    case color::kind::theme:
      x.attr("theme", c.index);
      break;
    case color::kind::indexed:
      x.attr("indexed", c.index);
      break;
    case color::kind::none:
      break;
  }
  if (c.tint != 0.0) x.attr_number("tint", c.tint);
  x.close_empty();
}

void flag(xml_emitter& x, std::string_view tag, bool on) {
  if (on) x.open(tag).close_empty();
}

void val(xml_emitter& x, std::string_view tag, std::string_view v) {
  if (!v.empty()) x.open(tag).attr("val", v).close_empty();
}

// A differential font leaves name, size, family and scheme to the cell: Excel refuses them in
// conditional formats.
std::string font_xml(const font& f, bool differential) {
  std::string out;
  xml_emitter x(out);
  x.raw("<font>");
  flag(x, "b", f.bold);
  flag(x, "i", f.italic);
  flag(x, "strike", f.strike);
  flag(x, "condense", f.condense);
  flag(x, "extend", f.extend);
  flag(x, "outline", f.outline);
  flag(x, "shadow", f.shadow);
  if (f.underline == "single")
    x.raw("<u/>");
  else if (!f.underline.empty() && f.underline != "none")
    val(x, "u", f.underline);
  val(x, "vertAlign", f.vert_align);
  if (!differential && f.size) x.open("sz").attr_number("val", *f.size).close_empty();
  color_xml(x, "color", f.col);
  if (!differential) {
    if (f.name) x.open("name").attr("val", *f.name).close_empty();
    if (f.family) x.open("family").attr("val", *f.family).close_empty();
    if (f.charset) x.open("charset").attr("val", *f.charset).close_empty();
    val(x, "scheme", f.scheme);
  }
  x.raw("</font>");
  return out;
}

std::string fill_xml(const fill& f, bool differential) {
  std::string out;
  xml_emitter x(out);
  x.raw("<fill>");
  if (f.is_gradient) {
    x.open("gradientFill");
    if (!f.gradient_type.empty()) x.attr("type", f.gradient_type);
    if (f.degree != 0.0) x.attr_number("degree", f.degree);
    if (f.left != 0.0) x.attr_number("left", f.left);
    if (f.right != 0.0) x.attr_number("right", f.right);
    if (f.top != 0.0) x.attr_number("top", f.top);
    if (f.bottom != 0.0) x.attr_number("bottom", f.bottom);
    x.close_start();
    for (const gradient_stop& s : f.stops) {
      x.open("stop").attr_number("position", s.position).close_start();
      // A stop must have a colour child, and color_xml writes nothing for an absent colour, so
      // automatic fills in.
      color_xml(x, "color", s.col.present() ? s.col : color{color::kind::automatic});
      x.end("stop");
    }
    x.end("gradientFill");
  } else if (f.pattern.empty()) {
    x.raw("<patternFill/>");
  } else {
    // Copies, so the override below leaves the caller's fill alone. A solid differential fill with
    // only fg set to red ends up with red in both elements.
    color fg = f.fg, bg = f.bg;
    // Excel reads a solid differential fill's colour from bgColor, LibreOffice from fgColor.
    if (differential && f.pattern == "solid") fg = bg = f.bg.present() ? f.bg : f.fg;
    x.open("patternFill").attr("patternType", f.pattern);
    if (!fg.present() && !bg.present()) {
      x.close_empty();
    } else {
      x.close_start();
      color_xml(x, "fgColor", fg);
      color_xml(x, "bgColor", bg);
      x.end("patternFill");
    }
  }
  x.raw("</fill>");
  return out;
}

// An unset side is still written as an empty element when always is set, and dropped otherwise. A
// side with a colour but no style keeps the colour and leaves out the style attribute.
void side_xml(xml_emitter& x, std::string_view tag, const border_side& s, bool always) {
  if (s.style.empty() && !s.col.present()) {
    if (always) x.open(tag).close_empty();
    return;
  }
  x.open(tag);
  if (!s.style.empty()) x.attr("style", s.style);
  if (!s.col.present()) {
    x.close_empty();
    return;
  }
  x.close_start();
  color_xml(x, "color", s.col);
  x.end(tag);
}

std::string border_xml(const border& b) {
  std::string out;
  xml_emitter x(out);
  x.open("border");
  if (b.diagonal_up) x.attr("diagonalUp", "1");
  if (b.diagonal_down) x.attr("diagonalDown", "1");
  if (b.outline) x.attr("outline", "1");
  x.close_start();
  side_xml(x, "left", b.left, true);
  side_xml(x, "right", b.right, true);
  side_xml(x, "top", b.top, true);
  side_xml(x, "bottom", b.bottom, true);
  side_xml(x, "diagonal", b.diagonal, true);
  side_xml(x, "vertical", b.vertical, false);
  side_xml(x, "horizontal", b.horizontal, false);
  x.end("border");
  return out;
}

// The <alignment/> and <protection/> children of an xf; empty when both are the defaults.
std::string xf_children(const alignment& a, const protection& p, bool& has_align, bool& has_prot) {
  std::string out;
  xml_emitter x(out);
  // Each struct is compared as a whole with its defaults; add_xf turns the two flags into
  // applyAlignment and applyProtection.
  has_align = a != alignment{};
  has_prot = p != protection{};
  if (has_align) {
    x.open("alignment");
    if (!a.horizontal.empty()) x.attr("horizontal", a.horizontal);
    if (!a.vertical.empty()) x.attr("vertical", a.vertical);
    if (a.text_rotation) x.attr("textRotation", a.text_rotation);
    if (a.wrap_text) x.attr("wrapText", "1");
    if (a.indent) x.attr("indent", a.indent);
    if (a.relative_indent) x.attr("relativeIndent", a.relative_indent);
    if (a.justify_last_line) x.attr("justifyLastLine", "1");
    if (a.shrink_to_fit) x.attr("shrinkToFit", "1");
    if (a.reading_order) x.attr("readingOrder", a.reading_order);
    x.close_empty();
  }
  if (has_prot) {
    x.open("protection");
    if (!p.locked) x.attr("locked", "0");
    if (p.hidden) x.attr("hidden", "1");
    x.close_empty();
  }
  return out;
}

// The items are already XML, so they go out raw. Their order must stay that of the pool, because
// other records refer to them by position.
void pool_xml(xml_emitter& x, std::string_view tag, const std::vector<std::string>& items) {
  x.open(tag).attr("count", items.size()).close_start();
  for (const std::string& s : items) x.raw(s);
  x.end(tag);
}

}  // namespace

// Offers the string together with the next free position. If the string is already a key, emplace
// keeps the old entry and its position comes back; otherwise, with three items present, it gets 3.
// The list and the map must grow together, or indices stop matching positions.
std::uint32_t style_sheet::pool::add(std::string xml) {
  auto [it, fresh] = index.emplace(std::move(xml), static_cast<std::uint32_t>(items.size()));
  if (fresh) items.push_back(it->first);
  return it->second;
}

style_sheet::style_sheet(const style_table& styles) : styles_(styles) {
  for (auto& m : xf_map_) m.assign(styles.size(), unset);
  for (const auto& [id, code] : builtin_formats) format_ids_.emplace(code, id);

  const cell_style& normal = styles.get(0);
  // Has to be the first font: add_xf compares with index 0 to decide on applyFont, and the Normal
  // cell style in xml() refers to it.
  fonts_.add(font_xml(normal.fnt, false));
  // Excel reserves fills 0 and 1 for the empty and the gray125 pattern, so both go in before any
  // fill from a style.
  fills_.add(fill_xml(fill{}, false));
  fill gray;
  gray.pattern = "gray125";
  fills_.add(fill_xml(gray, false));
  borders_.add(border_xml(border{}));
  // The built-in "Hyperlink" cell style: the normal font, underlined, in the theme's link colour.
  font link = normal.fnt;
  font h = hyperlink_font();
  link.underline = h.underline;
  link.col = h.col;
  hyperlink_font_ = fonts_.add(font_xml(link, false));
  // Comes last because it uses the pools seeded above. It gives style 0 the cell xf 0, which is
  // what cells without a style index use.
  add_xf(0, date_kind::none);
}

// Matches the code character for character. Unknown codes are numbered in order of arrival, the
// first 164 and the second 165, and are entered in format_ids_ so that a repeat finds the same id.
std::uint32_t style_sheet::number_format_id(const std::string& code) {
  if (code.empty()) return 0;
  auto it = format_ids_.find(code);
  if (it != format_ids_.end()) return it->second;
  auto id = static_cast<std::uint32_t>(164 + custom_formats_.size());
  custom_formats_.emplace_back(id, code);
  format_ids_.emplace(code, id);
  return id;
}

// Returns the position in cellXfs for a style id combined with a date kind. The slot caches the
// answer, so each pair is rendered once, on its first request.
std::uint32_t style_sheet::add_xf(std::uint32_t id, date_kind k) {
  auto& slot = xf_map_[static_cast<std::size_t>(k)];
  // Streamed rows bring styles while the sheets are written.
  if (id >= slot.size() && id < styles_.size()) slot.resize(styles_.size(), unset);
  // An id still outside the table is treated as style 0: with five styles, id 7 gives the xf of
  // style 0 for the same date kind.
  if (id >= slot.size()) id = 0;
  if (slot[id] != unset) return slot[id];
  const cell_style& s = styles_.get(id);
  const bool link = s.named_style == "Hyperlink";
  // A date kind supplies its format only where general(id) holds. Any other style keeps its own
  // format, renders the same xf for each date kind and so gets one index from the pool.
  std::uint32_t fmt = number_format_id(k != date_kind::none && general(id)
                                           ? date_formats[static_cast<std::size_t>(k)]
                                           : s.number_format);
  std::uint32_t fnt = fonts_.add(font_xml(s.fnt, false));
  std::uint32_t fil = fills_.add(fill_xml(s.fil, false));
  std::uint32_t brd = borders_.add(border_xml(s.brd));
  bool has_align = false, has_prot = false;
  std::string children = xf_children(s.align, s.prot, has_align, has_prot);

  std::string out;
  xml_emitter x(out);
  x.open("xf").attr("numFmtId", fmt).attr("fontId", fnt).attr("fillId", fil);
  x.attr("borderId", brd).attr("xfId", link ? 1 : 0);
  // The apply flags say where the cell overrides its cell style; LibreOffice honours them.
  if (fmt != 0) x.attr("applyNumberFormat", "1");
  // Compared with the font of the underlying cell style, so a Hyperlink cell in the plain link
  // font sets no flag.
  if (fnt != (link ? hyperlink_font_ : 0)) x.attr("applyFont", "1");
  if (fil != 0) x.attr("applyFill", "1");
  if (brd != 0) x.attr("applyBorder", "1");
  if (has_align) x.attr("applyAlignment", "1");
  if (has_prot) x.attr("applyProtection", "1");
  if (children.empty()) {
    x.close_empty();
  } else {
    x.close_start().raw(children).end("xf");
  }
  slot[id] = xfs_.add(std::move(out));
  return slot[id];
}

// Leaves out a default font, and a fill with neither gradient nor pattern, so the cell's own
// formatting shows through. The font must precede the fill in a dxf. The index returned counts
// within dxfs, apart from those of add_xf.
std::uint32_t style_sheet::add_dxf(const fill& f, const font& fn) {
  std::string out;
  xml_emitter x(out);
  x.raw("<dxf>");
  if (fn != font{}) x.raw(font_xml(fn, true));
  if (f.is_gradient || !f.pattern.empty()) x.raw(fill_xml(f, true));
  x.raw("</dxf>");
  return dxfs_.add(std::move(out));
}

// The schema fixes the order of the sections, so they can't be rearranged freely.
std::string style_sheet::xml() const {
  std::string out;
  xml_emitter x(out);
  x.declaration();
  x.raw("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
  if (!custom_formats_.empty()) {
    x.open("numFmts").attr("count", custom_formats_.size()).close_start();
    for (const auto& [id, code] : custom_formats_)
      x.open("numFmt").attr("numFmtId", id).attr("formatCode", code).close_empty();
    x.end("numFmts");
  }
  pool_xml(x, "fonts", fonts_.items);
  pool_xml(x, "fills", fills_.items);
  pool_xml(x, "borders", borders_.items);
  x.raw("<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>");
  // The second record of cellStyleXfs, the one that xfId 1 in add_xf and in the cellStyles below
  // points to. The apply attributes switch off everything but the font.
  x.open("xf").attr("numFmtId", 0).attr("fontId", hyperlink_font_).attr("fillId", 0);
  x.attr("borderId", 0).attr("applyNumberFormat", "0").attr("applyFill", "0");
  x.attr("applyBorder", "0").attr("applyAlignment", "0").attr("applyProtection", "0");
  x.close_empty().end("cellStyleXfs");
  pool_xml(x, "cellXfs", xfs_.items);
  x.raw(
      "<cellStyles count=\"2\"><cellStyle name=\"Hyperlink\" xfId=\"1\" builtinId=\"8\"/>"
      "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>");
  pool_xml(x, "dxfs", dxfs_.items);
  x.raw(
      "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" "
      "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>");
  return out;
}

}  // namespace rowlark::xlsx_write
