/*
 * Turns each key's text into the compact data the similarity bounds read: subsequence buckets,
 * capped character counts, neighbour pairs and, for keys in blocks, a sketch. at() and sketch_at()
 * reach get() while a block's slot is still null; it calls make() and publishes the result with
 * one atomic exchange, and the block then stays unchanged until the destructor. peek() and
 * make_one() fill storage the caller owns and publish nothing. Exact counts are taken first, and
 * both the stored counts and the sketch are capped from them.
 */
#include "engine/align/search/key_profiles.h"

#include <algorithm>
#include <limits>

#include "engine/align/measure/subsequence_bound.h"
#include "engine/text/utf8.h"
#include "os/per_thread.h"

namespace rowlark {

key_profiles::key_profiles(const std::vector<std::string_view>& texts)
    : texts_(texts), block_count_((texts.size() + block_keys - 1) / block_keys) {
  // Made here and not in the initializer list, as blocks_ is declared before block_count_ and
  // would be sized from an unset count. The slots start out null.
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
  // A thread that loses the race gets the winner's block in `have`, and `made` frees its own. The
  // strong form matters: a spurious failure would leave `have` null for the return below.
  if (slot.compare_exchange_strong(have, made.get(), std::memory_order_acq_rel))
    return *made.release();
  return *have;
}

namespace {

std::uint8_t stored(std::uint32_t n) {
  // Capped, not wrapped: 300 becomes 255, where a plain cast would give 44 and make a bound too
  // low.
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(n, 0xFF));
}

void store_counts(const key_profiles::exact_counts& n,
                  std::array<std::uint8_t, key_profiles::count_buckets>& counts) {
  for (std::size_t b = 0; b < n.size(); ++b) counts[b] = stored(n[b]);
}

// The buckets of an ASCII text are its bytes.
std::span<const bucket_id> ascii_buckets(std::string_view text) {
  return {reinterpret_cast<const bucket_id*>(text.data()), text.size()};
}

void decode_into(std::u32string& out, std::string_view text) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
}

struct decoded_key;  // a key's code points, decoded into the same space again for each key

std::u32string& decoded_scratch() {
  return os::per_thread<std::u32string, decoded_key>();
}

}  // namespace

// Digits and letters (either case) each in a bucket, then space, '-' and '.', the rest of
// printable ASCII in nine buckets, and the count buckets of other characters in twelve.
std::size_t key_profiles::sketch_bucket(std::size_t b) {
  if (b < shared_count_buckets) return 48 + b % 12;
  // Undoes count_bucket: 'a' arrives as 81 and 'A' as 49, and both leave as 10.
  const auto c = static_cast<char32_t>(b - shared_count_buckets + 32);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return 10 + (c - 'a');
  if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
  if (c == ' ') return 36;
  if (c == '-') return 37;
  if (c == '.') return 38;
  return 39 + c % 9;
}

key_profiles::exact_counts key_profiles::count(std::u32string_view text) {
  exact_counts n{};
  for (char32_t c : text) ++n[count_bucket(c)];
  return n;
}

key_profiles::exact_counts key_profiles::count_ascii(std::string_view text) {
  std::array<std::uint32_t, 128> bytes{};
  for (char c : text) ++bytes[static_cast<unsigned char>(c)];
  exact_counts n{};
  // Added, not assigned, since the control characters share buckets by hash.
  for (char32_t c = 0; c < 128; ++c) n[count_bucket(c)] += bytes[c];
  return n;
}

key_profiles::merged_counts key_profiles::merge(const exact_counts& counts) {
  merged_counts n{};
  // Sums exact counts, so 200 'a' and 100 'A' make 300 here and are capped only in the sketch.
  for (std::size_t b = 0; b < count_buckets; ++b) n[sketch_bucket(b)] += counts[b];
  return n;
}

key_profiles::sketch key_profiles::make_sketch(const merged_counts& counts, std::size_t length) {
  sketch out;
  const bool fits = length <= 0xFFFF;
  for (std::size_t b = 0; b < sketch_buckets; ++b) out.bytes[b] = stored(counts[b]);
  // This local hides the function stored() from here on, so the counts have to be written above
  // it. A length of 300 is split into 44 and 1.
  const std::size_t stored = std::min<std::size_t>(length, 0xFFFF);
  out.bytes[tuning::sketch_length_byte] = static_cast<std::uint8_t>(stored & 0xFF);
  out.bytes[tuning::sketch_length_byte + 1] = static_cast<std::uint8_t>(stored >> 8);
  out.bytes[tuning::sketch_exact_byte] = fits ? 1 : 0;
  return out;
}

void key_profiles::make_one(std::u32string_view text, owned& out) {
  out.buckets.clear();
  for (char32_t c : text) out.buckets.push_back(subsequence_bucket(c));
  // Set once the vector is full, as growth could move its buffer. A copy of `out` would still
  // point into this one's buckets.
  out.of = out.buckets;
  out.exact = count(text);
  store_counts(out.exact, out.counts);
  out.pairs = neighbour_pairs::of(out.of);
}

void key_profiles::make_one(std::string_view text, std::u32string& decoded_text, owned& out) {
  if (!is_ascii(text)) {
    decode_into(decoded_text, text);
    make_one(decoded_text, out);
    return;
  }
  out.buckets.clear();
  out.of = ascii_buckets(text);
  out.exact = count_ascii(text);
  store_counts(out.exact, out.counts);
  out.pairs = neighbour_pairs::of(out.of);
}

key_profiles::profile key_profiles::peek(int key, owned& spare) const {
  const auto r = static_cast<std::size_t>(key);
  if (const block* b = blocks_[r / block_keys].load(std::memory_order_acquire)) {
    const std::size_t k = r % block_keys;
    return {b->buckets[k], b->counts[k].data(), &b->pairs[k]};
  }
  // The returned view points into `spare`, so it holds only until that is filled again.
  make_one(texts_[r], decoded_scratch(), spare);
  return spare.view();
}

// The buckets of keys that are not ASCII are stored at once in room counted first, as the block
// is kept while the walk runs and spans point into it.
key_profiles::block key_profiles::make(std::size_t b) const {
  block out;
  const std::size_t first = b * block_keys;
  const std::size_t keys = std::min(block_keys, texts_.size() - first);
  std::size_t room = 0;
  for (std::size_t k = 0; k < keys; ++k)
    if (const std::string_view text = texts_[first + k]; !is_ascii(text)) room += code_points(text);
  out.storage.reserve(room);
  out.buckets.resize(keys);
  out.counts.resize(keys);
  out.sketches.resize(keys);
  out.pairs.resize(keys);
  std::u32string& decoded = decoded_scratch();
  for (std::size_t k = 0; k < keys; ++k) {
    const std::string_view text = texts_[first + k];
    exact_counts n;
    if (is_ascii(text)) {
      out.buckets[k] = ascii_buckets(text);
      n = count_ascii(text);
    } else {
      decode_into(decoded, text);
      const std::size_t start = out.storage.size();
      for (char32_t c : decoded) out.storage.push_back(subsequence_bucket(c));
      out.buckets[k] = {out.storage.data() + start, decoded.size()};
      n = count(decoded);
    }
    store_counts(n, out.counts[k]);
    out.sketches[k] = make_sketch(merge(n), out.buckets[k].size());
    out.pairs[k] = neighbour_pairs::of(out.buckets[k]);
  }
  // Moving the block keeps the heap buffer of `storage`, so the spans into it stay valid; a copy's
  // spans would still point into the source.
  return out;
}

}  // namespace rowlark
