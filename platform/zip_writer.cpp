/*
 * Writes a zip archive through libzip, from strings held in memory and from parts that produce
 * their data on demand. Adding an entry mainly registers it: libzip pulls the data when finish()
 * closes the archive, so strings and sources stay in the writer until then. For streamed parts,
 * entry_callback turns libzip's commands into restart() and next() calls. An archive that was
 * never finished is discarded by the destructor.
 */
#include "platform/zip_writer.h"

#include <zip.h>

#include <cstring>
#include <optional>

#include "platform/xlsx_error.h"

namespace rowlark {

// One streamed part and the piece now being handed out; pos is how much of buf has been copied.
// libzip keeps the entry's address, so the entry must not move.
struct zip_writer::entry {
  zip_writer* owner = nullptr;
  std::unique_ptr<part_source> source;
  std::string buf;
  std::size_t pos = 0;
  bool done = false;
  std::optional<zip_uint64_t> size;
  std::time_t mtime = 0;
  zip_error_t error;

  // libzip needs the size before the data: without it, it marks the entry Zip64, which some
  // readers refuse. Running the part once more costs less than that risk.
  zip_uint64_t measure() {
    // Measured once and kept, as libzip may ask again. This leaves the source run to its end,
    // which is why opening restarts it.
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

  // Fills the request across piece boundaries and comes up short only when the source is
  // exhausted; 0 means the end. With 100 bytes wanted and 30 left in buf, it copies 30, fetches
  // the next piece and takes up to 70 from that.
  zip_int64_t read(char* data, zip_uint64_t len) {
    zip_uint64_t got = 0;
    while (got < len) {
      if (pos == buf.size()) {
        if (done) break;
        buf.clear();
        pos = 0;
        // The last piece can arrive together with false, so the loop goes round once more to hand
        // it out before done ends it.
        done = !source->next(buf);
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
        e->source->restart();
        e->buf.clear();
        e->pos = 0;
        e->done = false;
        return 0;
      case ZIP_SOURCE_READ:
        return e->read(static_cast<char*>(data), len);
      case ZIP_SOURCE_CLOSE:
        // Assigning a new string releases the memory, which clear() would usually keep.
        e->buf = std::string();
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
        // Nothing to free here: the writer owns the entry, and its destructor finalises the error.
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
  // There is no archive to ask for a message when opening fails, so the text comes from the code.
  if (!archive_) throw xlsx_error(zip_message(code));
}

zip_writer::~zip_writer() {
  // The archive goes first, as discarding it frees its sources, and that still calls back into the
  // entries.
  if (archive_) zip_discard(archive_);
  for (auto& e : entries_) zip_error_fini(&e->error);
}

void zip_writer::add_source(const std::string& name, void* source) {
  auto* src = static_cast<zip_source_t*>(source);
  if (!src) throw xlsx_error(zip_strerror(archive_));
  zip_int64_t idx = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  // libzip owns the source only once the entry is added; until then it has to be freed here.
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
  // The source reads the string in place when the archive is closed, so it points at the stored
  // one, not at the parameter.
  add_source(name, zip_source_buffer(archive_, c.data(), c.size(), 0));
}

void zip_writer::add(const std::string& name, std::unique_ptr<part_source> source) {
  auto e = std::make_unique<entry>();
  e->owner = this;
  e->mtime = mtime_;
  e->source = std::move(source);
  // Must come before the entry is stored, since the destructor finalises the error of each stored
  // entry.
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
  // Copied before the discard, because the message belongs to the archive.
  std::string msg = zip_strerror(archive_);
  zip_discard(archive_);  // libzip removes its temporary file; the old file stays as it was
  archive_ = nullptr;
  if (failure_) std::rethrow_exception(failure_);
  throw xlsx_error(msg);
}

}  // namespace rowlark
