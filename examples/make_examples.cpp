// Writes left.xlsx and right.xlsx, a small pair of workbooks to compare: a staff list and a
// stock list with inserted, deleted and edited rows, formats, Japanese text and dates.
//   make_examples OUTDIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

namespace rowlark {
namespace {

struct staff {
  int id;
  const char* name;
  const char* dept;
  date_only joined;
  std::int64_t salary;
  const char* note;
};

const std::vector<staff> staff_left = {
    {1001, "佐藤 一郎", "営業部", {2015, 4, 1}, 420000, ""},
    {1002, "鈴木 花子", "総務部", {2016, 4, 1}, 380000, "時短勤務"},
    {1003, "高橋 健", "開発部", {2017, 10, 16}, 450000, ""},
    {1004, "田中 美咲", "開発部", {2018, 4, 2}, 410000, ""},
    {1005, "伊藤 翔", "営業部", {2018, 7, 1}, 360000, ""},
    {1006, "渡辺 由美", "経理部", {2019, 4, 1}, 350000, "産休明け"},
    {1007, "山本 大輔", "開発部", {2019, 9, 2}, 430000, ""},
    {1008, "中村 愛", "人事部", {2020, 4, 1}, 340000, ""},
    {1009, "小林 誠", "営業部", {2020, 4, 1}, 330000, ""},
    {1010, "加藤 さくら", "開発部", {2021, 1, 12}, 400000, ""},
    {1011, "吉田 拓也", "総務部", {2021, 4, 1}, 320000, ""},
    {1012, "山田 恵", "経理部", {2021, 10, 1}, 335000, ""},
    {1013, "佐々木 亮", "開発部", {2022, 4, 1}, 390000, "リモート"},
    {1014, "山口 彩", "営業部", {2022, 4, 1}, 315000, ""},
    {1015, "松本 悠", "人事部", {2022, 8, 1}, 325000, ""},
    {1016, "井上 直樹", "開発部", {2023, 4, 3}, 370000, ""},
    {1017, "木村 真央", "営業部", {2023, 4, 3}, 305000, ""},
    {1018, "林 康介", "経理部", {2023, 6, 1}, 318000, ""},
    {1019, "清水 葵", "開発部", {2024, 4, 1}, 300000, "新卒"},
    {1020, "森 陽介", "総務部", {2024, 4, 1}, 298000, "新卒"},
};

// The right side: 1005 and 1012 left, 1021 and 1022 joined, some salaries, a department and
// notes changed.
std::vector<staff> staff_right() {
  std::vector<staff> out;
  for (staff s : staff_left) {
    if (s.id == 1005 || s.id == 1012) continue;
    if (s.id == 1003) s.salary = 470000;
    if (s.id == 1008) s.dept = "総務部";
    if (s.id == 1013) s.note = "";
    if (s.id == 1017) s.salary = 312000, s.note = "昇給";
    out.push_back(s);
    if (s.id == 1009) out.push_back({1021, "斎藤 隼", "営業部", {2024, 10, 1}, 330000, "中途"});
    if (s.id == 1016) out.push_back({1022, "池田 結衣", "開発部", {2025, 1, 6}, 380000, "中途"});
  }
  return out;
}

struct stock {
  const char* code;
  const char* item;
  std::int64_t qty;
  double price;
  bool active;
  time_of_day checked;
};

const std::vector<stock> stock_left = {
    {"A-100", "ボールペン（黒）", 1200, 85.0, true, {9, 30, 0, 0}},
    {"A-101", "ボールペン（赤）", 800, 85.0, true, {9, 30, 0, 0}},
    {"A-200", "ノート A5", 540, 120.5, true, {10, 0, 0, 0}},
    {"A-201", "ノート B5", 610, 132.0, true, {10, 0, 0, 0}},
    {"B-300", "クリアファイル", 2300, 33.3, true, {11, 15, 0, 0}},
    {"B-301", "ファイルボックス", 140, 480.0, false, {11, 15, 0, 0}},
    {"C-400", "付箋 75mm", 950, 210.0, true, {13, 45, 0, 0}},
    {"C-401", "付箋 50mm", 1020, 180.0, true, {13, 45, 0, 0}},
    {"D-500", "ホッチキス", 75, 650.0, true, {15, 5, 0, 0}},
    {"D-501", "ホッチキス針", 400, 110.0, true, {15, 5, 0, 0}},
    {"E-600", "電卓", 30, 1980.0, true, {16, 20, 0, 0}},
    {"E-601", "USB メモリ 32GB", 60, 1280.0, false, {16, 20, 0, 0}},
};

std::vector<stock> stock_right() {
  std::vector<stock> out;
  for (stock s : stock_left) {
    if (std::string(s.code) == "B-301") continue;
    if (std::string(s.code) == "A-200") s.qty = 498;
    if (std::string(s.code) == "C-401") s.price = 185.0;
    if (std::string(s.code) == "E-601") s.active = true, s.checked = {17, 0, 0, 0};
    out.push_back(s);
    if (std::string(s.code) == "C-400")
      out.push_back({"C-402", "付箋 ふせん型", 300, 240.0, true, {13, 50, 0, 0}});
  }
  return out;
}

cell_style header_style() {
  cell_style s;
  s.fnt.bold = true;
  s.fnt.col = rgb_color("FFFFFF");
  s.fil = fill::solid(rgb_color("305496"));
  s.align.horizontal = "center";
  s.brd.bottom = {"thin", rgb_color("000000")};
  return s;
}

cell_style number_style(const char* format) {
  cell_style s;
  s.number_format = format;
  return s;
}

void header(worksheet& ws, const std::vector<const char*>& titles) {
  for (std::size_t c = 0; c < titles.size(); ++c) {
    ws.set_value(1, static_cast<int>(c) + 1, std::string(titles[c]));
    ws.set_style(1, static_cast<int>(c) + 1, header_style());
  }
}

void staff_sheet(worksheet& ws, const std::vector<staff>& rows) {
  ws.set_title("社員名簿");
  ws.default_column_width = 9.0;
  header(ws, {"社員番号", "氏名", "部署", "入社日", "月給", "備考"});
  int r = 2;
  for (const staff& s : rows) {
    ws.set_value(r, 1, std::int64_t{s.id});
    ws.set_value(r, 2, std::string(s.name));
    ws.set_value(r, 3, std::string(s.dept));
    ws.set_value(r, 4, s.joined);
    ws.set_style(r, 4, number_style("yyyy/mm/dd"));
    ws.set_value(r, 5, s.salary);
    ws.set_style(r, 5, number_style("#,##0"));
    if (*s.note) ws.set_value(r, 6, std::string(s.note));
    ++r;
  }
  const double widths[] = {10, 14, 10, 12, 10, 14};
  for (int c = 1; c <= 6; ++c) ws.set_column_width(c, widths[c - 1]);
}

void stock_sheet(worksheet& ws, const std::vector<stock>& rows) {
  ws.set_title("在庫");
  ws.default_column_width = 10.0;
  header(ws, {"品番", "品名", "数量", "単価", "取扱中", "棚卸時刻"});
  int r = 2;
  for (const stock& s : rows) {
    ws.set_value(r, 1, std::string(s.code));
    ws.set_value(r, 2, std::string(s.item));
    ws.set_value(r, 3, s.qty);
    ws.set_value(r, 4, s.price);
    ws.set_style(r, 4, number_style("#,##0.00"));
    ws.set_value(r, 5, s.active);
    ws.set_value(r, 6, s.checked);
    ws.set_style(r, 6, number_style("hh:mm"));
    ++r;
  }
  // Most columns keep the sheet's ordinary width; only the item names are wider.
  for (int c = 1; c <= 6; ++c) ws.set_column_width(c, c == 2 ? 22.0 : 10.0);
}

void write_pair(const std::filesystem::path& dir) {
  auto left = workbook::create();
  staff_sheet(left->sheet(0), staff_left);
  stock_sheet(left->add_sheet(""), stock_left);
  left->add_sheet("メモ").set_value(1, 1, std::string("左のファイルにだけあるシート"));
  left->creator = "rowlark examples";
  write_xlsx(*left, dir / "left.xlsx");

  auto right = workbook::create();
  staff_sheet(right->sheet(0), staff_right());
  stock_sheet(right->add_sheet(""), stock_right());
  right->creator = "rowlark examples";
  write_xlsx(*right, dir / "right.xlsx");
}

}  // namespace
}  // namespace rowlark

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_examples OUTDIR\n", stderr);
    return 2;
  }
  try {
    rowlark::write_pair(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_examples: %s\n", e.what());
    return 1;
  }
  return 0;
}
