// The probes of one step of the alignment walk, in the order the step makes them.
#pragma once

#include <algorithm>

namespace rowlark {

// Probe 0 is (p, q); entering with f = 0 the odd probes move along R and the even ones along L,
// entering with f = 1 the other way round. Probe k along R is (p, q + k), along L (p + k, q).
struct probe_order {
  int p, q, f;
  int last;  // index of the final probe the loop makes before an advancing index runs out

  probe_order(int p_, int q_, int f_, int nl, int nr) : p(p_), q(q_), f(f_) {
    const int along_first = f == 0 ? nr - q : nl - p;
    const int along_second = f == 0 ? nl - p : nr - q;
    last = std::min(2 * along_first - 1, 2 * along_second) - 1;
  }
  bool along_r(int t) const { return t > 0 && (t % 2 == 1) == (f == 0); }
  int left_at(int t) const { return along_r(t) || t == 0 ? p : p + (t + 1) / 2; }
  int right_at(int t) const { return along_r(t) ? q + (t + 1) / 2 : q; }
  int flag_at(int t) const { return t % 2 == 1 ? 1 - f : f; }
  int t_along_r(int k) const { return f == 0 ? 2 * k - 1 : 2 * k; }
  int t_along_l(int k) const { return f == 0 ? 2 * k : 2 * k - 1; }
  // The farthest probe the step makes along each list.
  int reach_r() const { return f == 0 ? (last + 1) / 2 : last / 2; }
  int reach_l() const { return f == 0 ? last / 2 : (last + 1) / 2; }
};

}  // namespace rowlark
