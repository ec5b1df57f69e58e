// Cell formatting as the workbook format describes it. Every part is a plain value, so a style
// copied from one workbook into another never shares anything with its source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rowlark {

// A colour exactly as a file states it.
struct color {
  enum class kind : std::uint8_t { none, automatic, rgb, theme, indexed };
  kind k = kind::none;
  std::uint32_t argb = 0;  // rgb: 0xAARRGGBB
  int index = 0;           // theme or indexed
  double tint = 0.0;       // any kind may carry a tint

  static color from_rgb(std::uint32_t rgb) {  // six hex digits, fully opaque
    return color{kind::rgb, 0xFF000000u | rgb, 0, 0.0};
  }
  static color from_theme(int theme, double tint = 0.0) {
    return color{kind::theme, 0, theme, tint};
  }
  bool present() const { return k != kind::none; }
  bool operator==(const color&) const = default;
};

// Parses "B09EB9" or "FFB09EB9"; throws std::invalid_argument on anything else.
color rgb_color(const std::string& hex);

struct font {
  std::optional<std::string> name;
  std::optional<double> size;
  bool bold = false, italic = false, strike = false, outline = false, shadow = false,
       condense = false, extend = false;
  std::string underline;   // "", "single", "double", "singleAccounting", "doubleAccounting"
  std::string vert_align;  // "", "superscript", "subscript", "baseline"
  color col;
  std::optional<int> family;
  std::optional<int> charset;
  std::string scheme;  // "", "major", "minor"
  bool operator==(const font&) const = default;
};

struct gradient_stop {
  double position = 0.0;
  color col;
  bool operator==(const gradient_stop&) const = default;
};

struct fill {
  // pattern: "" means no fill element content (none); "solid", "gray125", ...
  std::string pattern;
  color fg, bg;
  bool is_gradient = false;
  std::string gradient_type;  // "", "linear", "path"
  double degree = 0.0, left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
  std::vector<gradient_stop> stops;

  static fill solid(const color& c) {
    fill f;
    f.pattern = "solid";
    f.fg = c;
    f.bg = c;
    return f;
  }
  bool operator==(const fill&) const = default;
};

struct border_side {
  std::string style;  // "" for none, "thin", "medium", ...
  color col;
  bool operator==(const border_side&) const = default;
};

struct border {
  border_side left, right, top, bottom, diagonal, vertical, horizontal;
  bool diagonal_up = false, diagonal_down = false, outline = false;
  bool operator==(const border&) const = default;
};

struct alignment {
  std::string horizontal;  // "" for general
  std::string vertical;    // "" for bottom (the default)
  bool wrap_text = false, shrink_to_fit = false, justify_last_line = false;
  int indent = 0, relative_indent = 0, text_rotation = 0, reading_order = 0;
  bool operator==(const alignment&) const = default;
};

struct protection {
  bool locked = true, hidden = false;
  bool operator==(const protection&) const = default;
};

// Everything a cell's format says. named_style is the cell style name ("" for Normal).
struct cell_style {
  font fnt;
  fill fil;
  border brd;
  alignment align;
  protection prot;
  std::string number_format = "General";
  std::string named_style;
  bool operator==(const cell_style&) const = default;
};

std::size_t hash_value(const cell_style& s);

struct cell_style_hash {
  std::size_t operator()(const cell_style& s) const { return hash_value(s); }
};

// The font of the built-in "Hyperlink" cell style: theme colour 10, single underline.
font hyperlink_font();

}  // namespace rowlark
