// Files as the programs need them on every platform: what a path names, whether two paths name
// one file, a file read at any offset, a new file written at any offset, a rename over another
// file, and removal from a signal handler. Paths are std::filesystem paths; on Windows every
// call here takes one longer than the old 260-character limit, and a device name (NUL, CON,
// COM1, "\\.\" paths ...) is told as a device without being opened.
//
// Failures come as std::error_code: the platform's own (errno, or the Windows error), or
// file_error below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace rowlark::os {

// What the platform's calls take as a path, for buffers that a signal handler reads.
using path_char = std::filesystem::path::value_type;
// The longest path such a buffer holds, its terminating zero included.
inline constexpr std::size_t path_buffer_size = 4096;

enum class file_error {
  // Windows: another program holds the file open without letting it be replaced or read.
  in_use = 1,
  // What was opened turned out to be no regular file after all (it was swapped meanwhile).
  not_regular,
};
const std::error_category& file_error_category();
std::error_code make_error_code(file_error e);

enum class entry_kind {
  missing,
  regular,
  link,  // a symbolic link (Windows: a junction too)
  folder,
  device,  // Windows: any device; POSIX: one that is neither of the next two
  character_device,
  block_device,
  fifo,
  socket,
  other,
};

struct entry {
  entry_kind kind = entry_kind::missing;
  std::filesystem::path link_target;  // for a link: where it leads, as it is written in it
};

// What `path` names, its last link followed or not. A path whose folders are missing is
// `missing` too.
entry look_at(const std::filesystem::path& path, bool follow_link, std::error_code& ec);

// "a folder", "a FIFO", "a character device", "a device" ...: for "it is ..., not a regular file".
std::string kind_text(entry_kind kind);

// The file's identity, links followed: device and inode on POSIX, volume serial number and file
// index on Windows.
struct file_identity {
  std::uint64_t volume = 0, index = 0;
  bool operator==(const file_identity&) const = default;
};
std::optional<file_identity> identity_of(const std::filesystem::path& path);

// Whether both paths name one existing file by its identity: another spelling (on Windows also
// another letter case or the short 8.3 name), a symbolic link, a junction, a hard link all count.
// False when either does not exist or cannot be looked at; a device is never the same file.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// A regular file open for reading, at any offset; reads from several threads at once are fine.
class input_file {
 public:
  input_file() = default;
  ~input_file();
  input_file(input_file&& other) noexcept;
  input_file& operator=(input_file&& other) noexcept;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  // Opens for reading; what it finds must be a regular file (file_error::not_regular). Others
  // may write or delete the file meanwhile.
  void open(const std::filesystem::path& path, std::error_code& ec);
  bool is_open() const { return handle_ != invalid; }
  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `n` bytes at `at` into `buf`: the count read, fewer only at the end of the file.
  std::size_t read_at(std::uint64_t at, char* buf, std::size_t n, std::error_code& ec);

 private:
  static constexpr std::intptr_t invalid = -1;
  std::intptr_t handle_ = invalid;  // a file descriptor, or a Windows HANDLE
  std::uint64_t size_ = 0;
};

// A file this process creates, written at any offset. Others may delete it while it is open
// (a stop's cleanup removes it by its name).
class output_file {
 public:
  output_file() = default;
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Creates the file, which must not exist yet (std::errc::file_exists), with the permissions a
  // new file gets there (POSIX: 0666 under the umask; Windows: those of its folder). While it is
  // open, remove_if_abandoned() leaves it (a lock that the system drops when the process dies).
  void create_new(const std::filesystem::path& path, std::error_code& ec);
  bool is_open() const { return handle_ != invalid; }
  void write_at(std::uint64_t at, std::string_view bytes, std::error_code& ec);
  // Closes the file; a failure here can be a write that never reached the disk.
  void close(std::error_code& ec);

 private:
  static constexpr std::intptr_t invalid = -1;
  std::intptr_t handle_ = invalid;
};

// Renames `from` to `to`, replacing the file there in one step, so that a reader of `to` sees
// the old file or the new one. On Windows the rename waits until it is on the disk, and a `to`
// that another program holds open fails with file_error::in_use.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::error_code& ec);

// Renames `from` to `to` only while nothing is at `to`, in one step: std::errc::file_exists when
// something is, and both names stay as they were. Two processes that give their files one name at
// once never both succeed. On Windows the rename waits until it is on the disk.
void rename_new(const std::filesystem::path& from, const std::filesystem::path& to,
                std::error_code& ec);

// Removes the regular file `path` names unless an output_file holds it open, in this process or
// another: what a killed process left. False when it is in use, is no regular file, or cannot
// be removed.
bool remove_if_abandoned(const std::filesystem::path& path);

// Removes the file `path` names, if it can; async-signal-safe on POSIX.
void remove_file_now(const path_char* path) noexcept;

}  // namespace rowlark::os

template <>
struct std::is_error_code_enum<rowlark::os::file_error> : std::true_type {};
