// The packager of the .xlsx writer: a zip archive whose entries are either finished strings or
// produced piece by piece while the archive is written, so that no part has to exist whole in
// memory.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct zip;

namespace rowlark {

// A part made in pieces. The archive may run it twice: once to learn its size, once to store it.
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
  // Nothing touches the file system until finish(). libzip writes into a temporary file beside
  // `file` and renames it over `file` only once the archive is complete.
  zip_writer(const std::filesystem::path& file, int deflate_level);
  ~zip_writer();
  zip_writer(const zip_writer&) = delete;
  zip_writer& operator=(const zip_writer&) = delete;

  void add(const std::string& name, std::string content);
  void add(const std::string& name, std::unique_ptr<part_source> source);
  // Writes the archive; throws xlsx_error with libzip's reason, or rethrows what a source threw.
  // On failure the file is as it was before.
  void finish();

  struct entry;  // one streamed part, as the libzip callback sees it
  void note_failure(std::exception_ptr e) {
    if (!failure_) failure_ = e;
  }

 private:
  void add_source(const std::string& name, void* zip_source);

  std::filesystem::path file_;
  int level_;
  zip* archive_ = nullptr;
  std::time_t mtime_;
  std::deque<std::string> contents_;  // kept in place until the archive is written
  std::vector<std::unique_ptr<entry>> entries_;
  std::exception_ptr failure_;
};

}  // namespace rowlark
