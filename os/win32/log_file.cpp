#include "os/log_file.h"

#include <algorithm>

#include "os/win32/win32.h"

namespace rowlark::os {

using namespace win32;

namespace {

// The lock is a byte far beyond any log's end: a lock on Windows also keeps other handles from
// reading and writing the bytes it covers, and the records must stay readable meanwhile.
OVERLAPPED lock_byte() {
  OVERLAPPED at{};
  at.OffsetHigh = 0x40000000;
  return at;
}

}  // namespace

log_file::~log_file() {
  if (handle_ != invalid) CloseHandle(as_handle(handle_));
}

void log_file::open(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  // Appending only, never writing over; shared for deletion so that another process can rename
  // the log while it is open here.
  const std::wstring name = api_path(path);
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | FILE_APPEND_DATA, share_all, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = CreateFileW(name.c_str(), FILE_APPEND_DATA, share_all, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return;
  }
  if (handle_ != invalid) CloseHandle(as_handle(handle_));
  handle_ = as_integer(h);
}

std::uint64_t log_file::append(std::string_view record, std::error_code& ec) {
  ec.clear();
  // Windows has no atomic append that every file system honours: the lock makes the record and
  // the size after it one step. A log that cannot be locked is written all the same.
  const bool locked = lock();
  OVERLAPPED at_end{};
  at_end.Offset = at_end.OffsetHigh = 0xFFFFFFFF;
  DWORD put = 0;
  LARGE_INTEGER size{};
  if (!WriteFile(as_handle(handle_), record.data(), static_cast<DWORD>(record.size()), &put,
                 &at_end))
    ec = last_error();
  else if (put != record.size())
    ec = error_of(ERROR_DISK_FULL);
  else if (!GetFileSizeEx(as_handle(handle_), &size))
    ec = last_error();
  if (locked) unlock();
  return ec ? 0 : static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t log_file::read_at(std::uint64_t at, char* buf, std::size_t n, std::error_code& ec) {
  ec.clear();
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD got = 0;
  if (!ReadFile(as_handle(handle_), buf, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)),
                &got, &where)) {
    if (GetLastError() != ERROR_HANDLE_EOF) ec = last_error();
    return 0;
  }
  return got;
}

std::optional<file_identity> log_file::identity() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(as_handle(handle_), &info)) return std::nullopt;
  return file_identity{info.dwVolumeSerialNumber,
                       (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<std::uint64_t> log_file::size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(as_handle(handle_), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool log_file::lock() {
  OVERLAPPED at = lock_byte();
  return LockFileEx(as_handle(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

void log_file::unlock() {
  OVERLAPPED at = lock_byte();
  UnlockFileEx(as_handle(handle_), 0, 1, 0, &at);
}

}  // namespace rowlark::os
