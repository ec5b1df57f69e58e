// Raw deflate of one part after another, large parts in blocks compressed on the save's threads.
//
// Each block is its own deflate stream, primed with the 32 KiB before it as its dictionary, and
// ends in a sync flush (the part's last block ends the stream instead), so the deflated blocks
// laid end to end are one stream any inflater reads, the CRCs combine without the data, and the
// bytes depend on the input and the block size only, never on the number of threads or on timing. A
// part that ends within its first block is deflated here as one plain stream.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/executor.h"
#include "xlsx/model/xlsx_error.h"

namespace rowlark {

// zlib refused: out of memory, in practice. Callers name the file it happened to.
class deflate_error : public xlsx_error {
 public:
  using xlsx_error::xlsx_error;
};

class block_deflater {
 public:
  struct settings {
    int level = 1;                // 0 stores the bytes as they are
    executor* threads = nullptr;  // the save's; none: a budget of one per core, made here
    // Measured on the 100,000 x 65 sheet (bench/write_bench, BM_Deflate, interleaved): 64 KiB
    // blocks cost 20-30% more time than one zlib stream on one thread (each is set up afresh and
    // primed with its dictionary); from 256 KiB on that is lost in the noise, on all cores 512 KiB
    // and 1 MiB were fastest, and the file is as large at any size. 512 KiB keeps half the memory
    // in flight of 1 MiB.
    std::size_t block_size = std::size_t{512} << 10;
  };
  struct totals {
    std::uint32_t crc = 0;
    std::uint64_t size = 0, compressed = 0;
  };
  // Receives the deflated bytes in order, on the thread that calls feed() and end().
  using sink = std::function<void(std::string_view)>;

  explicit block_deflater(const settings& s);
  // Blocks still queued are dropped, as after a failure, once no thread deflates one.
  ~block_deflater();
  block_deflater(const block_deflater&) = delete;
  block_deflater& operator=(const block_deflater&) = delete;

  void begin(sink out);
  // Waits while the threads have their fill of blocks in flight, so memory stays bounded however
  // fast the bytes come. Throws deflate_error for a block that failed, and what the sink throws.
  void feed(std::string_view bytes);
  // Flushes the part and returns its CRC and sizes.
  totals end();

  class deflater;
  struct block;

 private:
  block* fresh_block();
  void submit(block* b);
  bool front_done() const;
  void write_front();
  void work(block& b);

  settings settings_;
  std::size_t max_in_flight_;
  sink out_;
  totals totals_;
  block* filling_ = nullptr;
  bool pooled_ = false;            // a block of the current part went to the pool
  std::unique_ptr<deflater> own_;  // for parts within one block
  std::vector<std::unique_ptr<block>> blocks_;
  std::vector<block*> spare_;
  std::deque<block*> in_flight_;  // in the part's order; the front is written next

  executor* threads_;
  std::optional<executor> own_threads_;  // when the settings name none
  std::atomic<std::size_t> queued_{0};   // blocks handed to the threads and not yet deflated
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::unique_ptr<deflater>> idle_;  // under mutex_: compressors no thread holds
};

}  // namespace rowlark
