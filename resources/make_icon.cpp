// Draws rowlark's icon: two sheets side by side, their rows lined up, one changed row marked in
// the report's change colour. It writes the window's icon.ico (16, 32, 48 and 256 px images) and
// the PNGs that the desktop entry's icon theme takes (icons/rowlark-N.png, N = 16 ... 256), all
// from one drawing, so that they cannot drift apart. The outputs are committed: the build never
// runs a window toolkit.
//
//   cmake --build <build dir> --target make_icon && <build dir>/bin/make_icon resources
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const QColor backdrop(0x2E, 0x5E, 0x8C);
const QColor sheet(0xFA, 0xFA, 0xF7);
const QColor line(0x9A, 0xA8, 0xB8);
const QColor change(0xB0, 0x9E, 0xB9);  // the change fill of the report
const QColor mark(0x4B, 0x2E, 0x5A);

// One sheet of `rows` lines, the `changed` one filled.
void draw_sheet(QPainter& p, QRectF r, int rows, int changed, qreal px) {
  p.setPen(Qt::NoPen);
  p.setBrush(sheet);
  p.drawRoundedRect(r, px * 1.5, px * 1.5);
  qreal pitch = r.height() / (rows + 1);
  qreal stroke = std::max(1.0, pitch * 0.32);
  for (int i = 0; i < rows; ++i) {
    QRectF band(r.left() + pitch * 0.45, r.top() + pitch * (i + 0.75), r.width() - pitch * 0.9,
                stroke);
    if (i == changed) {
      p.setBrush(change);
      p.drawRect(band.adjusted(-pitch * 0.2, -pitch * 0.22, pitch * 0.2, pitch * 0.22));
    }
    p.setBrush(i == changed ? mark : line);
    p.drawRect(band);
  }
}

QImage draw(int size) {
  QImage img(size, size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, size > 16);
  qreal px = size / 32.0;
  p.setPen(Qt::NoPen);
  p.setBrush(backdrop);
  p.drawRoundedRect(QRectF(0, 0, size, size), px * 6, px * 6);

  int rows = size <= 16 ? 3 : size <= 32 ? 4 : 6;
  qreal margin = size <= 16 ? 2 : px * 4.5;
  qreal gap = size <= 16 ? 2 : px * 3;
  qreal w = (size - 2 * margin - gap) / 2;
  QRectF left(margin, margin, w, size - 2 * margin);
  QRectF right(margin + w + gap, margin, w, size - 2 * margin);
  if (size <= 16) {  // whole pixels, or the lines blur into grey
    left = left.toRect();
    right = right.toRect();
  }
  draw_sheet(p, left, rows, rows / 2, px);
  draw_sheet(p, right, rows, rows / 2, px);
  return img;
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The classic icon image: a 32-bit DIB of twice the height (colour rows, then the AND mask),
// both bottom-up.
std::string dib(const QImage& img) {
  int n = img.width();
  int mask_stride = ((n + 31) / 32) * 4;
  std::string out;
  put32(out, 40);
  put32(out, n);
  put32(out, 2 * n);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, n * n * 4 + mask_stride * n);
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (int y = n - 1; y >= 0; --y)
    for (int x = 0; x < n; ++x) {
      QRgb c = img.pixel(x, y);
      out += static_cast<char>(qBlue(c));
      out += static_cast<char>(qGreen(c));
      out += static_cast<char>(qRed(c));
      out += static_cast<char>(qAlpha(c));
    }
  for (int y = n - 1; y >= 0; --y) {
    std::string row(mask_stride, '\0');
    for (int x = 0; x < n; ++x)
      if (qAlpha(img.pixel(x, y)) == 0) row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
    out += row;
  }
  return out;
}

std::string png(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes.toStdString();
}

// The .ico: its directory, then the images, the largest as PNG as Windows expects.
std::string ico() {
  const int sizes[] = {16, 32, 48, 256};
  std::vector<std::string> images;
  for (int s : sizes) images.push_back(s == 256 ? png(draw(s)) : dib(draw(s)));

  std::string out;
  put16(out, 0);
  put16(out, 1);  // icon
  put16(out, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    int s = sizes[i];
    out += static_cast<char>(s == 256 ? 0 : s);
    out += static_cast<char>(s == 256 ? 0 : s);
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& img : images) out += img;
  return out;
}

bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  if (file.good()) return true;
  std::fprintf(stderr, "make_icon: cannot write %s\n", path.string().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon RESOURCES_DIR\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::filesystem::path dir = argv[1];
  bool ok = write_file(dir / "icon.ico", ico());
  std::error_code ec;
  std::filesystem::create_directories(dir / "icons", ec);
  for (int s : {16, 32, 48, 64, 128, 256}) {
    std::string name = "rowlark-" + std::to_string(s) + ".png";
    ok = write_file(dir / "icons" / name, png(draw(s))) && ok;
  }
  return ok ? 0 : 1;
}
