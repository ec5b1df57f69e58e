/*
 * Turns the styles part into one complete cell style per cell format, plus a flag telling whether
 * its number format makes a date. Reading and joining are two separate stages: read_list hands
 * each list to its item reader and gathers the results in a stated_lists, still linked by the
 * file's own index numbers; joined then translates colours and follows those numbers. Since the
 * links are positions in the lists, an item that is empty or unreadable must still take its place.
 * Bad attribute values fall back to defaults here instead of raising errors.
 */
#include "xlsx/read/styles.h"

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "xlsx/read/number_formats.h"

namespace rowlark {

namespace {

using palette = std::vector<std::uint32_t>;
using value = std::optional<std::string_view>;

// `absent` answers for a missing attribute only. One that is present but neither "1" nor "true",
// an empty one included, is false.
bool truth(value v, bool absent) {
  if (!v) return absent;
  return *v == "1" || *v == "true";
}

// Falls back to `absent` when the attribute is missing, does not start with a number or does not
// fit an int. Digits followed by other characters still count: "12pt" gives 12.
int to_int(value v, int absent) {
  if (!v) return absent;
  int out = absent;
  std::string_view s = *v;
  // from_chars takes a minus sign but no plus sign, so "+5" would otherwise fall back to `absent`.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() ? out : absent;
}

double to_double(value v, double absent) {
  if (!v) return absent;
  double out = absent;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  return ec == std::errc() ? out : absent;
}

std::string text(value v) {
  return v ? std::string(*v) : std::string();
}

// "none" and absence mean the same; the model keeps only the empty form.
std::string kind_text(value v) {
  return (!v || *v == "none") ? std::string() : std::string(*v);
}

// Calls `read` at the start of each item of the list element just started; an item inside an
// mc:AlternateContent is taken from its (first) fallback branch.
template <class F>
void items(xml_pull& x, std::string_view local, F&& read) {
  // The branches of an AlternateContent other than Fallback are passed over. From the fallback one
  // item at most is taken, so that the whole construct fills a single position in the list and the
  // indexes of later items still fit.
  each_child(x, [&] {
    if (x.name() == "AlternateContent") {
      each_first_child(x, {"Fallback"}, [&](std::size_t) {
        each_first_child(x, {local}, [&](std::size_t) { read(); });
      });
    } else if (x.name() == local) {
      read();
    }
  });
}

// The colour at the start of its element. An indexed colour stays indexed until the palette,
// which comes last in the part, is known.
color read_color(xml_pull& x) {
  color c;
  // The tint is kept beside whichever kind of colour follows. The kinds are tried in a fixed
  // order, auto, rgb, theme, indexed, and the first that is present decides, even if its value
  // turns out unreadable.
  c.tint = to_double(x.attr("tint"), 0.0);
  if (truth(x.attr("auto"), false)) {
    c.k = color::kind::automatic;
  } else if (value rgb = x.attr("rgb")) {
    try {
      // rgb_color signals a bad value by throwing, before `c` is touched, so the colour then keeps
      // its default kind and the tint read above.
      color parsed = rgb_color(std::string(*rgb));
      c.k = parsed.k;
      c.argb = parsed.argb;
    } catch (const std::invalid_argument&) {
      // An unreadable value says nothing about the colour.
    }
  } else if (value theme = x.attr("theme")) {
    c.k = color::kind::theme;
    c.index = to_int(theme, 0);
  } else if (value indexed = x.attr("indexed")) {
    // The -1 makes an unreadable index fail the test below; with 0 it would pass for the palette's
    // first entry.
    int i = to_int(indexed, -1);
    if (i >= 0) {
      c.k = color::kind::indexed;
      c.index = i;
    }
  }
  return c;
}

// An indexed colour the file's own palette defines becomes that colour.
void translate(color& c, const palette& pal) {
  // Without a palette in the file the size is 0 and the colour stays indexed. With a palette of 8
  // entries, index 3 becomes pal[3] while index 64 stays as it is. The tint is left alone in both
  // cases.
  if (c.k != color::kind::indexed || static_cast<std::size_t>(c.index) >= pal.size()) return;
  c.k = color::kind::rgb;
  c.argb = pal[static_cast<std::size_t>(c.index)];
  c.index = 0;
}

// At the start of <colors>.
palette read_palette(xml_pull& x) {
  palette pal;
  each_first_child(x, {"indexedColors"}, [&](std::size_t) {
    items(x, "rgbColor", [&] {
      value rgb = x.attr("rgb");
      // An entry whose rgb is missing or unreadable is stored as opaque black instead of being
      // dropped, because a dropped entry would shift the index of those after it.
      std::uint32_t v = 0xFF000000u;
      try {
        if (rgb) v = rgb_color(std::string(*rgb)).argb;
      } catch (const std::invalid_argument&) {
      }
      pal.push_back(v);
    });
  });
  return pal;
}

// At the start of a child of <font>, the first of its name.
void read_font_child(xml_pull& x, font& f) {
  std::string_view n = x.name();
  // For the on/off children a missing val means true, so a bare <b/> is bold and only an explicit
  // val can turn it off. A bare <u/> is likewise a single underline, while u with "none" becomes
  // the empty form. A sz without val matches no branch and leaves the model's default size.
  value val = x.attr("val");
  if (n == "name")
    f.name = text(val);
  else if (n == "sz" && val)
    f.size = to_double(val, 11.0);
  else if (n == "b")
    f.bold = truth(val, true);
  else if (n == "i")
    f.italic = truth(val, true);
  else if (n == "strike")
    f.strike = truth(val, true);
  else if (n == "outline")
    f.outline = truth(val, true);
  else if (n == "shadow")
    f.shadow = truth(val, true);
  else if (n == "condense")
    f.condense = truth(val, true);
  else if (n == "extend")
    f.extend = truth(val, true);
  else if (n == "u")
    f.underline = val ? kind_text(val) : "single";
  else if (n == "vertAlign")
    f.vert_align = kind_text(val);
  else if (n == "color")
    f.col = read_color(x);
  else if (n == "family")
    f.family = to_int(val, 0);
  else if (n == "charset")
    f.charset = to_int(val, 0);
  else if (n == "scheme")
    f.scheme = kind_text(val);
}

font read_font(xml_pull& x) {
  font f;
  each_first_child(x,
                   {"name", "sz", "b", "i", "strike", "outline", "shadow", "condense", "extend",
                    "u", "vertAlign", "color", "family", "charset", "scheme"},
                   [&](std::size_t) { read_font_child(x, f); });
  return f;
}

fill read_pattern(xml_pull& x) {
  fill f;
  f.pattern = kind_text(x.attr("patternType"));
  // `which` is the position of the matched name in the list just given, so the order of the names
  // and the test on 0 must change together.
  each_first_child(x, {"fgColor", "bgColor"},
                   [&](std::size_t which) { (which == 0 ? f.fg : f.bg) = read_color(x); });
  return f;
}

fill read_gradient(xml_pull& x) {
  fill f;
  f.is_gradient = true;
  f.gradient_type = text(x.attr("type"));
  f.degree = to_double(x.attr("degree"), 0.0);
  f.left = to_double(x.attr("left"), 0.0);
  f.right = to_double(x.attr("right"), 0.0);
  f.top = to_double(x.attr("top"), 0.0);
  f.bottom = to_double(x.attr("bottom"), 0.0);
  // Stops are kept in the order of the file, not sorted by position.
  items(x, "stop", [&] {
    gradient_stop s{to_double(x.attr("position"), 0.0), {}};
    each_first_child(x, {"color"}, [&](std::size_t) { s.col = read_color(x); });
    f.stops.push_back(s);
  });
  return f;
}

// A pattern wins over a gradient wherever each stands.
fill read_fill(xml_pull& x) {
  // Both kinds are collected before choosing, since either may come first. With neither present an
  // empty fill is returned, which still holds its place for the fillId numbers.
  std::optional<fill> pattern, gradient;
  each_first_child(x, {"patternFill", "gradientFill"}, [&](std::size_t which) {
    if (which == 0)
      pattern = read_pattern(x);
    else
      gradient = read_gradient(x);
  });
  return pattern ? std::move(*pattern) : gradient ? std::move(*gradient) : fill{};
}

border_side read_side(xml_pull& x) {
  border_side s;
  s.style = kind_text(x.attr("style"));
  each_first_child(x, {"color"}, [&](std::size_t) { s.col = read_color(x); });
  return s;
}

border read_border(xml_pull& x) {
  border b;
  b.diagonal_up = truth(x.attr("diagonalUp"), false);
  b.diagonal_down = truth(x.attr("diagonalDown"), false);
  b.outline = truth(x.attr("outline"), false);
  // Files written for right-to-left layouts may say start and end instead of left and right.
  border_side start, end;
  bool left = false, right = false;
  // This array runs parallel to the names passed below: `which` indexes both, so a side added to
  // one must be added at the same place in the other.
  border_side* sides[] = {&b.left,   &b.right,    &start,      &end,         &b.top,
                          &b.bottom, &b.diagonal, &b.vertical, &b.horizontal};
  each_first_child(
      x, {"left", "right", "start", "end", "top", "bottom", "diagonal", "vertical", "horizontal"},
      [&](std::size_t which) {
        *sides[which] = read_side(x);
        // Presence is recorded apart from content, so an empty <left/> still wins over a <start>
        // that has a style.
        left |= which == 0;
        right |= which == 1;
      });
  if (!left) b.left = start;
  if (!right) b.right = end;
  return b;
}

alignment read_alignment(const xml_pull& x) {
  alignment a;
  // "general" here and "bottom" below are stored as empty, so that a stated default compares equal
  // to one left out.
  a.horizontal = text(x.attr("horizontal"));
  if (a.horizontal == "general") a.horizontal.clear();
  a.vertical = text(x.attr("vertical"));
  if (a.vertical == "bottom") a.vertical.clear();
  a.wrap_text = truth(x.attr("wrapText"), false);
  a.shrink_to_fit = truth(x.attr("shrinkToFit"), false);
  a.justify_last_line = truth(x.attr("justifyLastLine"), false);
  a.indent = to_int(x.attr("indent"), 0);
  a.relative_indent = to_int(x.attr("relativeIndent"), 0);
  a.text_rotation = to_int(x.attr("textRotation"), 0);
  a.reading_order = to_int(x.attr("readingOrder"), 0);
  return a;
}

protection read_protection(const xml_pull& x) {
  protection p;
  // Cells are locked unless the file says otherwise, hence the default of true here and false for
  // hidden.
  p.locked = truth(x.attr("locked"), true);
  p.hidden = truth(x.attr("hidden"), false);
  return p;
}

// A cell format as the file states it: what it uses by index, and its own alignment and
// protection.
struct stated_xf {
  // An index the file leaves out is 0, which selects the first item of its list.
  int font = 0, fill = 0, border = 0, num_fmt = 0, style_xf = 0;
  alignment align;
  protection prot;
};

stated_xf read_xf(xml_pull& x) {
  stated_xf xf;
  xf.font = to_int(x.attr("fontId"), 0);
  xf.fill = to_int(x.attr("fillId"), 0);
  xf.border = to_int(x.attr("borderId"), 0);
  xf.num_fmt = to_int(x.attr("numFmtId"), 0);
  xf.style_xf = to_int(x.attr("xfId"), 0);
  each_first_child(x, {"alignment", "protection"}, [&](std::size_t which) {
    if (which == 0)
      xf.align = read_alignment(x);
    else
      xf.prot = read_protection(x);
  });
  return xf;
}

// What the lists of the part state, in the file's numbering.
struct stated_lists {
  palette pal;
  // Filled with emplace, as `names` is, so of two entries with one key the first stays.
  std::unordered_map<int, std::string> codes;  // by numFmtId
  // The names of the cell styles by their cellStyleXfs index; the default style ("Normal",
  // named in the user's language) has none.
  std::unordered_map<int, std::string> names;
  std::vector<font> fonts;
  std::vector<fill> fills;
  std::vector<border> borders;
  // In file order, so the position here is the number a cell's s attribute refers to.
  std::vector<stated_xf> xfs;
};

void read_style_name(xml_pull& x, stated_lists& st) {
  value name = x.attr("name"), builtin = x.attr("builtinId");
  // The default style is recognised by builtinId 0 or by its English name. An unreadable builtinId
  // becomes -1 and so is not mistaken for it.
  if (!name || (builtin && to_int(builtin, -1) == 0) || *name == "Normal") return;
  st.names.emplace(to_int(x.attr("xfId"), 0), std::string(*name));
}

// At the start of a list of the part, the first of its name.
void read_list(xml_pull& x, stated_lists& st) {
  std::string_view list = x.name();  // valid until the list's reading begins
  if (list == "numFmts") {
    items(x, "numFmt", [&] {
      // A format without a code is not entered, which leaves its number to the built-in codes. One
      // without a number is filed under -1, so that it cannot replace format 0.
      if (value code = x.attr("formatCode"))
        st.codes.emplace(to_int(x.attr("numFmtId"), -1), std::string(*code));
    });
  } else if (list == "fonts") {
    items(x, "font", [&] { st.fonts.push_back(read_font(x)); });
  } else if (list == "fills") {
    items(x, "fill", [&] { st.fills.push_back(read_fill(x)); });
  } else if (list == "borders") {
    items(x, "border", [&] { st.borders.push_back(read_border(x)); });
  } else if (list == "cellXfs") {
    items(x, "xf", [&] { st.xfs.push_back(read_xf(x)); });
  } else if (list == "cellStyles") {
    items(x, "cellStyle", [&] { read_style_name(x, st); });
  } else if (list == "colors") {
    st.pal = read_palette(x);
  }
}

template <class T>
const T& pick(const std::vector<T>& v, int i) {
  // An index outside the list yields a default item instead of an error: fontId 9 with five fonts
  // gives font{}. The item is static because the function returns a reference, which must outlive
  // the call.
  static const T none{};
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : none;
}

// Colours are translated first and in place, because the styles below take copies of the fonts,
// fills and borders; a later translation would not reach those copies.
cell_formats joined(stated_lists& st) {
  for (font& f : st.fonts) translate(f.col, st.pal);
  for (fill& f : st.fills) {
    translate(f.fg, st.pal);
    translate(f.bg, st.pal);
    for (gradient_stop& s : f.stops) translate(s.col, st.pal);
  }
  for (border& b : st.borders)
    for (border_side* s :
         {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal, &b.vertical, &b.horizontal})
      translate(s->col, st.pal);

  cell_formats out;
  out.styles.reserve(st.xfs.size());
  // `styles` and `dates` get one entry each per xf, in the same order, so a single index serves
  // both.
  out.dates.reserve(st.xfs.size());
  for (const stated_xf& xf : st.xfs) {
    cell_style s;
    s.fnt = pick(st.fonts, xf.font);
    s.fil = pick(st.fills, xf.fill);
    s.brd = pick(st.borders, xf.border);
    s.align = xf.align;
    s.prot = xf.prot;
    // A code the file defines wins over the built-in one of the same number. If neither gives a
    // code, the format becomes "General".
    auto code = st.codes.find(xf.num_fmt);
    s.number_format = code != st.codes.end() ? code->second : builtin_format_code(xf.num_fmt);
    if (s.number_format.empty()) s.number_format = "General";
    auto name = st.names.find(xf.style_xf);
    if (name != st.names.end()) s.named_style = name->second;
    // The date test reads s.number_format and so has to come before the move of `s` on the next
    // line.
    out.dates.push_back(is_date_format(xf.num_fmt, s.number_format) ? 1 : 0);
    out.styles.push_back(std::move(s));
  }
  return out;
}

}  // namespace

cell_formats read_cell_formats(xml_pull& x) {
  stated_lists st;
  each_first_child(x, {"numFmts", "fonts", "fills", "borders", "cellXfs", "cellStyles", "colors"},
                   [&](std::size_t) { read_list(x, st); });
  return joined(st);
}

}  // namespace rowlark
