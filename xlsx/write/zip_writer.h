// The packager of the .xlsx writer: a zip archive whose entries are either finished strings or
// produced piece by piece while the archive is written, so that no part has to exist whole in
// memory. Large parts are deflated on a pool of threads (block_deflater.h).
#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "xlsx/write/block_deflater.h"
#include "xlsx/write/replacing_file.h"
#include "xlsx/write/zip_records.h"

namespace rowlark {

class replacing_file;

// A part made in pieces, run once: restart() before the first piece, then next() until it
// returns false.
class part_source {
 public:
  virtual ~part_source() = default;
  // Starts again from the first piece.
  virtual void restart() = 0;
  // Appends the next piece to `out`; returns false once the part is complete (the call that
  // returns false may still have appended a last piece).
  virtual bool next(std::string& out) = 0;
};

class zip_writer {
 public:
  struct options {
    block_deflater::settings deflate;  // level, threads, block size
    std::optional<std::time_t> mtime;  // of every entry; when the writer was made if unset
    zip_records::limits limits;
    save_naming naming = save_naming::replace;  // first_free: never over a file that is there
  };

  // Nothing touches the file system until finish(), which writes into a temporary file beside
  // `file` and renames it over `file` only once the archive is complete. While it exists, the
  // temporary file is listed for signal handlers by visit_replacing_temporaries().
  zip_writer(const std::filesystem::path& file, int deflate_level);
  zip_writer(const std::filesystem::path& file, const options& opt);
  zip_writer(const zip_writer&) = delete;
  zip_writer& operator=(const zip_writer&) = delete;

  // Both throw xlsx_error for a name that is empty, already added or too long for the format.
  void add(const std::string& name, std::string content);
  void add(const std::string& name, std::unique_ptr<part_source> source);
  // Writes the archive, once; throws xlsx_error naming the file and the reason, or rethrows what
  // a source threw. On failure the file is as it was before and the temporary file is gone.
  // Returns the name the archive took (another than `file` only with save_naming::first_free).
  std::filesystem::path finish();

 private:
  struct pending {
    std::string name, content;
    std::unique_ptr<part_source> source;  // or the content when null
  };
  void check_name(const std::string& name);
  zip_records::entry write_part(replacing_file& out, block_deflater& deflater, pending& p);

  std::filesystem::path file_;
  options opt_;
  zip_records::dos_stamp stamp_;
  std::vector<pending> pending_;
  std::unordered_set<std::string> names_;
  bool finished_ = false;
};

}  // namespace rowlark
