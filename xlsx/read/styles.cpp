#include "xlsx/read/styles.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "xlsx/read/number_formats.h"
#include "xlsx/read/package.h"

namespace rowlark {

namespace {

using palette = std::vector<std::uint32_t>;

bool truth(const char* v, bool absent) {
  if (!v) return absent;
  return std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0;
}

int to_int(const char* v, int absent) {
  if (!v) return absent;
  int out = absent;
  std::string_view s(v);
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

// "none" and absence mean the same; the model keeps only the empty form.
std::string kind_text(const char* v) {
  return (!v || std::strcmp(v, "none") == 0) ? "" : v;
}

// The items of a list element, each through the fallback branch of an mc:AlternateContent.
std::vector<pugi::xml_node> items(pugi::xml_node list, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n = list.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    std::string_view name = local_name(n.name());
    if (name == "AlternateContent") {
      pugi::xml_node inner = child(child(n, "Fallback"), local);
      if (inner) out.push_back(inner);
    } else if (name == local) {
      out.push_back(n);
    }
  }
  return out;
}

color read_color(pugi::xml_node n, const palette& pal) {
  color c;
  if (!n) return c;
  c.tint = to_double(attr(n, "tint"), 0.0);
  if (truth(attr(n, "auto"), false)) {
    c.k = color::kind::automatic;
  } else if (const char* rgb = attr(n, "rgb")) {
    try {
      color parsed = rgb_color(rgb);
      c.k = parsed.k;
      c.argb = parsed.argb;
    } catch (const std::invalid_argument&) {
      // An unreadable value says nothing about the colour.
    }
  } else if (const char* theme = attr(n, "theme")) {
    c.k = color::kind::theme;
    c.index = to_int(theme, 0);
  } else if (const char* indexed = attr(n, "indexed")) {
    int i = to_int(indexed, -1);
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

palette read_palette(pugi::xml_node styles) {
  palette pal;
  for (pugi::xml_node c : items(child(child(styles, "colors"), "indexedColors"), "rgbColor")) {
    const char* rgb = attr(c, "rgb");
    std::uint32_t v = 0xFF000000u;
    try {
      if (rgb) v = rgb_color(rgb).argb;
    } catch (const std::invalid_argument&) {
    }
    pal.push_back(v);
  }
  return pal;
}

bool flag(pugi::xml_node parent, std::string_view local) {
  pugi::xml_node n = child(parent, local);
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
  // Files written for right-to-left layouts may say start and end instead of left and right.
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

protection read_protection(pugi::xml_node n) {
  protection p;
  if (!n) return p;
  p.locked = truth(attr(n, "locked"), true);
  p.hidden = truth(attr(n, "hidden"), false);
  return p;
}

// The names of the cell styles by their cellStyleXfs index; the default style ("Normal", named in
// the user's language) has none.
std::unordered_map<int, std::string> style_names(pugi::xml_node styles) {
  std::unordered_map<int, std::string> names;
  for (pugi::xml_node s : items(child(styles, "cellStyles"), "cellStyle")) {
    const char* name = attr(s, "name");
    const char* builtin = attr(s, "builtinId");
    if (!name || (builtin && to_int(builtin, -1) == 0) || std::strcmp(name, "Normal") == 0)
      continue;
    names.emplace(to_int(attr(s, "xfId"), 0), name);
  }
  return names;
}

template <class T, class F>
std::vector<T> read_list(pugi::xml_node styles, const char* list, const char* item, F read) {
  std::vector<T> out;
  for (pugi::xml_node n : items(child(styles, list), item)) out.push_back(read(n));
  return out;
}

template <class T>
const T& pick(const std::vector<T>& v, const char* id) {
  static const T none{};
  int i = to_int(id, 0);
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : none;
}

}  // namespace

cell_formats read_cell_formats(const pugi::xml_document& doc) {
  pugi::xml_node styles = doc.document_element();
  palette pal = read_palette(styles);
  std::unordered_map<int, std::string> codes;
  for (pugi::xml_node n : items(child(styles, "numFmts"), "numFmt"))
    if (const char* code = attr(n, "formatCode"))
      codes.emplace(to_int(attr(n, "numFmtId"), -1), code);
  auto fonts = read_list<font>(styles, "fonts", "font", [&](auto n) { return read_font(n, pal); });
  auto fills = read_list<fill>(styles, "fills", "fill", [&](auto n) { return read_fill(n, pal); });
  auto borders =
      read_list<border>(styles, "borders", "border", [&](auto n) { return read_border(n, pal); });
  auto names = style_names(styles);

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
    s.number_format = code != codes.end() ? code->second : builtin_format_code(id);
    if (s.number_format.empty()) s.number_format = "General";
    auto name = names.find(to_int(attr(xf, "xfId"), 0));
    if (name != names.end()) s.named_style = name->second;
    out.dates.push_back(is_date_format(id, s.number_format) ? 1 : 0);
    out.styles.push_back(std::move(s));
  }
  return out;
}

}  // namespace rowlark
