// The similarity ratio and the alignment walk on sheets of realistic and of hostile shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/align/alignment_walk.h"
#include "engine/align/measure/alignment_ratio.h"
#include "engine/text/utf8.h"
#include "exec/executor.h"

namespace rowlark {
namespace {

// The threads the program's walk runs on: one per core.
executor& machine() {
  static executor threads;
  return threads;
}

const char* const words[] = {
    "widget", "gasket",  "bracket", "flange", "spindle", "\u90e8\u54c1", "\u30dc\u30eb\u30c8",
    "washer", "bearing", "coupler"};

// A row key as a product list gives one: code, name, quantity, price, date, notes.
std::string product_row(std::mt19937& gen, int n) {
  std::uniform_int_distribution<int> pick(0, 9), qty(1, 999), cents(0, 99999);
  std::string key = "P" + std::to_string(100000 + n);
  key += words[pick(gen)];
  key += std::to_string(qty(gen)) + std::to_string(cents(gen) / 100.0).substr(0, 6);
  key += "2024-0" + std::to_string(1 + pick(gen) % 9) + "-1" + std::to_string(pick(gen));
  key += " ";
  key += words[pick(gen)];
  return key;
}

// L with n rows and R made from it with 1% of rows edited, 0.5% deleted and 0.5% inserted.
struct sheet_pair {
  std::vector<std::string> l, r;
};

sheet_pair edited_pair(int n) {
  std::mt19937 gen(42);
  sheet_pair s;
  for (int k = 0; k < n; ++k) s.l.push_back(product_row(gen, k));
  std::uniform_int_distribution<int> per_mille(0, 999);
  for (int k = 0; k < n; ++k) {
    const int roll = per_mille(gen);
    if (roll < 5) continue;                                 // deleted
    if (roll < 10) s.r.push_back(product_row(gen, n + k));  // inserted before this row
    if (roll >= 10 && roll < 20) {
      std::string edited = s.l[k];
      edited.back() = edited.back() == 'x' ? 'y' : 'x';  // one changed character
      s.r.push_back(edited);
    } else {
      s.r.push_back(s.l[k]);
    }
  }
  return s;
}

// Texts of the given length and a copy with one character in ten changed, at random places
// (or, with `evenly`, at every tenth place): the ratio of an edited row. Short texts draw on 35
// characters; long ones on 300, so that b's popular characters do not swallow every block.
std::pair<std::string, std::string> ratio_texts(int length, bool evenly) {
  std::mt19937 gen(7);
  std::u32string alphabet = U"0123456789abcdefghijklmnopqrstuv \u3042\u3044";
  if (length > 1000)
    for (char32_t c = 0x4E00; alphabet.size() < 300; ++c) alphabet.push_back(c);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::u32string a;
  for (int k = 0; k < length; ++k) a.push_back(alphabet[pick(gen)]);
  std::u32string b = a;
  std::uniform_int_distribution<int> place(0, length - 1);
  for (int k = 0; k < length; k += 10) b[evenly ? k : place(gen)] = U'#';
  return {to_utf8(a), to_utf8(b)};
}

void BM_ratio(benchmark::State& state) {
  const auto [a, b] = ratio_texts(static_cast<int>(state.range(0)), state.range(1) != 0);
  double ratio = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ratio = similarity_ratio(a, b));
  state.counters["ratio"] = ratio;
}
// Evenly spaced changes make many blocks of one length, the worst case of the earliest-block rule.
BENCHMARK(BM_ratio)->Args({20, 0})->Args({60, 0})->Args({200, 0})->Args({2000, 0})->Args({2000, 1});

void BM_walk_edited(benchmark::State& state) {
  const sheet_pair s = edited_pair(static_cast<int>(state.range(0)));
  const double threshold = static_cast<double>(state.range(1)) / 100.0;
  std::size_t rows = 0;
  for (auto _ : state) rows = alignment_walk(s.l, s.r, threshold, &machine()).size();
  state.counters["output_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_walk_edited)
    ->Args({20000, 100})
    ->Args({20000, 85})
    ->Args({10000, 100})
    ->Args({40000, 100})
    ->Args({10000, 85})
    ->Args({40000, 85})
    ->Unit(benchmark::kMillisecond);

// No key of one side is identical or similar at 0.85 to any key of the other: every step
// searches to the end of a list. Shape 0: random keys, which the character counts reject.
// Shape 1: readings of a logger (time stamp and figures), alike in their characters and format,
// which only the common-subsequence bound rejects. Shape 2: rearrangements of one another, which
// pass the character counts.
std::vector<std::string> hostile_keys(int n, int start, int shape, std::mt19937& gen) {
  std::vector<std::string> keys;
  const std::u32string base = U"abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<int> pick(0, 35), digit(0, 9);
  for (int k = 0; k < n; ++k) {
    std::u32string key;
    if (shape == 2) {
      key = base;
      std::shuffle(key.begin(), key.end(), gen);
    } else if (shape == 1) {
      std::string reading = std::to_string(start + k) + " 2024-0";
      for (const char* part : {"-1", " 1", ":", ":", " ", ".", " ", ".", ""})
        reading += std::to_string(digit(gen)) + std::to_string(digit(gen)) + part;
      key = to_u32(reading);
    } else {
      for (int c = 0; c < 36; ++c) key.push_back(base[pick(gen)]);
    }
    keys.push_back(to_utf8(key) + std::to_string(start + k));
  }
  return keys;
}

void BM_walk_hostile(benchmark::State& state) {
  std::mt19937 gen(3);
  const int shape = static_cast<int>(state.range(1));
  const int n = static_cast<int>(state.range(0));
  const auto l = hostile_keys(n, 0, shape, gen), r = hostile_keys(n, n, shape, gen);
  std::size_t rows = 0;
  for (auto _ : state) rows = alignment_walk(l, r, 0.85, &machine()).size();
  state.counters["output_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_walk_hostile)
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->Args({3000, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rowlark

BENCHMARK_MAIN();
