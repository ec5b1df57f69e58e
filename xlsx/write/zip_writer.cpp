#include "xlsx/write/zip_writer.h"

#include <zip.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

namespace {

// Produces a part's pieces on a thread of its own while libzip deflates the ones before: deflate
// and making the XML take about as long as each other, and the machine has cores to spare.
class piece_pipe {
 public:
  explicit piece_pipe(part_source& source) : source_(source), worker_([this] { produce(); }) {}
  ~piece_pipe() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  piece_pipe(const piece_pipe&) = delete;
  piece_pipe& operator=(const piece_pipe&) = delete;

  // The next piece into `out`; false once the part is complete. Rethrows what the source threw.
  bool pop(std::string& out) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
    if (ready_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
    out = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return true;
  }

 private:
  static constexpr std::size_t depth = 4;  // pieces made ahead of the deflater

  void produce() {
    try {
      source_.restart();
      for (bool more = true; more;) {
        std::string piece;
        more = source_.next(piece);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_.size() < depth || stop_; });
        if (stop_) break;
        if (!piece.empty()) ready_.push_back(std::move(piece));
        changed_.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  part_source& source_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> ready_;
  bool stop_ = false, finished_ = false;
  std::exception_ptr failure_;
  std::thread worker_;  // last: it starts once everything it uses exists
};

}  // namespace

struct zip_writer::entry {
  zip_writer* owner = nullptr;
  std::unique_ptr<part_source> source;
  std::unique_ptr<piece_pipe> pipe;  // while libzip reads the part
  std::string buf;
  std::size_t pos = 0;
  bool done = false;
  std::optional<zip_uint64_t> size;
  std::time_t mtime = 0;
  zip_error_t error;

  // libzip needs the size before the data: without it, it marks the entry Zip64, which some
  // readers refuse. Running the part once more costs less than that risk.
  zip_uint64_t measure() {
    if (!size) {
      source->restart();
      std::string piece;
      zip_uint64_t n = 0;
      bool more = true;
      while (more) {
        piece.clear();
        more = source->next(piece);
        n += piece.size();
      }
      size = n;
    }
    return *size;
  }

  void open() {
    pipe.reset();
    buf.clear();
    pos = 0;
    done = false;
    pipe = std::make_unique<piece_pipe>(*source);
  }

  void close() {
    pipe.reset();
    buf = std::string();
  }

  zip_int64_t read(char* data, zip_uint64_t len) {
    zip_uint64_t got = 0;
    while (got < len) {
      if (pos == buf.size()) {
        if (done || !pipe) break;
        buf.clear();
        pos = 0;
        done = !pipe->pop(buf);
        continue;
      }
      std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(len - got, buf.size() - pos));
      std::memcpy(data + got, buf.data() + pos, n);
      got += n;
      pos += n;
    }
    return static_cast<zip_int64_t>(got);
  }
};

namespace {

zip_int64_t entry_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* e = static_cast<zip_writer::entry*>(user);
  // Exceptions must not cross libzip's C frames: keep the first one for finish() to rethrow.
  try {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        e->open();
        return 0;
      case ZIP_SOURCE_READ:
        return e->read(static_cast<char*>(data), len);
      case ZIP_SOURCE_CLOSE:
        e->close();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &e->error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = e->measure();
        st->mtime = e->mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&e->error, data, len);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      default:
        zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  } catch (...) {
    e->owner->note_failure(std::current_exception());
    zip_error_set(&e->error, ZIP_ER_INTERNAL, 0);
    return -1;
  }
}

std::string zip_message(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string msg = zip_error_strerror(&err);
  zip_error_fini(&err);
  return msg;
}

}  // namespace

zip_writer::zip_writer(const std::filesystem::path& file, int deflate_level)
    : file_(file), level_(deflate_level), mtime_(std::time(nullptr)) {
  int code = 0;
  archive_ = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive_) throw xlsx_error(zip_message(code));
}

zip_writer::~zip_writer() {
  if (archive_) zip_discard(archive_);
  for (auto& e : entries_) zip_error_fini(&e->error);
}

void zip_writer::add_source(const std::string& name, void* source) {
  auto* src = static_cast<zip_source_t*>(source);
  if (!src) throw xlsx_error(zip_strerror(archive_));
  zip_int64_t idx = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    throw xlsx_error(zip_strerror(archive_));
  }
  auto i = static_cast<zip_uint64_t>(idx);
  int rc = level_ > 0 ? zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE,
                                                 static_cast<zip_uint32_t>(level_))
                      : zip_set_file_compression(archive_, i, ZIP_CM_STORE, 0);
  if (rc != 0) throw xlsx_error(zip_strerror(archive_));
  zip_file_set_mtime(archive_, i, mtime_, 0);
}

void zip_writer::add(const std::string& name, std::string content) {
  contents_.push_back(std::move(content));
  const std::string& c = contents_.back();
  add_source(name, zip_source_buffer(archive_, c.data(), c.size(), 0));
}

void zip_writer::add(const std::string& name, std::unique_ptr<part_source> source) {
  auto e = std::make_unique<entry>();
  e->owner = this;
  e->mtime = mtime_;
  e->source = std::move(source);
  zip_error_init(&e->error);
  entry* raw = e.get();
  entries_.push_back(std::move(e));
  add_source(name, zip_source_function(archive_, entry_callback, raw));
}

void zip_writer::finish() {
  if (zip_close(archive_) == 0) {
    archive_ = nullptr;
    return;
  }
  std::string msg = zip_strerror(archive_);
  zip_discard(archive_);  // libzip removes its temporary file; the old file stays as it was
  archive_ = nullptr;
  if (failure_) std::rethrow_exception(failure_);
  throw xlsx_error(msg);
}

}  // namespace rowlark
