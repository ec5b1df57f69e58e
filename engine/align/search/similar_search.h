// The search of a step of the alignment walk for its first similar probe.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/align/search/key_profiles.h"
#include "engine/align/search/probe_order.h"
#include "engine/align/search/similar_keys.h"
#include "engine/align/search/work_pool.h"
#include "engine/align/tuning.h"

namespace rowlark {

// How the search shares out its probes; the defaults suit the program, and tests set small
// values to cross every boundary on small inputs.
struct search_tuning {
  executor* threads = nullptr;            // the run's; none: this thread alone
  int block = tuning::block;              // probes along one list that one thread makes at a time
  int ahead_block = tuning::ahead_block;  // keys one thread probes against the rows searched ahead
  int alone = tuning::alone;              // probes of a step made before other threads join in
  // The bytes of the keys of rows searched ahead in one hand-out, beyond the first: each holds
  // its key prepared, some 36 bytes a character (148 below 255 characters), so long keys are
  // searched ahead fewer at a time.
  std::size_t ahead_text = tuning::ahead_text;
};

// Finds the first similar probe of steps that have no identical probe. The results along the
// current L row and along the current R column are remembered, since the next step shares one of
// the two (a step that finds nothing, or a later similar probe along one list, leaves that list's
// current row in place), and are not asked again. Probes beyond the first few of a step are
// shared out in blocks among threads, which skip whatever lies past the earliest hit yet found,
// so the result is the earliest hit however the threads run. Memory: the profiles of the keys
// probed (key_profiles), two memos and two held keys, a step's list of blocks, and at most 64
// rows searched ahead: their memos, and their held keys while they are searched.
class similar_search {
 public:
  similar_search(const std::vector<int>& left, const std::vector<int>& right,
                 const std::vector<std::string_view>& texts, const similarity_measure& measure,
                 const search_tuning& tuning);

  // The index of the step's first similar probe, or -1.
  int first(const probe_order& o);

 private:
  // What is known along the row of one key: from the start up to `clear`, no index is similar;
  // if `hit`, index clear + 1 is.
  struct memo {
    int fixed = -1;  // the held row
    int clear = 0;
    bool hit = false;
  };
  // One list of the step: probe k holds key `fixed` against others[base + k].
  struct side {
    bool along_r;
    int base, reach;  // the step's probes along it are k = 0 or 1 ... reach
    int start;        // the first k not known from the memo
    bool hit;         // the memo knows k = start to be similar
    int end;          // the last k to look at: start - 1 after a known hit, or reach
    const std::vector<int>* others;
    const similar_keys::held* held;
  };
  struct task {
    int side, from, to;  // probes from ... to - 1
  };
  struct job;
  // Memos made ahead of the walk. A step that finds nothing after searching far along the row it
  // holds is often followed by one that holds the next row with the same others (a run of rows
  // without a partner), and that by the next: once two such steps follow one another, the rows
  // after them are searched ahead, many in one hand-out, as many as the walk used the last time
  // and twice that, so that a long run costs few hand-outs and a short one wastes little.
  struct ahead {
    int first = 0;  // the row of memos[0]
    std::vector<memo> memos;
    bool has(int row) const { return row >= first && row < first + static_cast<int>(memos.size()); }
  };
  struct far_miss {
    int fixed = -1, base = -1;
  };
  struct ahead_job;

  static int code(const probe_order& o, const side& s, int k) {
    return k == 0 ? 0 : s.along_r ? o.t_along_r(k) : o.t_along_l(k);
  }
  static int upto(const probe_order& o, const side& s, int t);
  side open(const probe_order& o, bool along_r, memo& m);
  // `far`: the side is searched beyond the first probes, which pays for the key's windows.
  void hold(const probe_order& o, side& s, bool far);
  int alone(const probe_order& o, side (&sides)[2], int best, int& next);
  int shared(const probe_order& o, side (&sides)[2], int best, int next);
  void remember(const probe_order& o, const side& s, memo& m, int best) const;
  void take_ahead(const probe_order& o);
  void look_ahead(const probe_order& o, int best);
  void search_ahead(bool along_r, int first, int count, int base);

  const std::vector<int>& left_;
  const std::vector<int>& right_;
  const std::vector<std::string_view>& texts_;
  // One profile for each distinct key, both sides' rows reading the same one: sheets compared are
  // mostly alike, and their shared rows are profiled once. Keys are numbered in the order they
  // first appear, so a search along either list still reads the profiles mostly in order.
  key_profiles profiles_;
  similar_keys keys_;
  search_tuning tuning_;
  memo row_, column_;
  ahead ahead_[2];         // of L rows held along R, and of R rows held along L
  far_miss last_miss_[2];  // the last step that found nothing after a far search, by side
  // The held L key (along R) and R key (along L), shared with the jobs of threads that may
  // still be running: a key once held is never changed, another one is made.
  std::shared_ptr<const similar_keys::held> held_[2];
  key_profiles::owned spare_;        // a profile for the probes of alone()
  std::unique_ptr<work_pool> pool_;  // last, so that its threads end before what they use
};

}  // namespace rowlark
