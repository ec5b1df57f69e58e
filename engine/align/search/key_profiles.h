// What the similarity bounds need of each distinct key.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/align/measure/neighbour_pairs.h"
#include "engine/align/measure/subsequence_bound.h"
#include "engine/align/tuning.h"

namespace rowlark {

// The profiles of numbered keys, made on first use for a block of consecutive numbers at once and
// laid out in their order, which is mostly the order in which a search reads them (keys are
// numbered as they first appear in the rows): with one allocation per key every probe would wait
// for memory. Any thread may ask; two threads may make the same block, and the first one
// published is kept. A key takes 256 bytes, and one per character unless its text is ASCII,
// whose bytes are its buckets and are read where they are; only blocks that a search reaches are
// made.
class key_profiles {
 public:
  static constexpr std::size_t count_buckets = tuning::count_buckets;
  static constexpr std::size_t block_keys = tuning::block_keys;

  // Characters per count bucket, any number past 255 stored as 255: the bounds take a stored
  // 255 as "any number from 255 on", so a key of any length keeps its counts.
  struct profile {
    std::span<const bucket_id> buckets;  // the subsequence bucket of each character
    const std::uint8_t* counts;          // characters per count bucket
    const neighbour_pairs* pairs;        // of the buckets
  };
  using exact_counts = std::array<std::uint32_t, count_buckets>;

  // The counts again with alike buckets merged (case folded, rare punctuation and all other
  // characters shared among a few), and the length: one cache line, all that most probes read.
  // The merged counts bound the matches less tightly but as surely, and reject nearly as many.
  static constexpr std::size_t sketch_buckets = tuning::sketch_buckets;
  struct alignas(64) sketch {
    std::array<std::uint8_t, 64> bytes{};  // counts as above, the length in two bytes, `exact`
    std::size_t length() const {
      return bytes[tuning::sketch_length_byte] | std::size_t{bytes[tuning::sketch_length_byte + 1]}
                                                     << 8;
    }
    // false when the length did not fit: then the sketch decides nothing
    bool exact() const { return bytes[tuning::sketch_exact_byte] != 0; }
  };
  static std::size_t sketch_bucket(std::size_t count_bucket);
  using merged_counts = std::array<std::uint32_t, sketch_buckets>;
  static merged_counts merge(const exact_counts& counts);
  // The sketch of a text with these merged counts and this many characters.
  static sketch make_sketch(const merged_counts& counts, std::size_t length);
  static exact_counts count(std::u32string_view text);
  static exact_counts count_ascii(std::string_view text);

  // Printable ASCII characters (and DEL) are counted each on its own, from bucket 16 on, as keys
  // are made mostly of them and alike ones differ in how many of each they have; the others
  // share the first 16 buckets by hash, with the control characters.
  static constexpr std::size_t shared_count_buckets = tuning::shared_count_buckets;
  static std::size_t count_bucket(char32_t c) {
    if (c >= 32 && c < 128) return c - 32 + shared_count_buckets;
    return (static_cast<std::uint32_t>(c) * tuning::hash_multiplier) >> 28;
  }
  // The count bucket of the characters of a subsequence bucket: ASCII has a bucket a character,
  // and past it both hashes take the top bits of the same product, the count bucket fewer.
  static std::size_t count_bucket_of(bucket_id b) {
    static_assert(shared_count_buckets == 16 && tuning::subsequence_hash_bits >= 4);
    if (b < 128) return count_bucket(b);
    return static_cast<std::size_t>(b - 128) >> (tuning::subsequence_hash_bits - 4);
  }

  // A profile in storage of its own, for a key held against many, with its exact counts. The
  // buckets are those of `buckets`, or of an ASCII text that outlives the profile.
  struct owned {
    std::vector<bucket_id> buckets;
    std::span<const bucket_id> of;
    std::array<std::uint8_t, count_buckets> counts{};
    exact_counts exact{};
    neighbour_pairs pairs;
    profile view() const { return {of, counts.data(), &pairs}; }
  };
  static void make_one(std::u32string_view text, owned& out);
  // The profile of a key's text (UTF-8), decoded into `decoded` unless it is ASCII.
  static void make_one(std::string_view text, std::u32string& decoded, owned& out);

  explicit key_profiles(const std::vector<std::string_view>& texts);  // by key number
  ~key_profiles();
  key_profiles(const key_profiles&) = delete;
  key_profiles& operator=(const key_profiles&) = delete;

  // The key's profile from its block if that is made, otherwise made alone into `spare`: a step
  // that probes a few keys should not profile the keys around them.
  profile peek(int key, owned& spare) const;

  const sketch& sketch_at(int key) {
    const auto r = static_cast<std::size_t>(key);
    return block_of(r).sketches[r % block_keys];
  }

  profile at(int key) {
    const auto r = static_cast<std::size_t>(key);
    const block& b = block_of(r);
    const std::size_t k = r % block_keys;
    return {b.buckets[k], b.counts[k].data(), &b.pairs[k]};
  }

 private:
  struct block {
    std::vector<bucket_id> storage;  // the buckets of the keys that are not ASCII
    std::vector<std::span<const bucket_id>> buckets;
    std::vector<std::array<std::uint8_t, count_buckets>> counts;
    std::vector<sketch> sketches;
    std::vector<neighbour_pairs> pairs;
  };
  const block& block_of(std::size_t key) {
    const block* b = blocks_[key / block_keys].load(std::memory_order_acquire);
    return b ? *b : get(key / block_keys);
  }
  const block& get(std::size_t b);
  block make(std::size_t b) const;

  const std::vector<std::string_view>& texts_;
  std::unique_ptr<std::atomic<const block*>[]> blocks_;
  std::size_t block_count_;
};

}  // namespace rowlark
