// A file written beside its target under a temporary name and renamed over the target only once
// it is whole, so that a reader of the target sees the old file or the new one, never a part.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace rowlark {

namespace os {
class output_file;
}

// The file a save to `target` replaces: `target` itself, or the file its symbolic links lead to
// (a save writes through a link, as a shell's redirection does, and the link stays a link).
// Throws xlsx_error naming `target` when what is there is not a regular file (a folder, a device,
// a FIFO, a socket) or its links go round in a loop; a file that is not there yet is fine. On
// Windows a junction is such a link, and a device name (NUL, CON, COM1.xlsx ...) a device.
std::filesystem::path replaced_file(const std::filesystem::path& target);

// How long a temporary file of a save to the same target must have been left untouched before
// a later save removes it as abandoned (and then only if no process holds it open).
inline constexpr std::chrono::minutes abandoned_after{5};

// What a save does with its name: replaces what is there, or takes it only while it is free,
// else the first free one of "-1", "-2" ... "-9999" before its extension ("r.xlsx", "r-1.xlsx").
enum class save_naming { replace, first_free };

class replacing_file {
 public:
  // Creates "<file>.tmpXXXXXX" beside the file that replaced_file(target) names (first_free:
  // beside `target` itself, since it replaces nothing), with the permissions a new file gets
  // there, after removing the abandoned temporaries of earlier saves to it (killed before they
  // could). Throws xlsx_error naming `target` and the reason.
  explicit replacing_file(const std::filesystem::path& target,
                          save_naming naming = save_naming::replace);
  // Removes the temporary file unless commit() succeeded.
  ~replacing_file();
  replacing_file(const replacing_file&) = delete;
  replacing_file& operator=(const replacing_file&) = delete;

  // Appends at the end; throws xlsx_error on a short or failed write.
  void write(std::string_view bytes);
  // Overwrites bytes already written, at `offset`.
  void write_at(std::uint64_t offset, std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Closes the file and renames it over the target, or to the first free name; returns the name
  // it took. On Windows, a target open in another program fails with a message that says so.
  std::filesystem::path commit();

 private:
  [[noreturn]] void fail(const char* doing, const std::error_code& ec) const;
  std::filesystem::path rename_to_first_free() const;
  static constexpr int max_numbered = 9999;
  void discard() noexcept;

  std::filesystem::path shown_;  // the target as given, for the messages
  std::filesystem::path target_, temp_;
  save_naming naming_;
  std::unique_ptr<os::output_file> file_;
  int slot_ = -1;  // in the list visit_replacing_temporaries() reads
  std::uint64_t size_ = 0;
};

// Calls `visit` with the path of every temporary file a replacing_file has open in this process
// right now, for a signal handler that removes them before the process dies:
//
//   visit_replacing_temporaries([](const std::filesystem::path::value_type* path) { ... });
//
// The paths sit in fixed buffers published through lock-free atomics, so this allocates nothing
// and takes no lock: it is async-signal-safe when `visit` is. A file in the making (on a thread
// that holds the stop signals back meanwhile, os/stop.h) is waited for, at most a second. At most
// replacing_temporary_slots files are listed at once, each of a path shorter than 4096
// characters; one beyond that is written as usual but not listed.
inline constexpr std::size_t replacing_temporary_slots = 32;
void visit_replacing_temporaries(
    void (*visit)(const std::filesystem::path::value_type* path)) noexcept;

// For a process about to end at once (_Exit, TerminateProcess) while another thread may be saving:
// removes every temporary file listed now, and has every replacing_file created from now on fail,
// so that no temporary file outlives the process. A target already renamed into place stays.
void end_replacing_temporaries() noexcept;

}  // namespace rowlark
