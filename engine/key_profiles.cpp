#include "engine/key_profiles.h"

#include <algorithm>
#include <limits>

#include "engine/subsequence_bound.h"
#include "engine/utf8.h"

namespace rowlark {

key_profiles::key_profiles(const std::vector<int>& ids, const std::vector<std::string_view>& texts)
    : ids_(ids), texts_(texts), block_count_((ids.size() + block_rows - 1) / block_rows) {
  blocks_ = std::make_unique<std::atomic<const block*>[]>(block_count_);
}

key_profiles::~key_profiles() {
  for (std::size_t b = 0; b < block_count_; ++b) delete blocks_[b].load();
}

const key_profiles::block& key_profiles::get(std::size_t b) {
  std::atomic<const block*>& slot = blocks_[b];
  const block* have = slot.load(std::memory_order_acquire);
  if (have) return *have;
  auto made = std::make_unique<const block>(make(b));
  if (slot.compare_exchange_strong(have, made.get(), std::memory_order_acq_rel))
    return *made.release();
  return *have;
}

key_profiles::block key_profiles::make(std::size_t b) const {
  block out;
  const std::size_t first = b * block_rows;
  const std::size_t rows = std::min(block_rows, ids_.size() - first);
  out.starts.reserve(rows + 1);
  out.counts.resize(rows);
  out.counted.resize(rows);
  constexpr unsigned most = std::numeric_limits<std::uint8_t>::max();
  for (std::size_t k = 0; k < rows; ++k) {
    out.starts.push_back(out.buckets.size());
    const std::string_view text = texts_[static_cast<std::size_t>(ids_[first + k])];
    std::array<unsigned, count_buckets> n{};
    for (std::size_t i = 0; i < text.size();) {
      const char32_t c = next_code_point(text, i);
      out.buckets.push_back(subsequence_bucket(c));
      ++n[count_bucket(c)];
    }
    bool fits = true;
    for (std::size_t c = 0; c < count_buckets; ++c) {
      fits = fits && n[c] <= most;
      out.counts[k][c] = static_cast<std::uint8_t>(std::min(n[c], most));
    }
    out.counted[k] = fits;
  }
  out.starts.push_back(out.buckets.size());
  return out;
}

}  // namespace rowlark
