// Every tuning value of the walk's search, with why it is what it is and the measurement that
// chose it (the shapes are those of bench/walk_shapes.sh and alignment_bench; the commit that
// measured is named). No value changes a result, only how soon it comes: the property tests of
// the walk set the sharing values small and get the same answers. "Not measured" means the value
// was set when its code was written and no benchmark has compared another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rowlark::tuning {

// --- Sharing a step's probes among threads (similar_search) ---

// Probes along one list that one thread takes at a time: blocks past the earliest hit found are
// skipped, so a smaller block wastes less past a hit and costs more hand-outs. Not measured.
inline constexpr int block = 128;
// Keys of the others that one thread probes against every row searched ahead in one hand-out,
// their profiles then read from the nearest cache for all but the first row (64 keys of 100
// characters take some 20 KB; 128 keys cost 15% on the anagram shape).
inline constexpr int ahead_block = 64;
// Probes of a step made on the walk's own thread before other threads join in: most steps end
// within a few probes, and waking threads for them would cost more than the probes. Not measured.
inline constexpr int alone = 256;
// Rows searched ahead in one hand-out once steps in a row find nothing: twice as many as the last
// hand-out used, up to this (19935de, with the sketch: unmatched 20,000 rows at 0.85, walk
// 1.39 s to 0.91 s; 64 itself was not compared with other widths).
inline constexpr int most_ahead = 64;
// Bytes of key text of the rows searched ahead in one hand-out beyond the first, since each holds
// its key prepared, some 36 bytes a character, and a key of fewer than 255 characters 112 more,
// its counts from each place on (28a8769; not measured: a bound on memory).
inline constexpr std::size_t ahead_text = 256 * 1024;
// Probes whose sketches are checked before the probes are settled, so that the profiles of those
// left open arrive together (d415d59: 100,000 rows with 1% replaced at 0.85, walk 0.62 s to 0.54
// s).
inline constexpr int sketch_ahead = 8;
// The buckets of an open probe's key fetched ahead: those of its first characters, this many
// (51fe77f; not measured).
inline constexpr std::size_t fetched_buckets = 128;
// The first probes along a list profile their keys alone; deeper ones make the key's block,
// which later steps read again (cc6de08: profiling alone everywhere tripled unmatched rows).
inline constexpr int profiled_alone = 8;
// How long the walk's thread waits for tasks that other threads still run before it does them
// again itself: about what a task takes (5d621ad; not measured). The executor's idle threads spin
// 200 us between calls before they sleep (exec/executor.cpp, below this folder, as the reader
// and the writer share them; 5d621ad: unmatched rows on 4 threads, 10 us 12-13 s, 50 us 3.3 s,
// 200 us 2.5-2.8 s).
inline constexpr int wait_for_tasks_us = 20;

// --- Key profiles (key_profiles) ---

// Keys profiled together in one block, laid out in key order, which is mostly the order a search
// reads them (cc6de08: blocks of 16 keys cost 25% on replaced rows).
inline constexpr std::size_t block_keys = 256;
// Count buckets: printable ASCII and DEL each in its own, the rest in shared_count_buckets by
// hash (63ce2c5: 16 shared buckets where there were 32, 16 bytes less a key, the walk as fast).
inline constexpr std::size_t shared_count_buckets = 16;
inline constexpr std::size_t count_buckets = 96 + shared_count_buckets;
// A key's sketch is one cache line: its merged counts in bytes 0-59, its length in bytes 60 and
// 61, and in byte 62 whether the length fit (19935de: most probes end at the sketch, the walk
// figure above).
inline constexpr std::size_t sketch_buckets = 60;
inline constexpr std::size_t sketch_length_byte = 60;  // and the next, the high byte
inline constexpr std::size_t sketch_exact_byte = 62;

// --- The bounds (subsequence_bound, similar_keys) and the ratio's block finder ---

// Characters spread by the high bits of their product with this odd constant (2^32 over the
// golden ratio): the top 4 bits choose a shared count bucket, the top 7 a subsequence bucket, and
// the bits from 16 on a slot of block_search's table of characters.
inline constexpr std::uint32_t hash_multiplier = 0x9E3779B1u;
// Subsequence buckets past ASCII, by hash (cdecfd7: 128 where every character had one of 1024,
// one byte a character, the walk as fast or a little faster, Japanese keys included).
inline constexpr int subsequence_hash_bits = 7;
// A held key's windows only where they take at most this, as for keys of few distinct
// characters (07617b4: unmatched rows at 0.85, walk CPU 26.8/24.9 s with windows for every key of
// up to 256 characters, 23.6/21.3 s with this limit).
inline constexpr std::size_t most_window_bytes = 32 * 1024;
// Pairs of neighbouring characters are kept as one bit in this many (2 to the power) buckets, one
// cache line a key: keys that are rearrangements of the same letters share about a third of
// theirs, where 256 buckets let one pair in 11 of such keys through to the subsequence and 512
// one of 20,000 pairs sampled (bench/walk_shapes anagrams).
inline constexpr int neighbour_pair_bits = 9;
// Keys of more characters than this are not bounded by their pairs: they hold nearly every bucket,
// where the bound decides nothing, and making their pairs took 19% of the walk on long texts
// (bench/walk_shapes long, 30,000 characters a key).
inline constexpr std::size_t most_paired_characters = 512;
// The band of diagonals from which the runs through rare characters are tried before the
// subsequence (d3ebade: rows of 200 short cells at 0.85, walk CPU 12.2/12.6 s with 256,
// 8.3/6.8 s with 1024; long texts 4.5/3.9 s to 4.0/3.5 s).
inline constexpr std::size_t runs_band = 1024;
// Not tuning values, though numbers: where characters become popular (block_search.h,
// popular_from), the ratio's own rule, from which long keys are also bounded by their runs; and
// the runs' budget (similar_runs.cpp), the work the subsequence would take instead.

// need() is kept in a table for pair sizes below this, and computed beyond (not measured).
inline constexpr std::size_t most_tabled_need = std::size_t{1} << 16;

// --- Numbering keys (alignment_walk) ---

// Keys whose slots are fetched ahead while keys are numbered, as a long sheet's table outgrows
// the caches (bf2be7e; not measured against other distances).
inline constexpr std::size_t numbered_ahead = 16;

}  // namespace rowlark::tuning
