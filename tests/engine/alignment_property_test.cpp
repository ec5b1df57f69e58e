// The walk and the ratio against plain versions written straight from their definitions, on many
// random inputs with few distinct characters, so that ties, similar and identical keys are common.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine/align/alignment_step.h"
#include "engine/align/alignment_walk.h"
#include "engine/align/measure/alignment_ratio.h"
#include "engine/align/measure/measure.h"
#include "engine/align/measure/neighbour_pairs.h"
#include "engine/align/search/similar_keys.h"
#include "engine/align/search/similar_runs.h"
#include "engine/align/search/similar_search.h"
#include "engine/text/utf8.h"
#include "engine/value_text.h"

namespace rowlark {
namespace {

// ---- plain reference: every block search looks at every pair of starting places

struct ref_block {
  std::size_t i, j, k;
};

std::size_t ref_matching(const std::u32string& a, const std::u32string& b, std::size_t alo,
                         std::size_t ahi, std::size_t blo, std::size_t bhi,
                         const std::map<char32_t, bool>& popular) {
  ref_block best{alo, blo, 0};
  for (std::size_t i = alo; i < ahi; ++i)
    for (std::size_t j = blo; j < bhi; ++j) {
      std::size_t k = 0;
      while (i + k < ahi && j + k < bhi && a[i + k] == b[j + k] && !popular.at(b[j + k])) ++k;
      if (k > best.k) best = {i, j, k};
    }
  while (best.i > alo && best.j > blo && a[best.i - 1] == b[best.j - 1])
    --best.i, --best.j, ++best.k;
  while (best.i + best.k < ahi && best.j + best.k < bhi && a[best.i + best.k] == b[best.j + best.k])
    ++best.k;
  if (best.k == 0) return 0;
  return best.k + ref_matching(a, b, alo, best.i, blo, best.j, popular) +
         ref_matching(a, b, best.i + best.k, ahi, best.j + best.k, bhi, popular);
}

double ref_ratio(std::u32string_view a, std::u32string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  std::map<char32_t, std::size_t> count;
  for (char32_t c : b) ++count[c];
  std::map<char32_t, bool> popular;
  for (auto [c, n] : count) popular[c] = b.size() >= 200 && n > b.size() / 100 + 1;
  const std::size_t m =
      ref_matching(std::u32string(a), std::u32string(b), 0, a.size(), 0, b.size(), popular);
  return 2.0 * static_cast<double>(m) / static_cast<double>(a.size() + b.size());
}

double ref_ratio(std::string_view a, std::string_view b) {
  return ref_ratio(to_u32(a), to_u32(b));
}

// The plain ratio at a threshold, as a measure that offers the search no bounds.
struct plain_measure final : similarity_measure {
  explicit plain_measure(double t) : threshold(t) {}
  bool similar(std::u32string_view a, std::u32string_view b) const override {
    return ref_ratio(a, b) >= threshold;
  }
  double threshold;
};

std::size_t ref_lcs(std::string_view a8, std::string_view b8) {
  const std::u32string a = to_u32(a8), b = to_u32(b8);
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

// The subsequence bound lies between the longest common subsequence and the shorter length.
::testing::AssertionResult bound_holds(std::string_view a, std::string_view b) {
  const std::u32string x = to_u32(a), y = to_u32(b);
  const std::size_t bound = subsequence_bound(x, y), lcs = ref_lcs(a, b);
  if (bound >= lcs && bound <= std::min(x.size(), y.size()) && lcs >= matching_characters(x, y))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "bound " << bound << ", lcs " << lcs;
}

using rows = std::vector<std::pair<int, int>>;

template <class Step>
rows walk_with(Step step) {
  rows out;
  int p = 0, q = 0, f = 0;
  for (;;) {
    const step_result s = step(p, q, f);
    f = s.direction;
    if (s.left < 0 && s.right < 0) return out;
    out.emplace_back(s.left + 1, s.right + 1);
    p += s.left >= 0;
    q += s.right >= 0;
  }
}

// The walk of the reference step with this measure.
rows reference_walk(const std::vector<std::string>& l, const std::vector<std::string>& r,
                    const similarity_measure& measure) {
  return walk_with([&](int p, int q, int f) { return alignment_step(l, r, {p, q, f}, measure); });
}

// ---- random inputs

class random_keys {
 public:
  explicit random_keys(unsigned seed) : gen_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }

  std::string key(const std::vector<std::string>& alphabet, int max_len) {
    std::string k;
    for (int n = below(max_len + 1); n > 0; --n) k += alphabet[below(alphabet.size())];
    return k;
  }

  // Lists drawn partly from a shared pool, so identical keys turn up on both sides.
  std::vector<std::string> list(const std::vector<std::string>& pool,
                                const std::vector<std::string>& alphabet, int max_rows) {
    std::vector<std::string> out(below(max_rows + 1));
    for (auto& k : out) k = below(3) ? pool[below(pool.size())] : key(alphabet, 6);
    return out;
  }

 private:
  std::mt19937 gen_;
};

const std::vector<std::vector<std::string>> alphabets = {
    {"a", "b"},
    {"a", "b", "c", " "},
    {"a", "b", " ", "\u3000"},
    {"x", "\u00e9", "\U0001D49C", " "},
};

TEST(AlignmentProperty, WalkEqualsThePlainDefinition) {
  random_keys rnd(20240531);
  const double thresholds[] = {0.10, 0.34, 0.50, 0.60, 0.75, 0.90, 1.00};
  for (int round = 0; round < 6000; ++round) {
    const auto& alphabet = alphabets[rnd.below(alphabets.size())];
    std::vector<std::string> pool(1 + rnd.below(5));
    for (auto& k : pool) k = rnd.key(alphabet, 5);
    const auto l = rnd.list(pool, alphabet, 10), r = rnd.list(pool, alphabet, 10);
    const double threshold = thresholds[rnd.below(std::size(thresholds))];

    const rows expected = reference_walk(l, r, plain_measure(threshold));
    rows fast;
    for (const output_row& o : alignment_walk(l, r, threshold)) fast.emplace_back(o.left, o.right);
    const int nl = static_cast<int>(l.size()), nr = static_cast<int>(r.size());
    const rows stepped = walk_with([&](int p, int q, int f) {
      return alignment_step(l, r, {p, q, f}, threshold);
    });
    ASSERT_EQ(fast, expected) << "round " << round;
    ASSERT_EQ(stepped, expected) << "round " << round;

    int next_l = 1, next_r = 1;
    for (auto [a, b] : fast) {
      ASSERT_TRUE(a != 0 || b != 0);
      if (a) {
        ASSERT_EQ(a, next_l++);
      }
      if (b) {
        ASSERT_EQ(b, next_r++);
      }
    }
    ASSERT_EQ(next_l, nl + 1);
    ASSERT_EQ(next_r, nr + 1);
  }
}

rows walk_of(const std::vector<std::string>& l, const std::vector<std::string>& r, double threshold,
             const search_tuning& tuning) {
  rows out;
  for (const output_row& o : alignment_walk(l, r, threshold, tuning))
    out.emplace_back(o.left, o.right);
  return out;
}

// Threads, blocks of probes, the probes a step makes before threads join and the key bytes of
// rows searched ahead, set small so that small inputs cross them all, and as the program sets
// them.
executor two(2), three(3), four(4), machine;
const search_tuning tunings[] = {
    // every probe a block of its own, one thread
    {.threads = nullptr, .block = 1, .ahead_block = 1, .alone = 0},
    {.threads = &three,
     .block = 2,
     .ahead_block = 3,
     .alone = 1,
     .ahead_text = 0},  // one row ahead
    {.threads = &four, .block = 5, .ahead_block = 2, .alone = 7, .ahead_text = 100},
    {.threads = &two, .block = 64, .ahead_block = 7, .alone = 3},
    // blocks of others searched ahead wider than the sketches one check takes
    {.threads = &three, .block = 3, .ahead_block = 100, .alone = 2},
    {.threads = &machine},
};

TEST(AlignmentProperty, WalkInBlocksAndThreadsEqualsThePlainDefinition) {
  random_keys rnd(99);
  const double thresholds[] = {0.34, 0.60, 0.75, 0.90};
  for (int round = 0; round < 1500; ++round) {
    const auto& alphabet = alphabets[rnd.below(alphabets.size())];
    std::vector<std::string> pool(1 + rnd.below(8));
    for (auto& k : pool) k = rnd.key(alphabet, 6);
    const auto l = rnd.list(pool, alphabet, 40), r = rnd.list(pool, alphabet, 40);
    const double threshold = thresholds[rnd.below(std::size(thresholds))];
    const rows expected = reference_walk(l, r, plain_measure(threshold));
    for (const search_tuning& t : tunings)
      ASSERT_EQ(walk_of(l, r, threshold, t), expected)
          << "round " << round << ", threads " << (t.threads ? t.threads->threads() : 1)
          << ", block " << t.block;
  }
}

rows walk_of(const std::vector<std::string>& l, const std::vector<std::string>& r,
             const similarity_measure& measure, const search_tuning& tuning) {
  rows out;
  for (const output_row& o : alignment_walk(l, r, measure, tuning))
    out.emplace_back(o.left, o.right);
  return out;
}

// Keys of one length similar, whatever their characters: bounds on shared characters would
// reject most such pairs, so a search that used them would differ from the definition.
struct same_length final : similarity_measure {
  bool similar(std::u32string_view a, std::u32string_view b) const override {
    return a.size() == b.size();
  }
};

// A measure that offers no bounds has every open probe asked of it, in blocks and threads alike:
// the plain ratio, and a measure the ratio's bounds do not hold for.
TEST(AlignmentProperty, MeasureWithoutBoundsGivesThePlainWalk) {
  random_keys rnd(4242);
  const same_length lengths;
  for (int round = 0; round < 600; ++round) {
    const auto& alphabet = alphabets[rnd.below(alphabets.size())];
    std::vector<std::string> pool(1 + rnd.below(8));
    for (auto& k : pool) k = rnd.key(alphabet, 6);
    const auto l = rnd.list(pool, alphabet, 40), r = rnd.list(pool, alphabet, 40);
    const plain_measure ratio(0.34 + 0.1 * rnd.below(6));
    for (const similarity_measure* m : {static_cast<const similarity_measure*>(&ratio),
                                        static_cast<const similarity_measure*>(&lengths)}) {
      const rows expected = reference_walk(l, r, *m);
      for (const search_tuning& t : tunings)
        ASSERT_EQ(walk_of(l, r, *m, t), expected)
            << "round " << round << ", threads " << (t.threads ? t.threads->threads() : 1)
            << ", block " << t.block;
    }
  }
}

// ---- the shapes on which a step searches far: keys alike in their characters and layout

// A row of a product list as its key: code, names, quantities, prices, flags.
std::string product_row(std::mt19937& gen, int id, int cols) {
  static const char* const words[] = {"alpha", "bravo", "delta", "\u6771\u4eac", "kilo", "mike"};
  std::string key = "ID" + std::to_string(100000 + id);
  for (int c = 1; c < cols; ++c) {
    if (c % 4 == 0) key += std::string(words[gen() % 6]) + "-" + std::to_string(id % 97);
    if (c % 4 == 1) key += std::to_string(gen() % 100000);
    if (c % 4 == 2) key += std::to_string(gen() % 10000) + "." + std::to_string(gen() % 100);
    if (c % 4 == 3) key += gen() % 2 ? "True" : "False";
  }
  return key;
}

std::string edited(std::string key, std::mt19937& gen) {
  for (int n = 0; n < 3; ++n) key[gen() % key.size()] = '#';
  return key;
}

struct shape {
  const char* name;
  std::vector<std::string> l, r;
};

// R made from L: of every hundred rows `replaced` get a new key, `changed` are edited in a few
// characters, and one is deleted and one inserted when `moves`.
shape changed_copy(const char* name, int n, int cols, int replaced, int changed, bool moves) {
  std::mt19937 gen(n + cols);
  shape s{name, {}, {}};
  for (int i = 0; i < n; ++i) s.l.push_back(product_row(gen, i, cols));
  for (int i = 0; i < n; ++i) {
    const int roll = static_cast<int>(gen() % 100);
    if (moves && roll == 99) continue;
    if (moves && roll == 98) s.r.push_back(product_row(gen, n + i, cols));
    if (roll < replaced)
      s.r.push_back(product_row(gen, 2 * n + i, cols));
    else
      s.r.push_back(roll < replaced + changed ? edited(s.l[i], gen) : s.l[i]);
  }
  return s;
}

// Rearrangements of a few base texts: all pass the character counts; those a few swaps from the
// same base are similar, the rest are not.
shape anagrams(int n) {
  std::mt19937 gen(23);
  const std::string bases[] = {"abcdefghijklmnopqrstuvwxyz0123456789", "0123456789abcdefghij"};
  shape s{"anagrams", {}, {}};
  for (auto* side : {&s.l, &s.r})
    for (int i = 0; i < n; ++i) {
      std::string key = bases[gen() % 2];
      for (int swaps = gen() % 2 ? 1 + static_cast<int>(gen() % 3) : 40; swaps > 0; --swaps)
        std::swap(key[gen() % key.size()], key[gen() % key.size()]);
      side->push_back(key);
    }
  return s;
}

// Rows of five shuffles of the same 20 letters: all keys have the same characters.
shape anagram_rows(int n) {
  std::mt19937 gen(29);
  shape s{"anagram rows", {}, {}};
  for (auto* side : {&s.l, &s.r})
    for (int i = 0; i < n; ++i) {
      std::string key;
      for (int c = 0; c < 5; ++c) {
        std::string letters = "abcdefghijklmnopqrst";
        std::shuffle(letters.begin(), letters.end(), gen);
        key += letters;
      }
      side->push_back(key);
    }
  return s;
}

// R holds L's rows the other way round: past the middle nothing lies ahead.
shape reversed_rows(int n) {
  std::mt19937 gen(31);
  shape s{"reversed rows", {}, {}};
  for (int i = 0; i < n; ++i) s.l.push_back(product_row(gen, i, 10));
  s.r.assign(s.l.rbegin(), s.l.rend());
  return s;
}

// Rows of a long text of common words, so that every character is popular and a row edited in
// one character keeps only its common start; with `logs`, codes with rare characters among
// them. Of every ten rows one is edited in one character, one deleted and one inserted.
shape long_texts(const char* name, int n, int length, bool logs) {
  static const char* const words[] = {"pump ", "valve ", "order ", "the ",   "motor ",
                                      "line ", "shift ", "belt ",  "check ", "flow "};
  std::mt19937 gen(37 + n);
  const auto text = [&] {
    std::string t;
    while (static_cast<int>(t.size()) < length) {
      t += words[gen() % 10];
      if (logs && gen() % 8 == 0) t += "E" + std::to_string(gen() % 1000) + ":";
    }
    t.resize(length);
    return t;
  };
  shape s{name, {}, {}};
  for (int i = 0; i < n; ++i) s.l.push_back(text());
  for (int i = 0; i < n; ++i) {
    const int roll = static_cast<int>(gen() % 10);
    if (roll == 0) continue;
    s.r.push_back(s.l[i]);
    if (roll == 1) s.r.back()[gen() % length] = 'e';
    if (roll == 2) s.r.push_back(text());
  }
  return s;
}

std::vector<shape> far_shapes() {
  std::mt19937 gen(17);
  shape unmatched{"nothing matches", {}, {}};
  for (int i = 0; i < 300; ++i) unmatched.l.push_back(product_row(gen, i, 10));
  for (int i = 0; i < 280; ++i) unmatched.r.push_back(product_row(gen, 1000 + i, 10));
  // R ahead of L from the start, so that the rows left alone are R's
  shape r_ahead{"R ahead, then nothing matches", {product_row(gen, 0, 10)}, {}};
  for (int i = 0; i < 20; ++i) r_ahead.r.push_back(product_row(gen, 2000 + i, 10));
  r_ahead.r.push_back(r_ahead.l[0]);
  for (int i = 0; i < 300; ++i) r_ahead.l.push_back(product_row(gen, 3000 + i, 10));
  for (int i = 0; i < 280; ++i) r_ahead.r.push_back(product_row(gen, 4000 + i, 10));
  return {unmatched,
          r_ahead,
          changed_copy("rows replaced by new ones", 1500, 20, 2, 0, false),
          changed_copy("200 columns with edits", 300, 200, 1, 2, true),
          changed_copy("edits, insertions and deletions", 900, 8, 1, 6, true),
          anagrams(600),
          anagram_rows(200),
          reversed_rows(400),
          long_texts("long texts", 120, 4000, false),
          long_texts("long texts with codes", 120, 4000, true)};
}

// Larger than the blocks of key profiles and of probes, with the program's ratio in the plain
// walk, as the plain ratio would take too long on keys of this size.
TEST(AlignmentProperty, FarSearchesEqualThePlainDefinition) {
  for (const shape& s : far_shapes())
    for (double threshold : {0.85, 0.6}) {
      const rows expected = reference_walk(s.l, s.r, ratio_measure(threshold));
      for (const search_tuning& t : tunings)
        ASSERT_EQ(walk_of(s.l, s.r, threshold, t), expected)
            << s.name << " at " << threshold << ", threads "
            << (t.threads ? t.threads->threads() : 1) << ", block " << t.block;
    }
}

TEST(AlignmentProperty, RatioEqualsThePlainDefinition) {
  random_keys rnd(7);
  for (int round = 0; round < 20000; ++round) {
    const auto& alphabet = alphabets[rnd.below(alphabets.size())];
    const std::string a = rnd.key(alphabet, 9), b = rnd.key(alphabet, 9);
    ASSERT_EQ(similarity_ratio(a, b), ref_ratio(a, b)) << a << " | " << b;
    ASSERT_TRUE(bound_holds(a, b)) << a << " | " << b;
  }
}

TEST(AlignmentProperty, SubsequenceBoundIsTheSubsequenceForFewCharacters) {
  random_keys rnd(5);
  const std::vector<std::string> abc = {"a", "b", "c"};
  for (int round = 0; round < 2000; ++round) {
    const std::string a = rnd.key(abc, 150), b = rnd.key(abc, 150);
    ASSERT_EQ(subsequence_bound(to_u32(a), to_u32(b)), ref_lcs(a, b)) << a << " | " << b;
  }
}

// The banded bound, with and without the held text's windows, may reject only what the ratio
// rejects: it reaches every need that the matching characters of either order reach, and none
// that the whole subsequence misses. b is a with a few edits, so that needs near the border are
// met, over lengths that cross words and the windows' limit.
TEST(AlignmentProperty, BandedSubsequenceBoundsTheMatches) {
  random_keys rnd(13);
  for (int round = 0; round < 1500; ++round) {
    const auto& alphabet = alphabets[rnd.below(alphabets.size())];
    const std::u32string x = to_u32(rnd.key(alphabet, 1 + rnd.below(300)));
    std::u32string y = x;
    for (int n = rnd.below(1 + static_cast<int>(x.size()) / 4); n > 0; --n) {
      const std::u32string c = to_u32(alphabet[rnd.below(alphabet.size())]);
      const std::size_t at = rnd.below(static_cast<int>(y.size()) + 1);
      const int edit = rnd.below(3);
      if (edit == 0 || y.empty()) y.insert(at, c);
      if (edit == 1 && at < y.size()) y.erase(at, 1);
      if (edit == 2 && at < y.size()) y.replace(at, 1, c);
    }
    std::vector<bucket_id> xb, yb;
    for (char32_t c : x) xb.push_back(subsequence_bucket(c));
    for (char32_t c : y) yb.push_back(subsequence_bucket(c));
    subsequence_masks held;
    held.assign(xb);
    subsequence_windows windows;
    windows.assign(held);
    const std::size_t matched = std::max(matching_characters(x, y), matching_characters(y, x));
    const std::size_t whole = subsequence_bound(held, yb);
    for (std::size_t need : {matched, matched + 1, whole, whole + 1, std::size_t(rnd.below(50))}) {
      for (const bool through_windows : {false, true}) {
        const bool reaches = through_windows ? subsequence_reaches(held, windows, yb, need)
                                             : subsequence_reaches(held, yb, need);
        ASSERT_TRUE(reaches || need > matched)
            << "round " << round << ", need " << need << ", windows " << through_windows;
        ASSERT_TRUE(!reaches || need <= whole)
            << "round " << round << ", need " << need << ", windows " << through_windows;
      }
    }
  }
}

// The bound by pairs of neighbouring characters may reject only what the ratio rejects, whichever
// text is held: on texts a few edits apart, where needs near the border are met, and on
// rearrangements of the same characters, where it must also decide (the counts cannot).
TEST(AlignmentProperty, NeighbourPairsRejectNoReachableNeed) {
  random_keys rnd(43);
  std::vector<std::string> letters;
  for (char c = 'a'; c <= 't'; ++c) letters.emplace_back(1, c);
  int rejected = 0, rearranged = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool shuffled = round % 3 == 0;
    const auto& alphabet = shuffled ? letters : alphabets[rnd.below(alphabets.size())];
    // now and then texts around the length past which keys are not bounded by their pairs
    const int most = round % 10 == 9 ? 480 + rnd.below(80) : 1 + rnd.below(300);
    const std::u32string x = to_u32(rnd.key(alphabet, most));
    std::u32string y = x;
    if (shuffled) {
      std::shuffle(y.begin(), y.end(), std::mt19937(static_cast<unsigned>(round)));
    } else {
      for (int n = rnd.below(1 + static_cast<int>(x.size()) / 4); n > 0; --n) {
        const std::u32string c = to_u32(alphabet[rnd.below(alphabet.size())]);
        const std::size_t at = rnd.below(static_cast<int>(y.size()) + 1);
        if (rnd.below(2) == 0 || y.empty())
          y.insert(at, c);
        else if (at < y.size())
          y.replace(at, 1, c);
      }
    }
    std::vector<bucket_id> xb, yb;
    for (char32_t c : x) xb.push_back(subsequence_bucket(c));
    for (char32_t c : y) yb.push_back(subsequence_bucket(c));
    const neighbour_pairs px = neighbour_pairs::of(xb), py = neighbour_pairs::of(yb);
    std::size_t both = 0;  // the buckets both hold, counted a bit at a time
    for (std::size_t bit = 0; bit < neighbour_pairs::bits; ++bit)
      both += (px.words[bit / 64] & py.words[bit / 64]) >> (bit % 64) & 1;
    ASSERT_EQ(neighbour_pairs::shared(px, py), both);
    ASSERT_EQ(neighbour_pairs::shared_without_popcnt(px, py), both);
    const std::size_t matched = std::max(matching_characters(x, y), matching_characters(y, x));
    const std::size_t at_085 = (x.size() + y.size()) * 85 / 200 + 1;  // as 0.85 needs
    for (std::size_t need : {matched, matched + 1, at_085, std::size_t(rnd.below(300))}) {
      const bool held_x = pairs_may_reach(px, px.repeated(x.size()), py, x.size(), y.size(), need);
      const bool held_y = pairs_may_reach(py, py.repeated(y.size()), px, y.size(), x.size(), need);
      ASSERT_TRUE((held_x && held_y) || need > matched)
          << "round " << round << ", need " << need << ", matched " << matched;
      if (shuffled && need == at_085 && need > matched && x.size() > 60) {
        ++rearranged;
        rejected += !held_x;
      }
    }
  }
  EXPECT_GT(rejected, rearranged / 2);  // the bound decides, beside being safe
}

// One key held against another of a list of distinct texts, as the walk's search asks it.
struct pair_asked {
  const similar_keys& keys;
  const similar_keys::held& held;
  key_profiles& profiles;
  int y;                     // the other key
  const std::string &a, &b;  // the L text and the R text of the ratio
  double threshold;
};

// `ask` for every ordered pair of the texts (made distinct), each held on either side, at each
// threshold.
template <class Ask>
void for_each_held_pair(std::vector<std::string>& texts, std::initializer_list<double> thresholds,
                        bool far, Ask ask) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const int n = static_cast<int>(texts.size());
  for (double threshold : thresholds) {
    const ratio_measure measure(threshold);
    const similar_keys keys(views, measure);
    key_profiles profiles(views);
    for (int x = 0; x < n; ++x)
      for (bool left : {true, false}) {
        similar_keys::held held;
        keys.hold(x, left, held, far);
        for (int y = 0; y < n; ++y) {
          if (x == y) continue;
          ask(pair_asked{keys, held, profiles, y, texts[left ? x : y], texts[left ? y : x],
                         threshold});
          if (::testing::Test::HasFatalFailure()) return;  // the first failing pair is enough
        }
      }
  }
}

// The one-line sketch of a key, with its merged counts, rejects only pairs the ratio rejects,
// and the counts with the subsequence and the ratio answer as the ratio does, also where a count
// or a merged count passes what a byte holds (runs of 'a' and 'A').
TEST(AlignmentProperty, SketchAndCountsRejectNoSimilarPair) {
  random_keys rnd(31);
  const std::vector<std::string> alphabet = {"a", "A",      "b",      "B",    "0",
                                             "7", "-",      " ",      ".",    "#",
                                             "|", "\u6771", "\u4eac", "\x01", "\U0001F600"};
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> texts;
    for (int k = 0; k < 24; ++k) {
      std::string t;
      if (k % 6 == 5)
        t = std::string(240 + rnd.below(40), 'a') + std::string(60 + rnd.below(60), 'A');
      if (k % 6 == 2) t = std::string(300 + rnd.below(40), 'a');
      if (k % 3 == 1 && !texts.empty()) t += texts[rnd.below(static_cast<int>(texts.size()))];
      t += rnd.key(alphabet, 12);
      texts.push_back(t);
    }
    for_each_held_pair(texts, {0.5, 0.85}, false, [&](const pair_asked& p) {
      const bool similar = is_similar(p.a, p.b, p.threshold);
      if (similar) {
        ASSERT_TRUE(p.keys.may_be_similar(p.held, p.profiles.sketch_at(p.y)))
            << "round " << round << ": " << p.a << " | " << p.b;
      }
      ASSERT_EQ(p.keys(p.held, p.y, p.profiles.at(p.y)), similar)
          << "round " << round << ": " << p.a << " | " << p.b;
    });
  }
}

// A key held far against many others is also bounded, while its subsequence is taken, by the
// counts of the rows still to come, told as counts by subsequence bucket: it must answer as the
// ratio does on keys a few edits apart around the threshold (and on unrelated ones, which that
// bound rejects), of up to 250 characters, whose subsequence asks it several times, with
// characters of every kind of bucket.
TEST(AlignmentProperty, KeysHeldFarAnswerAsTheRatio) {
  for (char32_t c : {U'\0', U'\x01', U'\x1f', U' ', U'a', U'~', U'\x7f', U'\x80', U'\u00e9',
                     U'\u3000', U'\u6771', U'\uffff', U'\U0001F600', U'\U0010FFFF'})
    ASSERT_EQ(key_profiles::count_bucket_of(subsequence_bucket(c)), key_profiles::count_bucket(c))
        << static_cast<std::uint32_t>(c);
  random_keys rnd(59);
  const std::vector<std::string> alphabet = {
      "0", "1", "2",    "7",      "a",      "e",      "x",      "Q",         " ",
      "-", ".", "\x01", "\u6771", "\u4eac", "\u00e9", "\u3000", "\U0001F600"};
  for (int round = 0; round < 30; ++round) {
    std::vector<std::string> texts;
    for (int k = 0; k < 16; ++k) {
      if (k % 2 == 1) {  // the last with a few edits
        std::u32string t = to_u32(texts.back());
        // now and then a stretch gone from or put before its start, shifting all that follows
        const int shifted = rnd.below(1 + static_cast<int>(t.size()) / 10);
        if (k % 4 == 1) t.erase(0, shifted);
        if (k % 4 == 3) t.insert(0, to_u32(rnd.key(alphabet, shifted)));
        for (int n = rnd.below(1 + static_cast<int>(t.size()) / 12); n > 0; --n) {
          const std::u32string c = to_u32(alphabet[rnd.below(alphabet.size())]);
          const std::size_t at = rnd.below(static_cast<int>(t.size()) + 1);
          const int edit = rnd.below(3);
          if (edit == 0 || at == t.size()) t.insert(at, c);
          if (edit == 1 && at < t.size()) t.erase(at, 1);
          if (edit == 2 && at < t.size()) t.replace(at, 1, c);
        }
        texts.push_back(to_utf8(t));
      } else {
        texts.push_back(rnd.key(alphabet, 40 + rnd.below(210)));
      }
    }
    for_each_held_pair(texts, {0.7, 0.85, 0.95}, true, [&](const pair_asked& p) {
      ASSERT_EQ(p.keys(p.held, p.y, p.profiles.at(p.y)), is_similar(p.a, p.b, p.threshold))
          << "round " << round << " at " << p.threshold << ": " << p.a << " | " << p.b;
    });
  }
}

// A long text of `length` characters: mostly the first `common` of the alphabet, the rest of it
// one time in `rare_every` (never when 0).
std::u32string long_text(random_keys& rnd, const std::u32string& alphabet, int length, int common,
                         int rare_every) {
  std::u32string t;
  for (int k = 0; k < length; ++k) {
    const bool rare =
        rare_every > 0 && rnd.below(rare_every) == 0 && static_cast<int>(alphabet.size()) > common;
    t += rare ? alphabet[common + rnd.below(static_cast<int>(alphabet.size()) - common)]
              : alphabet[rnd.below(common)];
  }
  return t;
}

// b made from a: a few edits, a stretch moved elsewhere (its runs leave the main diagonal), or
// nothing of a at all.
std::u32string changed_text(random_keys& rnd, const std::u32string& a,
                            const std::u32string& alphabet, int common) {
  const int kind = rnd.below(4);
  if (kind == 0) return long_text(rnd, alphabet, static_cast<int>(a.size()), common, 20);
  std::u32string b = a;
  if (kind == 1 && b.size() > 40) {
    const std::size_t from = rnd.below(static_cast<int>(b.size()) - 20), n = 1 + rnd.below(20);
    const std::u32string moved = b.substr(from, n);
    b.erase(from, n);
    b.insert(rnd.below(static_cast<int>(b.size()) + 1), moved);
  }
  for (int n = rnd.below(1 + static_cast<int>(a.size()) / 8); n > 0; --n) {
    const std::size_t at = rnd.below(static_cast<int>(b.size()) + 1);
    const char32_t c = alphabet[rnd.below(static_cast<int>(alphabet.size()))];
    const int edit = rnd.below(3);
    if (edit == 0 || b.empty()) b.insert(at, 1, c);
    if (edit == 1 && at < b.size()) b.erase(at, 1);
    if (edit == 2 && at < b.size()) b[at] = c;
  }
  return b;
}

// The runs through characters rare in b may reject only what the ratio rejects, whichever text is
// held, on texts whose characters are all popular (where the matches are the common start), on
// texts with rare characters here and there, and on texts of rare characters only; as code points
// and as ASCII bytes.
TEST(AlignmentProperty, RunsBoundRejectsNoReachableNeed) {
  random_keys rnd(41);
  std::u32string cjk;
  for (char32_t c = 0x4E00; cjk.size() < 400; ++c) cjk += c;
  struct alphabet {
    std::u32string chars;
    int common, rare_every;
  };
  const alphabet alphabets_of_long[] = {
      {U"abcd ", 5, 0}, {U"etaoin shrdlu,.0123456789XYZ#", 12, 15}, {cjk, 400, 0}};
  int rejected = 0;
  for (int round = 0; round < 600; ++round) {
    const alphabet& al = alphabets_of_long[rnd.below(3)];
    const std::u32string a =
        long_text(rnd, al.chars, 200 + rnd.below(1300), al.common, al.rare_every);
    const std::u32string b = changed_text(rnd, a, al.chars, al.common);
    if (b.size() < 200) continue;
    const std::size_t matched = matching_characters(a, b);
    for (bool held_is_a : {true, false}) {
      const std::u32string& held = held_is_a ? a : b;
      const std::u32string& other = held_is_a ? b : a;
      char_places places;
      places.assign(held);
      for (std::size_t need :
           {matched, matched + 1, matched + 1 + rnd.below(40), std::size_t(rnd.below(1500))}) {
        const bool reaches = runs_may_reach(held, places, held_is_a, other, need);
        ASSERT_TRUE(reaches || need > matched)
            << "round " << round << ", need " << need << ", matched " << matched;
        if (al.chars[0] == U'a') {
          ASSERT_EQ(runs_may_reach(held, places, held_is_a, to_utf8(other), need), reaches);
        }
        rejected += need == matched + 1 && !reaches;
      }
    }
  }
  EXPECT_GT(rejected, 300);  // the bound decides, beside being safe
}

// Long texts, where the popular-character rule applies to b and grown blocks matter.
TEST(AlignmentProperty, LongRatioEqualsThePlainDefinition) {
  random_keys rnd(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> alphabet;
    const int size = 2 + rnd.below(90);
    for (int k = 0; k < size; ++k) {
      std::string c;
      append_utf8(c, k % 7 == 0 ? 0x1F600 + k : U'a' + k);
      alphabet.push_back(c);
    }
    std::vector<int> picks(rnd.below(260));
    for (int& c : picks) c = rnd.below(size);
    std::string a, b;
    for (int c : picks) a += alphabet[c];
    // Half the time b starts with a stretch of a, which makes long blocks.
    const std::size_t shared = rnd.below(2) ? picks.size() / 2 : 0;
    for (std::size_t k = 0; k < shared; ++k) b += alphabet[picks[k]];
    for (std::size_t n = shared, target = 150 + rnd.below(150); n < target; ++n)
      b += alphabet[rnd.below(size)];
    ASSERT_EQ(similarity_ratio(a, b), ref_ratio(a, b)) << "round " << round;
    ASSERT_EQ(similarity_ratio(b, a), ref_ratio(b, a)) << "round " << round;
    ASSERT_TRUE(bound_holds(a, b)) << "round " << round;
  }
}

}  // namespace
}  // namespace rowlark
