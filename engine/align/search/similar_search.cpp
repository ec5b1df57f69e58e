#include "engine/align/search/similar_search.h"
#include "engine/align/tuning.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <mutex>
#include <thread>

#include "os/per_thread.h"

namespace rowlark {

namespace {

constexpr int none = INT_MAX;
constexpr int most_ahead = tuning::most_ahead;  // rows searched ahead in one hand-out

void lower(std::atomic<int>& best, int t) {
  int now = best.load(std::memory_order_relaxed);
  while (t < now && !best.compare_exchange_weak(now, t, std::memory_order_relaxed)) {
  }
}

// The lines a settled probe reads of the other key: its counts, its pairs of neighbouring
// characters and the buckets of its first characters, a byte each.
void fetch(const key_profiles::profile& p) {
  __builtin_prefetch(p.counts);
  __builtin_prefetch(p.counts + 64);
  __builtin_prefetch(p.pairs);
  for (std::size_t at = 0; at < std::min(p.buckets.size(), tuning::fetched_buckets); at += 64)
    __builtin_prefetch(p.buckets.data() + at);
}

// The first k in [from, to) whose key, others[base + k], is similar to the held one, or none;
// none too at the first k for which stop(k) holds. Most probes end at the other key's sketch;
// the sketches are checked a few probes before the probes are settled, and the profiles of those
// left open fetched, so that their lines arrive together rather than one after another.
template <class Stop>
int first_similar(const similar_keys& keys, const similar_keys::held& held,
                  const std::vector<int>& others, key_profiles& profiles, int base, int from,
                  int to, Stop stop) {
  constexpr int depth = tuning::sketch_ahead;
  std::array<bool, depth> open{};  // by k % depth: the sketch of k leaves the probe open
  const auto key = [&](int k) { return others[static_cast<std::size_t>(base + k)]; };
  const auto look = [&](int k) {
    if (k + depth < to) __builtin_prefetch(&profiles.sketch_at(key(k + depth)));
    const bool maybe = keys.may_be_similar(held, profiles.sketch_at(key(k)));
    if (maybe) fetch(profiles.at(key(k)));
    open[static_cast<std::size_t>(k % depth)] = maybe;
  };
  for (int k = from; k < std::min(to, from + depth); ++k) look(k);
  for (int k = from; k < to; ++k) {
    if (stop(k)) return none;
    const bool maybe = open[static_cast<std::size_t>(k % depth)];
    if (k + depth < to) look(k + depth);
    if (maybe && keys(held, key(k), profiles.at(key(k)))) return k;
  }
  return none;
}

unsigned thread_count(const search_tuning& tuning) {
  return tuning.threads ? tuning.threads->threads() : 1;
}

}  // namespace

// The blocks of one step as the threads see them: copies and shared keys, since a thread that
// falls behind may still be in a block when the step is over.
struct similar_search::job {
  job(const probe_order& step, const side (&s)[2], const std::vector<task>& t,
      const similar_keys& k, key_profiles& p, int b, std::shared_ptr<const similar_keys::held> l,
      std::shared_ptr<const similar_keys::held> r)
      : o(step),
        sides{s[0], s[1]},
        tasks(t),
        keys(k),
        profiles(p),
        best(b),
        held{std::move(l), std::move(r)} {}

  void run(std::size_t i);

  const probe_order o;
  const side sides[2];
  const std::vector<task> tasks;
  const similar_keys& keys;
  key_profiles& profiles;
  std::atomic<int> best;
  const std::shared_ptr<const similar_keys::held> held[2];
};

// The rows searched ahead, each against its others from `base` on, in blocks.
struct similar_search::ahead_job {
  struct row {
    int key = -1;
    int reach = -1;  // the last k its step could probe
    std::once_flag once;
    similar_keys::held held;
    std::atomic<int> best{none};  // the earliest similar k found
  };

  ahead_job(bool r, int b, const std::vector<int>& o, key_profiles& p, const similar_keys& k,
            int count)
      : along_r(r), base(b), others(o), profiles(p), keys(k), rows(count) {}

  // A task may run again while another thread reads the held key, so it is made once.
  void hold(std::size_t r) {
    row& w = rows[r];
    std::call_once(w.once, [&] { keys.hold(w.key, along_r, w.held, true); });
  }
  void run(std::size_t i);
  bool probe_open(row& w, int from, std::uint64_t open, const int* span_keys);

  const bool along_r;
  const int base;
  const std::vector<int>& others;
  key_profiles& profiles;
  const similar_keys& keys;
  std::vector<row> rows;
  struct others_block {
    int from, to;  // k from ... to - 1
  };
  std::vector<others_block> blocks;  // each probed for every row that reaches it
};

// One block of the others against every row: the block's keys and sketches are looked up once
// and their lines fetched, then read from the nearest cache for every row, where a block for each
// row would read all of the others again for every row. A row's sketches are checked against the
// whole block at once, then its probes left open in order; those past its earliest hit are
// skipped (one made needlessly changes nothing).
void similar_search::ahead_job::run(std::size_t i) {
  const others_block& t = blocks[i];
  struct block_of_others {
    std::vector<int> keys;
    std::vector<const key_profiles::sketch*> sketches;
  };
  block_of_others& block = os::per_thread<block_of_others, ahead_job>();
  block.keys.clear();
  block.sketches.clear();
  for (int k = t.from; k < t.to; ++k) {
    const int key = others[static_cast<std::size_t>(base + k)];
    block.keys.push_back(key);
    block.sketches.push_back(&profiles.sketch_at(key));
    __builtin_prefetch(block.sketches.back());
  }
  // the others in spans of open_among's most; a block holds no more than that unless tuned to
  constexpr int span = static_cast<int>(similar_keys::most_open);
  for (row& w : rows) {
    const int to = std::min(t.to, w.reach + 1);
    for (int from = t.from; from < to; from += span) {
      if (from >= w.best.load(std::memory_order_relaxed)) break;
      const auto first = static_cast<std::size_t>(from - t.from);
      const std::span<const key_profiles::sketch* const> sketches(
          block.sketches.data() + first, static_cast<std::size_t>(std::min(to - from, span)));
      if (probe_open(w, from, keys.open_among(w.held, sketches), block.keys.data() + first)) break;
    }
  }
}

// The open probes of a span, from the earliest, until one is similar (true) or past the row's
// earliest hit, which the probe of another task may have lowered meanwhile.
bool similar_search::ahead_job::probe_open(row& w, int from, std::uint64_t open,
                                           const int* span_keys) {
  for (; open != 0; open &= open - 1) {
    const int at = std::countr_zero(open), k = from + at;
    if (k >= w.best.load(std::memory_order_relaxed)) return true;
    if (keys(w.held, span_keys[at], profiles.at(span_keys[at]))) {
      lower(w.best, k);
      return true;
    }
  }
  return false;
}

similar_search::similar_search(const std::vector<int>& left, const std::vector<int>& right,
                               const std::vector<std::string_view>& texts,
                               const similarity_measure& measure, const search_tuning& tuning)
    : left_(left),
      right_(right),
      texts_(texts),
      profiles_(texts),
      keys_(texts, measure),
      tuning_(tuning) {}

// The largest k of the side whose probe comes no later than t, one below the first k if none.
int similar_search::upto(const probe_order& o, const side& s, int t) {
  if (t < 0) return s.along_r ? -1 : 0;
  const bool odd = s.along_r == (o.f == 0);  // this side's probes have the odd indexes
  return odd ? (t + 1) / 2 : t / 2;
}

similar_search::side similar_search::open(const probe_order& o, bool along_r, memo& m) {
  const int fixed = along_r ? o.p : o.q, base = along_r ? o.q : o.p, from = along_r ? 0 : 1;
  if (m.fixed != fixed || m.clear + 1 < base + from) m = {fixed, base + from - 1, false};
  side s{along_r, base, along_r ? o.reach_r() : o.reach_l(), m.clear + 1 - base,
         m.hit,   0,    along_r ? &right_ : &left_,          nullptr};
  s.end = m.hit ? s.start - 1 : s.reach;
  return s;
}

void similar_search::hold(const probe_order& o, side& s, bool far) {
  const int row = s.along_r ? o.p : o.q;
  const int key = s.along_r ? left_[row] : right_[row];
  std::shared_ptr<const similar_keys::held>& h = held_[s.along_r ? 0 : 1];
  if (!h || h->key() != key || (far && !similar_keys::ready_far(*h))) {
    auto made = std::make_shared<similar_keys::held>();
    keys_.hold(key, s.along_r, *made, far);
    h = std::move(made);
  }
  s.held = h.get();
}

int similar_search::first(const probe_order& o) {
  take_ahead(o);
  // Probe 0 may be known along R[q]'s column from an earlier step.
  bool zero_clear = false;
  if (column_.fixed == o.q) {
    if (o.p <= column_.clear) zero_clear = true;
    if (column_.hit && o.p == column_.clear + 1) return 0;
  }
  side sides[2] = {open(o, true, row_), open(o, false, column_)};
  if (zero_clear && sides[0].start == 0) {
    sides[0].start = 1;
    row_.clear = o.q;
  }
  int best = none;
  for (const side& s : sides)
    if (s.hit && s.start <= s.reach) best = std::min(best, code(o, s, s.start));

  int next = 0;
  best = alone(o, sides, best, next);
  if (best > next && next <= o.last) best = shared(o, sides, best, next);
  remember(o, sides[0], row_, best);
  remember(o, sides[1], column_, best);
  look_ahead(o, best);
  return best == none ? -1 : best;
}

void similar_search::take_ahead(const probe_order& o) {
  if (row_.fixed != o.p && ahead_[0].has(o.p)) row_ = ahead_[0].memos[o.p - ahead_[0].first];
  if (column_.fixed != o.q && ahead_[1].has(o.q)) column_ = ahead_[1].memos[o.q - ahead_[1].first];
}

// A step that finds nothing leaves L[p] alone when p >= q, and the next step holds L[p + 1]
// with the same R rows; otherwise it leaves R[q] alone and the next holds R[q + 1].
void similar_search::look_ahead(const probe_order& o, int best) {
  if (best != none) return;
  const bool along_r = o.p >= o.q;
  const int which = along_r ? 0 : 1;
  const memo& m = along_r ? row_ : column_;
  const int fixed = along_r ? o.p : o.q, base = along_r ? o.q : o.p;
  if (m.fixed != fixed || m.clear - base < std::max(tuning_.alone, 1)) return;
  far_miss& last = last_miss_[which];
  const bool run_of_misses = last.fixed == fixed - 1 && last.base == base;
  last = {fixed, base};
  ahead& a = ahead_[which];
  const int rows = static_cast<int>(along_r ? left_.size() : right_.size());
  if (!run_of_misses || fixed + 1 >= rows || a.has(fixed + 1)) return;
  const int width = a.has(fixed) ? std::min(2 * static_cast<int>(a.memos.size()), most_ahead) : 1;
  const std::vector<int>& keys = along_r ? left_ : right_;
  int count = 1;
  for (std::size_t text = texts_[static_cast<std::size_t>(keys[fixed + 1])].size();
       count < std::min(width, rows - fixed - 1); ++count) {
    text += texts_[static_cast<std::size_t>(keys[fixed + 1 + count])].size();
    if (text > tuning_.ahead_text) break;
  }
  search_ahead(along_r, fixed + 1, count, base);
}

// Rows first ... first + count - 1 (of L along R, or of R along L), each as far along its others
// from `base` as a step holding it could probe.
void similar_search::search_ahead(bool along_r, int first, int count, int base) {
  const int nl = static_cast<int>(left_.size()), nr = static_cast<int>(right_.size());
  const std::vector<int>& fixed_keys = along_r ? left_ : right_;
  const auto j =
      std::make_shared<ahead_job>(along_r, base, along_r ? right_ : left_, profiles_, keys_, count);
  int farthest = -1;
  for (int r = 0; r < count; ++r) {
    const int row = first + r;
    ahead_job::row& w = j->rows[static_cast<std::size_t>(r)];
    w.key = fixed_keys[static_cast<std::size_t>(row)];
    for (int f : {0, 1}) {
      const probe_order later =
          along_r ? probe_order(row, base, f, nl, nr) : probe_order(base, row, f, nl, nr);
      w.reach = std::max(w.reach, along_r ? later.reach_r() : later.reach_l());
    }
    farthest = std::max(farthest, w.reach);
  }
  for (int k = 0; k <= farthest; k += tuning_.ahead_block)
    j->blocks.push_back({k, std::min(farthest + 1, k + tuning_.ahead_block)});
  // The keys are prepared first, each by one thread: threads waiting for one another's keys in
  // the middle of the probes would sleep and wake a thousand times a second.
  const auto hold = [j](std::size_t r) { j->hold(r); };
  const auto probe = [j](std::size_t i) { j->run(i); };
  const unsigned threads = thread_count(tuning_);
  if (threads > 1 && j->blocks.size() > 1) {
    if (!pool_) pool_ = std::make_unique<work_pool>(*tuning_.threads);
    pool_->run(j->rows.size(), hold);
    pool_->run(j->blocks.size(), probe);
  } else {
    for (std::size_t r = 0; r < j->rows.size(); ++r) hold(r);
    for (std::size_t i = 0; i < j->blocks.size(); ++i) probe(i);
  }
  ahead& a = ahead_[along_r ? 0 : 1];
  a.first = first;
  a.memos.assign(static_cast<std::size_t>(count), memo{});
  for (int r = 0; r < count; ++r) {
    const int found = j->rows[static_cast<std::size_t>(r)].best.load(std::memory_order_relaxed);
    const int most = j->rows[static_cast<std::size_t>(r)].reach;
    a.memos[static_cast<std::size_t>(r)] = found == none ? memo{first + r, base + most, false}
                                                         : memo{first + r, base + found - 1, true};
  }
}

// The first probes in order on this thread, up to tuning_.alone of them; `next` is left at the
// first probe not looked at.
int similar_search::alone(const probe_order& o, side (&sides)[2], int best, int& next) {
  const int stop = std::min({best, o.last + 1, tuning_.alone});
  bool held[2] = {false, false};
  for (; next < stop; ++next) {
    const int which = o.along_r(next) || next == 0 ? 0 : 1;
    side& s = sides[which];
    const int k = (next + 1) / 2;
    if (k < s.start || k > s.end) continue;
    if (!held[which]) {
      hold(o, s, false);
      held[which] = true;
    }
    // A step that goes no further than a few probes along a list profiles their keys alone; one
    // that goes on makes their blocks, which later steps read again.
    constexpr int few = tuning::profiled_alone;
    const int key = (*s.others)[static_cast<std::size_t>(s.base + k)];
    const auto p = k < few ? profiles_.peek(key, spare_) : profiles_.at(key);
    if (keys_(*s.held, key, p)) return next;
  }
  return best;
}

// The remaining probes before `best`, in blocks that threads take in the order of the probes.
int similar_search::shared(const probe_order& o, side (&sides)[2], int best, int next) {
  std::vector<task> tasks;
  for (int which = 0; which < 2; ++which) {
    side& s = sides[which];
    const int from = std::max(s.start, upto(o, s, next - 1) + 1);
    const int to = std::min(s.end, upto(o, s, std::min(best - 1, o.last)));
    if (from > to) continue;
    hold(o, s, true);
    for (int k = from; k <= to; k += tuning_.block)
      tasks.push_back({which, k, std::min(to + 1, k + tuning_.block)});
  }
  if (tasks.empty()) return best;
  std::sort(tasks.begin(), tasks.end(), [&](const task& a, const task& b) {
    return code(o, sides[a.side], a.from) < code(o, sides[b.side], b.from);
  });
  const auto j = std::make_shared<job>(o, sides, tasks, keys_, profiles_, best, held_[0], held_[1]);
  const unsigned threads = thread_count(tuning_);
  if (threads > 1 && tasks.size() > 1) {
    if (!pool_) pool_ = std::make_unique<work_pool>(*tuning_.threads);
    pool_->run(tasks.size(), [j](std::size_t i) { j->run(i); });
  } else {
    for (std::size_t i = 0; i < tasks.size(); ++i) j->run(i);
  }
  return j->best.load(std::memory_order_relaxed);
}

void similar_search::job::run(std::size_t i) {
  const task& t = tasks[i];
  const side& s = sides[t.side];
  const auto later = [&](int k) { return code(o, s, k) >= best.load(std::memory_order_relaxed); };
  const int k = first_similar(keys, *s.held, *s.others, profiles, s.base, t.from, t.to, later);
  if (k != none) lower(best, code(o, s, k));
}

// Every probe of the side before `best` is now known not to be similar, and the one at `best`
// to be similar if it lies on this side.
void similar_search::remember(const probe_order& o, const side& s, memo& m, int best) const {
  const bool here = best != none && (best == 0 || o.along_r(best)) == s.along_r;
  if (here) {
    m.clear = s.base + (best + 1) / 2 - 1;
    m.hit = true;
    return;
  }
  const int k = best == none ? s.reach : std::min(s.reach, upto(o, s, best - 1));
  m.clear = std::max(m.clear, s.base + k);
}

}  // namespace rowlark
