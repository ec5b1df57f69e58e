#include "xlsx/model/style.h"

#include <cctype>
#include <functional>
#include <stdexcept>

namespace rowlark {

color rgb_color(const std::string& hex) {
  if (hex.size() != 6 && hex.size() != 8) throw std::invalid_argument("bad colour: " + hex);
  for (char ch : hex)
    if (!std::isxdigit(static_cast<unsigned char>(ch)))
      throw std::invalid_argument("bad colour: " + hex);
  std::uint32_t v = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  if (hex.size() == 6) v |= 0xFF000000u;
  return color{color::kind::rgb, v, 0, 0.0};
}

font hyperlink_font() {
  font f;
  f.underline = "single";
  f.col = color::from_theme(10);
  return f;
}

namespace {

struct hasher {
  std::size_t h = 1469598103934665603ull;
  void mix(std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
  void add(const std::string& s) { mix(std::hash<std::string>{}(s)); }
  void add(double d) { mix(std::hash<double>{}(d)); }
  void add(bool b) { mix(b ? 1 : 2); }
  void add(int i) { mix(std::hash<int>{}(i)); }
  template <class T>
  void add(const std::optional<T>& o) {
    add(o.has_value());
    if (o) add(*o);
  }
  void add(const color& c) {
    mix(static_cast<std::size_t>(c.k));
    mix(c.argb);
    add(c.index);
    add(c.tint);
  }
  void add(const border_side& s) {
    add(s.style);
    add(s.col);
  }
};

}  // namespace

std::size_t hash_value(const cell_style& s) {
  hasher h;
  const font& f = s.fnt;
  h.add(f.name);
  h.add(f.size);
  h.add(f.bold);
  h.add(f.italic);
  h.add(f.strike);
  h.add(f.underline);
  h.add(f.vert_align);
  h.add(f.col);
  h.add(f.family);
  h.add(f.scheme);
  h.add(s.fil.pattern);
  h.add(s.fil.fg);
  h.add(s.fil.bg);
  h.add(s.fil.is_gradient);
  h.mix(s.fil.stops.size());
  const border& b = s.brd;
  for (const border_side* side : {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal}) h.add(*side);
  h.add(s.align.horizontal);
  h.add(s.align.vertical);
  h.add(s.align.wrap_text);
  h.add(s.align.shrink_to_fit);
  h.add(s.align.indent);
  h.add(s.align.text_rotation);
  h.add(s.prot.locked);
  h.add(s.prot.hidden);
  h.add(s.number_format);
  h.add(s.named_style);
  return h.h;
}

}  // namespace rowlark
