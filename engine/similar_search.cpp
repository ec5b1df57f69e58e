#include "engine/similar_search.h"

#include <algorithm>
#include <climits>
#include <thread>

namespace rowlark {

namespace {

constexpr int none = INT_MAX;

void lower(std::atomic<int>& best, int t) {
  int now = best.load(std::memory_order_relaxed);
  while (t < now && !best.compare_exchange_weak(now, t, std::memory_order_relaxed)) {
  }
}

void prefetch(const key_profiles::profile& p) {
  __builtin_prefetch(p.buckets.data());
  __builtin_prefetch(p.buckets.data() + 32);
  __builtin_prefetch(p.counts);
}

unsigned thread_count(const search_tuning& tuning) {
  if (tuning.threads > 0) return tuning.threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// The blocks of one step as the threads see them: copies and shared keys, since a thread that
// falls behind may still be in a block when the step is over.
struct similar_search::job {
  job(const probe_order& step, const side (&s)[2], const std::vector<task>& t,
      const similar_keys& k, int b, std::shared_ptr<const similar_keys::held> l,
      std::shared_ptr<const similar_keys::held> r)
      : o(step), sides{s[0], s[1]}, tasks(t), keys(k), best(b), held{std::move(l), std::move(r)} {}

  void run(std::size_t i);

  const probe_order o;
  const side sides[2];
  const std::vector<task> tasks;
  const similar_keys& keys;
  std::atomic<int> best;
  const std::shared_ptr<const similar_keys::held> held[2];
};

similar_search::similar_search(const std::vector<int>& left, const std::vector<int>& right,
                               const std::vector<std::string_view>& texts, double threshold,
                               const search_tuning& tuning)
    : left_(left),
      right_(right),
      left_profiles_(left, texts),
      right_profiles_(right, texts),
      keys_(texts, threshold),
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
  side s{along_r,
         base,
         along_r ? o.reach_r() : o.reach_l(),
         m.clear + 1 - base,
         m.hit,
         0,
         along_r ? &right_ : &left_,
         along_r ? &right_profiles_ : &left_profiles_,
         nullptr};
  s.end = m.hit ? s.start - 1 : s.reach;
  return s;
}

void similar_search::hold(const probe_order& o, side& s) {
  const int row = s.along_r ? o.p : o.q;
  const int key = s.along_r ? left_[row] : right_[row];
  std::shared_ptr<const similar_keys::held>& h = held_[s.along_r ? 0 : 1];
  if (!h || h->key() != key) {
    auto made = std::make_shared<similar_keys::held>();
    keys_.hold(key, s.along_r, *made);
    h = std::move(made);
  }
  s.held = h.get();
}

int similar_search::first(const probe_order& o) {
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
  return best == none ? -1 : best;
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
      hold(o, s);
      held[which] = true;
    }
    // A step that goes no further than a few probes along a list profiles their keys alone; one
    // that goes on makes their blocks, which later steps read again.
    constexpr int few = 8;
    const int row = s.base + k;
    const auto p = k < few ? s.profiles->peek(row, spare_) : s.profiles->at(row);
    if (keys_(*s.held, (*s.others)[row], p)) return next;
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
    hold(o, s);
    for (int k = from; k <= to; k += tuning_.block)
      tasks.push_back({which, k, std::min(to + 1, k + tuning_.block)});
  }
  if (tasks.empty()) return best;
  std::sort(tasks.begin(), tasks.end(), [&](const task& a, const task& b) {
    return code(o, sides[a.side], a.from) < code(o, sides[b.side], b.from);
  });
  const auto j = std::make_shared<job>(o, sides, tasks, keys_, best, held_[0], held_[1]);
  const unsigned threads = thread_count(tuning_);
  if (threads > 1 && tasks.size() > 1) {
    if (!pool_) pool_ = std::make_unique<work_pool>(threads);
    pool_->run(tasks.size(), [j](std::size_t i) { j->run(i); });
  } else {
    for (std::size_t i = 0; i < tasks.size(); ++i) j->run(i);
  }
  return j->best.load(std::memory_order_relaxed);
}

// A probe reads only the start of the other key before the bounds reject it, too little for the
// processor to see a stream, so the keys of the probes a few ahead are fetched.
void similar_search::job::run(std::size_t i) {
  constexpr int ahead = 4;
  const task& t = tasks[i];
  const side& s = sides[t.side];
  for (int k = t.from; k < t.to; ++k) {
    const int row = s.base + k;
    if (k + ahead < t.to) prefetch(s.profiles->at(row + ahead));
    const int c = code(o, s, k);
    if (c >= best.load(std::memory_order_relaxed)) return;
    if (keys(*s.held, (*s.others)[row], s.profiles->at(row))) {
      lower(best, c);
      return;
    }
  }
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
