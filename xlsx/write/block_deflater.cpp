#include "xlsx/write/block_deflater.h"

#include <zlib.h>

// ISA-L where the build has it (Linux); zlib alone elsewhere (Windows). The deflated bytes differ
// between the two, the inflated parts do not.
#if ROWLARK_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace rowlark {

namespace {

constexpr std::size_t window = std::size_t{32} << 10;  // what a deflate distance reaches back

std::uint32_t crc_of(std::uint32_t crc, std::string_view bytes) {
#if ROWLARK_HAVE_ISAL
  return crc32_gzip_refl(crc, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
#else
  // zlib counts a call's bytes in 32 bits; blocks are at most 1 GiB, fed bytes may be more.
  while (bytes.size() > (std::size_t{1} << 30)) {
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), std::uint32_t{1} << 30));
    bytes.remove_prefix(std::size_t{1} << 30);
  }
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
#endif
}

}  // namespace

// One compressor, reset between blocks: setting it up costs more than a small part's deflate.
// Levels 1 to 3 go through ISA-L's deflate where the build has it, four times as fast as zlib's
// level 1 for a file as small (bench/write_bench, BM_Deflate); higher levels, which only
// benchmarks ask for, and every level without ISA-L, through zlib. Both write raw deflate, a block
// ending in a sync flush.
class block_deflater::deflater {
 public:
  explicit deflater(int level) : level_(level) {
#if ROWLARK_HAVE_ISAL
    if (fast()) {
      level_buf_.resize(level == 1   ? ISAL_DEF_LVL1_DEFAULT
                        : level == 2 ? ISAL_DEF_LVL2_DEFAULT
                                     : ISAL_DEF_LVL3_DEFAULT);
      return;
    }
#endif
    check(deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
  }
  ~deflater() {
    if (!fast()) deflateEnd(&z_);
  }
  deflater(const deflater&) = delete;
  deflater& operator=(const deflater&) = delete;

  // Deflates `in` into `out`, as the continuation of `dict`; ends in a sync flush, or ends the
  // stream when `last`.
  void run(std::string_view in, std::string_view dict, bool last, std::string& out) {
#if ROWLARK_HAVE_ISAL
    if (fast()) return run_isal(in, dict, last, out);
#endif
    run_zlib(in, dict, last, out);
  }

 private:
  bool fast() const {
    return ROWLARK_HAVE_ISAL && level_ >= 1 && level_ <= 3;
  }

#if ROWLARK_HAVE_ISAL
  void run_isal(std::string_view in, std::string_view dict, bool last, std::string& out) {
    isal_deflate_init(&s_);
    s_.level = static_cast<std::uint32_t>(level_);
    s_.level_buf = level_buf_.data();
    s_.level_buf_size = static_cast<std::uint32_t>(level_buf_.size());
    s_.gzip_flag = IGZIP_DEFLATE;
    s_.flush = SYNC_FLUSH;
    s_.end_of_stream = last ? 1 : 0;
    if (!dict.empty() &&
        isal_deflate_set_dict(&s_, ubytes(dict.data()), as_u32(dict.size())) != COMP_OK)
      throw deflate_error("deflate failed (ISA-L refused the dictionary)");
    s_.next_in = ubytes(in.data());
    s_.avail_in = as_u32(in.size());
    // Deflate grows incompressible bytes by a few bytes per stored block at most.
    out.resize(in.size() + in.size() / 64 + 1024);
    std::size_t done = 0;
    for (;;) {
      s_.next_out = ubytes(out.data() + done);
      s_.avail_out = as_u32(out.size() - done);
      int rc = isal_deflate(&s_);
      done = out.size() - s_.avail_out;
      if (rc != COMP_OK)
        throw deflate_error("deflate failed (ISA-L error " + std::to_string(rc) + ")");
      // Room left over means everything is out, the flush included.
      bool finished =
          last ? s_.internal_state.state == ZSTATE_END : s_.avail_in == 0 && s_.avail_out != 0;
      if (finished) break;
      out.resize(out.size() * 2);
    }
    out.resize(done);
  }
#endif

  void run_zlib(std::string_view in, std::string_view dict, bool last, std::string& out) {
    if (used_) check(deflateReset(&z_));
    used_ = true;
    if (!dict.empty()) check(deflateSetDictionary(&z_, bytes(dict.data()), as_uint(dict.size())));
    z_.next_in = bytes(in.data());
    z_.avail_in = as_uint(in.size());
    // The bound covers a finished stream; a sync flush adds five bytes to it at most.
    out.resize(deflateBound(&z_, as_ulong(in.size())) + 16);
    std::size_t done = 0;
    for (;;) {
      z_.next_out = bytes(out.data() + done);
      z_.avail_out = as_uint(out.size() - done);
      int rc = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
      done = out.size() - z_.avail_out;
      if (rc == Z_STREAM_ERROR) check(rc);
      if (last ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) break;
      out.resize(out.size() * 2);
    }
    out.resize(done);
  }

  static void check(int rc) {
    if (rc == Z_OK) return;
    throw deflate_error(rc == Z_MEM_ERROR
                            ? "deflate ran out of memory"
                            : "deflate failed (zlib error " + std::to_string(rc) + ")");
  }
  static Bytef* bytes(const char* p) {
    return reinterpret_cast<Bytef*>(const_cast<char*>(p));
  }
  static std::uint8_t* ubytes(const char* p) {
    return reinterpret_cast<std::uint8_t*>(const_cast<char*>(p));
  }
  static uInt as_uint(std::size_t n) {
    return static_cast<uInt>(n);
  }
  static std::uint32_t as_u32(std::size_t n) {
    return static_cast<std::uint32_t>(n);
  }
  static uLong as_ulong(std::size_t n) {
    return static_cast<uLong>(n);
  }

  int level_;
#if ROWLARK_HAVE_ISAL
  std::vector<std::uint8_t> level_buf_;
  isal_zstream s_{};
#endif
  z_stream z_{};
  bool used_ = false;
};

struct block_deflater::block {
  std::string in, dict, out;
  std::uint32_t crc = 0;
  bool last = false;
  std::atomic<bool> done{false};  // set by the thread that deflated it, once out and crc are
  std::exception_ptr failure;

  void deflate(deflater& d) {
    try {
      d.run(in, dict, last, out);
      crc = crc_of(0, in);
    } catch (...) {
      failure = std::current_exception();
    }
  }
};

block_deflater::block_deflater(const settings& s) : settings_(s), threads_(s.threads) {
  // zlib counts a call's bytes in 32 bits.
  settings_.block_size = std::clamp<std::size_t>(settings_.block_size, 1, std::size_t{1} << 30);
  const unsigned threads = threads_ ? threads_->threads() : default_thread_budget();
  // A block for each thread and two waiting, so that a thread the machine holds up stalls the
  // others little; at most 32 MiB of input however many threads (bench/write_bench, BM_Deflate:
  // twice the threads in flight gained 10% or less, within the noise, for twice the memory).
  max_in_flight_ = std::min<std::size_t>(
      threads + 2, std::max<std::size_t>(2, (32 << 20) / settings_.block_size));
}

block_deflater::~block_deflater() {
  stop_.store(true, std::memory_order_relaxed);
  if (threads_) threads_->wait_until([this] { return queued_.load() == 0; });
}

void block_deflater::begin(sink out) {
  out_ = std::move(out);
  totals_ = {};
  pooled_ = false;
  filling_ = fresh_block();
}

block_deflater::block* block_deflater::fresh_block() {
  if (spare_.empty()) {
    blocks_.push_back(std::make_unique<block>());
    blocks_.back()->in.reserve(settings_.block_size);
    spare_.push_back(blocks_.back().get());
  }
  block* b = spare_.back();
  spare_.pop_back();
  b->in.clear();
  b->dict.clear();
  b->last = false;
  b->done.store(false, std::memory_order_relaxed);
  b->failure = nullptr;
  return b;
}

void block_deflater::feed(std::string_view bytes) {
  totals_.size += bytes.size();
  if (settings_.level == 0) {
    totals_.crc = crc_of(totals_.crc, bytes);
    totals_.compressed += bytes.size();
    if (!bytes.empty()) out_(bytes);
    return;
  }
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), settings_.block_size - filling_->in.size());
    filling_->in.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (filling_->in.size() < settings_.block_size) break;
    block* full = filling_;
    filling_ = fresh_block();
    std::size_t keep = std::min(window, full->in.size());
    filling_->dict.assign(full->in, full->in.size() - keep, keep);
    submit(full);
  }
}

block_deflater::totals block_deflater::end() {
  block* b = filling_;
  filling_ = nullptr;
  b->last = true;
  if (settings_.level == 0) {
    spare_.push_back(b);
  } else if (!pooled_) {
    if (!own_) own_ = std::make_unique<deflater>(settings_.level);
    b->deflate(*own_);
    b->done.store(true, std::memory_order_relaxed);
    in_flight_.push_back(b);
  } else {
    submit(b);
  }
  while (!in_flight_.empty()) write_front();
  return totals_;
}

void block_deflater::submit(block* b) {
  while (in_flight_.size() >= max_in_flight_) write_front();
  if (!threads_) threads_ = &own_threads_.emplace(default_thread_budget());
  // Made before the block is in flight: a block in flight that is never posted would be waited
  // for forever.
  std::function<void()> task = [this, b] { work(*b); };
  in_flight_.push_back(b);
  pooled_ = true;
  threads_->post(queued_, std::move(task));
  // What is done goes out now, so that the blocks in flight are the ones being deflated.
  while (front_done()) write_front();
}

bool block_deflater::front_done() const {
  return !in_flight_.empty() && in_flight_.front()->done.load(std::memory_order_acquire);
}

void block_deflater::write_front() {
  block* b = in_flight_.front();
  if (!b->done.load(std::memory_order_acquire))
    threads_->wait_until([b] { return b->done.load(std::memory_order_acquire); });
  if (b->failure) std::rethrow_exception(b->failure);
  out_(b->out);
  totals_.crc = static_cast<std::uint32_t>(
      crc32_combine(totals_.crc, b->crc, static_cast<z_off_t>(b->in.size())));
  totals_.compressed += b->out.size();
  in_flight_.pop_front();
  spare_.push_back(b);
}

// Deflates a block on whichever thread takes it, with a compressor no other thread holds.
void block_deflater::work(block& b) {
  if (!stop_.load(std::memory_order_relaxed)) {
    std::unique_ptr<deflater> d;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        d = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    try {
      if (!d) d = std::make_unique<deflater>(settings_.level);
      b.deflate(*d);
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(d));
    } catch (...) {
      b.failure = std::current_exception();
    }
  }
  b.done.store(true, std::memory_order_release);
  queued_.fetch_sub(1, std::memory_order_release);
}

}  // namespace rowlark
