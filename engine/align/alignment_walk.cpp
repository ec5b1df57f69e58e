// The alignment walk over whole key lists. Every step reaches the result that probing one pair
// after another would reach, without making every probe: identical keys are found through an
// index from key to positions, and only a step with no identical probe searches for its first
// similar one (similar_search), where cheap exact bounds settle most probes.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/align/alignment_walk.h"

#include "engine/align/alignment_step.h"
#include "engine/align/measure/measure.h"
#include "engine/align/search/probe_order.h"
#include "engine/align/search/similar_search.h"
#include "engine/align/tuning.h"
#include "engine/text/whitespace.h"

namespace rowlark {

namespace {

// Numbers distinct texts in the order they first appear. Open addressing over eight-byte slots,
// compared by part of the hash before any text; slots are fetched a few keys ahead, since on long
// sheets the table outgrows the cache and a lookup would otherwise wait for memory.
class text_numbers {
 public:
  explicit text_numbers(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.assign(capacity, slot{});
  }

  void number_all(const std::vector<std::string>& keys, std::vector<int>& out,
                  std::vector<std::string_view>& texts) {
    constexpr std::size_t ahead = tuning::numbered_ahead;
    std::vector<std::string_view> trimmed(keys.size());
    std::vector<std::uint64_t> hashes(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      trimmed[k] = trim_trailing_whitespace(keys[k]);
      hashes[k] = std::hash<std::string_view>{}(trimmed[k]);
    }
    out.reserve(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k + ahead < keys.size()) __builtin_prefetch(&slots_[hashes[k + ahead] & mask()]);
      out.push_back(number(trimmed[k], hashes[k], texts));
    }
  }

 private:
  struct slot {
    std::uint32_t tag = 0;
    int id = -1;
  };

  std::size_t mask() const { return slots_.size() - 1; }

  int number(std::string_view text, std::uint64_t h, std::vector<std::string_view>& texts) {
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t k = h & mask();; k = (k + 1) & mask()) {
      slot& s = slots_[k];
      if (s.id < 0) {
        s = {tag, static_cast<int>(texts.size())};
        texts.push_back(text);
        return s.id;
      }
      if (s.tag == tag && texts[s.id] == text) return s.id;
    }
  }

  std::vector<slot> slots_;
};

// Distinct trimmed keys numbered across both sides, with the rows of each on either side.
class key_index {
 public:
  key_index(const std::vector<std::string>& l_keys, const std::vector<std::string>& r_keys) {
    text_numbers ids(l_keys.size() + r_keys.size());
    ids.number_all(l_keys, left, texts);
    ids.number_all(r_keys, right, texts);
    group(left, l_first, l_rows);
    group(right, r_first, r_rows);
  }

  // The first L row after p with this key, or -1.
  int next_left(int id, int p) const { return next(l_first, l_rows, id, p); }
  int next_right(int id, int q) const { return next(r_first, r_rows, id, q); }

  std::vector<std::string_view> texts;  // by id
  std::vector<int> left, right;         // id of each row

 private:
  void group(const std::vector<int>& rows, std::vector<int>& first, std::vector<int>& out) const {
    first.assign(texts.size() + 1, 0);
    for (int id : rows) ++first[id + 1];
    for (std::size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];
    out.resize(rows.size());
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (std::size_t r = 0; r < rows.size(); ++r) out[fill[rows[r]]++] = static_cast<int>(r);
  }
  static int next(const std::vector<int>& first, const std::vector<int>& rows, int id, int after) {
    auto end = rows.begin() + first[id + 1];
    auto it = std::upper_bound(rows.begin() + first[id], end, after);
    return it == end ? -1 : *it;
  }

  std::vector<int> l_first, l_rows, r_first, r_rows;
};

class walker {
 public:
  walker(const key_index& index, const similarity_measure& measure, const search_tuning& tuning)
      : ix_(index),
        nl_(static_cast<int>(index.left.size())),
        nr_(static_cast<int>(index.right.size())),
        ratios_(!measure.only_identical()),
        similar_(index.left, index.right, index.texts, measure, tuning) {}

  step_result step(int p, int q, int f) {
    if (p >= nl_ && q >= nr_) return {-1, -1, f};
    if (p >= nl_) return {-1, q, f};
    if (q >= nr_) return {p, -1, f};
    const probe_order o(p, q, f, nl_, nr_);
    const int hit = first_identical(o);
    if (hit >= 0) return decide(o, hit, o.flag_at(hit));
    return decide(o, ratios_ ? similar_.first(o) : -1, 1 - o.flag_at(o.last));
  }

 private:
  int first_identical(const probe_order& o) const {
    const int lp = ix_.left[o.p], rq = ix_.right[o.q];
    if (lp == rq) return 0;
    int t = INT_MAX;
    if (int j = ix_.next_right(lp, o.q); j >= 0) t = o.t_along_r(j - o.q);
    if (int i = ix_.next_left(rq, o.p); i >= 0) t = std::min(t, o.t_along_l(i - o.p));
    return t <= o.last ? t : -1;
  }

  static step_result decide(const probe_order& o, int hit, int flag) {
    if (hit < 0) return o.p >= o.q ? step_result{o.p, -1, flag} : step_result{-1, o.q, flag};
    if (hit == 0) return {o.p, o.q, flag};
    if (o.along_r(hit)) return {-1, o.q, flag};
    return {o.p, -1, flag};
  }

  const key_index& ix_;
  int nl_, nr_;
  bool ratios_;             // where only identical keys are similar, those end a step by themselves
  similar_search similar_;  // only asked when no probe of the step is identical
};

}  // namespace

std::vector<output_row> alignment_walk(const std::vector<std::string>& l_keys,
                                       const std::vector<std::string>& r_keys, double threshold,
                                       executor* threads) {
  return alignment_walk(l_keys, r_keys, threshold, search_tuning{.threads = threads});
}

std::vector<output_row> alignment_walk(const std::vector<std::string>& l_keys,
                                       const std::vector<std::string>& r_keys, double threshold,
                                       const search_tuning& tuning) {
  return alignment_walk(l_keys, r_keys, ratio_measure(threshold), tuning);
}

std::vector<output_row> alignment_walk(const std::vector<std::string>& l_keys,
                                       const std::vector<std::string>& r_keys,
                                       const similarity_measure& measure,
                                       const search_tuning& tuning) {
  const key_index index(l_keys, r_keys);
  walker w(index, measure, tuning);
  std::vector<output_row> out;
  out.reserve(std::max(l_keys.size(), r_keys.size()));
  int p = 0, q = 0, f = 0;
  for (;;) {
    const step_result r = w.step(p, q, f);
    f = r.direction;
    if (r.left < 0 && r.right < 0) break;
    out.push_back({r.left >= 0 ? r.left + 1 : 0, r.right >= 0 ? r.right + 1 : 0});
    if (r.left >= 0) ++p;
    if (r.right >= 0) ++q;
  }
  return out;
}

}  // namespace rowlark
