/*
 * Turns rows, given as numbers into a list of texts, into bucket sequences, character counts and
 * sketches, one block of rows at a time and only when asked. get builds an absent block through
 * make and publishes it in an atomic slot, so threads may ask for the same block at once. peek
 * uses a published block if there is one, and otherwise profiles just its own row into the
 * caller's buffer. Both ways count through profile_into, so a row gets the same profile either
 * way.
 */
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

// Published blocks stay in place until here, so what get and peek hand out from them must not be
// used after the object is gone.
key_profiles::~key_profiles() {
  for (std::size_t b = 0; b < block_count_; ++b) delete blocks_[b].load();
}

const key_profiles::block& key_profiles::get(std::size_t b) {
  std::atomic<const block*>& slot = blocks_[b];
  const block* have = slot.load(std::memory_order_acquire);
  if (have) return *have;
  // Several threads may build the same block; the first exchange wins. A loser finds the winner's
  // block in `have`, returns that and drops its own, so a published block is never replaced.
  auto made = std::make_unique<const block>(make(b));
  if (slot.compare_exchange_strong(have, made.get(), std::memory_order_acq_rel))
    return *made.release();
  return *have;
}

namespace {

// Appends the buckets of the text's characters and sets its counts; false if a count did not fit.
bool profile_into(std::u32string_view text, std::vector<bucket_id>& buckets,
                  std::array<std::uint8_t, key_profiles::count_buckets>& counts) {
  constexpr unsigned most = std::numeric_limits<std::uint8_t>::max();
  std::array<unsigned, key_profiles::count_buckets> n{};
  for (char32_t c : text) {
    buckets.push_back(subsequence_bucket(c));
    ++n[key_profiles::count_bucket(c)];
  }
  bool fits = true;
  for (std::size_t c = 0; c < n.size(); ++c) {
    // A count above 255 is stored as 255 and reported as not fitting, because a capped count would
    // understate what two texts share.
    fits = fits && n[c] <= most;
    counts[c] = static_cast<std::uint8_t>(std::min(n[c], most));
  }
  return fits;
}

thread_local std::u32string decoded;

}  // namespace

// Digits and letters (either case) each in a bucket, then space, '-' and '.', the rest of
// printable ASCII in nine buckets, and the count buckets of other characters in twelve.
std::size_t key_profiles::sketch_bucket(std::size_t b) {
  // These take 48 ... 59, and the remainder by 9 at the end takes 39 ... 47: '/' is 47, which
  // leaves 2 and gives 41.
  if (b < shared_count_buckets) return 48 + b % 12;
  const auto c = static_cast<char32_t>(b - shared_count_buckets + 32);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return 10 + (c - 'a');
  if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
  if (c == ' ') return 36;
  if (c == '-') return 37;
  if (c == '.') return 38;
  return 39 + c % 9;
}

key_profiles::sketch key_profiles::make_sketch(const std::uint8_t* counts, bool counted,
                                               std::size_t length) {
  std::array<unsigned, sketch_buckets> n{};
  for (std::size_t b = 0; b < count_buckets; ++b) n[sketch_bucket(b)] += counts[b];
  sketch out;
  // Merged counts can overflow where the single ones fit: 200 'a' and 100 'A' make 300 in one
  // bucket, stored as 255 with byte 62 set to 0.
  bool fits = counted && length <= 0xFFFF;
  for (std::size_t b = 0; b < sketch_buckets; ++b) {
    fits = fits && n[b] <= 0xFF;
    out.bytes[b] = static_cast<std::uint8_t>(std::min(n[b], 0xFFu));
  }
  const std::size_t stored = std::min<std::size_t>(length, 0xFFFF);
  // The length goes low byte first: 300 becomes 44, then 1.
  out.bytes[60] = static_cast<std::uint8_t>(stored & 0xFF);
  out.bytes[61] = static_cast<std::uint8_t>(stored >> 8);
  out.bytes[62] = fits ? 1 : 0;
  return out;
}

void key_profiles::make_one(std::u32string_view text, owned& out) {
  out.buckets.clear();
  out.counted = profile_into(text, out.buckets, out.counts);
}

key_profiles::profile key_profiles::peek(int row, owned& spare) const {
  const auto r = static_cast<std::size_t>(row);
  if (const block* b = blocks_[r / block_rows].load(std::memory_order_acquire)) {
    const std::size_t k = r % block_rows, start = b->starts[k];
    return {{b->buckets.data() + start, b->starts[k + 1] - start},
            b->counts[k].data(),
            b->counted[k] != 0};
  }
  const std::string_view text = texts_[static_cast<std::size_t>(ids_[r])];
  decoded.clear();
  for (std::size_t i = 0; i < text.size();) decoded.push_back(next_code_point(text, i));
  // The result refers to `spare`, so it holds only until that buffer is filled again.
  make_one(decoded, spare);
  return spare.view();
}

key_profiles::block key_profiles::make(std::size_t b) const {
  block out;
  const std::size_t first = b * block_rows;
  const std::size_t rows = std::min(block_rows, ids_.size() - first);
  out.starts.reserve(rows + 1);
  out.counts.resize(rows);
  out.counted.resize(rows);
  out.sketches.resize(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    // Offsets are kept rather than pointers, since `buckets` may move while it grows.
    out.starts.push_back(out.buckets.size());
    const std::string_view text = texts_[static_cast<std::size_t>(ids_[first + k])];
    decoded.clear();
    for (std::size_t i = 0; i < text.size();) decoded.push_back(next_code_point(text, i));
    out.counted[k] = profile_into(decoded, out.buckets, out.counts[k]);
    out.sketches[k] =
        make_sketch(out.counts[k].data(), out.counted[k] != 0, out.buckets.size() - out.starts[k]);
  }
  // One entry past the last row, so that peek can take starts[k + 1] - starts[k] for that row too.
  out.starts.push_back(out.buckets.size());
  return out;
}

}  // namespace rowlark
