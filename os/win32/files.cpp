#include "os/files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/win32/win32.h"

#include <winioctl.h>

namespace rowlark::os {

namespace fs = std::filesystem;
using namespace win32;

namespace {

// The byte whose lock marks a file an output_file holds open: far past any end a file reaches.
OVERLAPPED in_use_mark() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

bool missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

std::uint16_t u16_at(const std::vector<char>& b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// Where a symbolic link or a junction leads, from its reparse data: the name it shows, else the
// name the system substitutes without its "\??\" ("\??\UNC\" for a share).
fs::path link_target(HANDLE h, std::error_code& ec) {
  std::vector<char> buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(),
                       static_cast<DWORD>(buf.size()), &got, nullptr)) {
    ec = last_error();
    return {};
  }
  // The tag, two sizes, then the offsets and lengths (in bytes) of the substitute and the shown
  // name inside the path buffer, which a symbolic link's flags precede.
  std::uint32_t tag;
  std::memcpy(&tag, buf.data(), sizeof tag);
  const std::size_t names = tag == IO_REPARSE_TAG_SYMLINK ? 20 : 16;
  auto name = [&](std::size_t field) {
    std::size_t at = names + u16_at(buf, 8 + field), length = u16_at(buf, 10 + field);
    if (at + length > got) return std::wstring();
    std::wstring text(length / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), buf.data() + at, text.size() * sizeof(wchar_t));
    return text;
  };
  std::wstring shown = name(4);
  if (!shown.empty()) return shown;
  std::wstring target = name(0);
  if (target.starts_with(LR"(\??\UNC\)")) return LR"(\\)" + target.substr(8);
  if (target.starts_with(LR"(\??\)")) return target.substr(4);
  return target;
}

}  // namespace

entry look_at(const fs::path& path, bool follow_link, std::error_code& ec) {
  ec.clear();
  if (names_device(path)) return {entry_kind::device, {}};
  handle h = open_to_look(path, FILE_READ_ATTRIBUTES, follow_link);
  if (!h) {
    DWORD code = GetLastError();
    if (!missing(code)) ec = error_of(code);
    return {};
  }
  switch (GetFileType(h.get())) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
      return {entry_kind::device, {}};
    case FILE_TYPE_PIPE:
      return {entry_kind::fifo, {}};
    default:
      return {entry_kind::other, {}};
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info)) {
    ec = last_error();
    return {};
  }
  // Other reparse points (a OneDrive placeholder, a deduplicated file) are what they hold.
  const bool link =
      (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (info.ReparseTag == IO_REPARSE_TAG_SYMLINK || info.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
  if (link && !follow_link) return {entry_kind::link, link_target(h.get(), ec)};
  if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {entry_kind::folder, {}};
  return {entry_kind::regular, {}};
}

std::optional<file_identity> identity_of(const fs::path& path) {
  if (names_device(path)) return std::nullopt;
  handle h = open_to_look(path, FILE_READ_ATTRIBUTES, true);
  BY_HANDLE_FILE_INFORMATION info;
  if (!h || GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info))
    return std::nullopt;
  return file_identity{info.dwVolumeSerialNumber,
                       (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::optional<file_identity> x = identity_of(a), y = identity_of(b);
  return x && y && *x == *y;
}

input_file::~input_file() {
  if (is_open()) CloseHandle(as_handle(handle_));
}

input_file::input_file(input_file&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid)), size_(other.size_) {}

input_file& input_file::operator=(input_file&& other) noexcept {
  if (this != &other) {
    if (is_open()) CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, invalid);
    size_ = other.size_;
  }
  return *this;
}

void input_file::open(const fs::path& path, std::error_code& ec) {
  ec.clear();
  if (names_device(path)) {
    ec = make_error_code(file_error::not_regular);
    return;
  }
  handle h(CreateFileW(api_path(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    ec = last_error();
    return;
  }
  LARGE_INTEGER size;
  if (GetFileType(h.get()) != FILE_TYPE_DISK) {
    ec = make_error_code(file_error::not_regular);
    return;
  }
  if (!GetFileSizeEx(h.get(), &size)) {
    ec = last_error();
    return;
  }
  if (is_open()) CloseHandle(as_handle(handle_));
  handle_ = as_integer(h.release());
  size_ = static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t input_file::read_at(std::uint64_t at, char* buf, std::size_t n, std::error_code& ec) {
  ec.clear();
  std::size_t done = 0;
  while (done < n) {
    const std::uint64_t from = at + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(from);
    where.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30)), got = 0;
    if (!ReadFile(as_handle(handle_), buf + done, want, &got, &where)) {
      if (GetLastError() != ERROR_HANDLE_EOF) ec = last_error();
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

output_file::~output_file() {
  if (is_open()) CloseHandle(as_handle(handle_));
}

void output_file::create_new(const fs::path& path, std::error_code& ec) {
  ec.clear();
  // Shared for deletion: a stop's cleanup, on another thread, removes the file while it is open.
  HANDLE h = CreateFileW(api_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return;
  }
  // Nobody else has the new file yet, so the lock is had at once. It covers a byte no file
  // reaches, so that it stands in no write's way.
  OVERLAPPED at = in_use_mark();
  LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
  if (is_open()) CloseHandle(as_handle(handle_));
  handle_ = as_integer(h);
}

void output_file::write_at(std::uint64_t at, std::string_view bytes, std::error_code& ec) {
  ec.clear();
  while (!bytes.empty()) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30)), put = 0;
    if (!WriteFile(as_handle(handle_), bytes.data(), want, &put, &where)) {
      ec = last_error();
      return;
    }
    if (put == 0) {
      ec = error_of(ERROR_DISK_FULL);
      return;
    }
    bytes.remove_prefix(put);
    at += put;
  }
}

void output_file::close(std::error_code& ec) {
  ec.clear();
  if (!is_open()) return;
  if (!CloseHandle(as_handle(std::exchange(handle_, invalid)))) ec = last_error();
}

void replace_file(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  const std::wstring target = api_path(to);
  if (MoveFileExW(api_path(from).c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return;
  const DWORD code = GetLastError();
  ec = error_of(code);
  if (code != ERROR_ACCESS_DENIED) return;
  // Denied is also what a file open in another program (Excel, say) gives, when that program
  // did not share it for deletion; whether it did is what an open for deletion tells.
  handle probe(CreateFileW(target.c_str(), DELETE, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!probe && GetLastError() == ERROR_SHARING_VIOLATION) ec = make_error_code(file_error::in_use);
}

void rename_new(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is taken.
  if (MoveFileExW(api_path(from).c_str(), api_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) return;
  const DWORD code = GetLastError();
  ec = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
           ? std::make_error_code(std::errc::file_exists)
           : error_of(code);
}

bool remove_if_abandoned(const fs::path& path) {
  // Checked and removed through one handle: a file renamed over the name meanwhile stays.
  handle h(CreateFileW(api_path(path).c_str(), GENERIC_READ | DELETE, share_all, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h || !GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  OVERLAPPED at = in_use_mark();
  if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return false;
  FILE_DISPOSITION_INFO gone{TRUE};
  return SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone) != 0;
}

void remove_file_now(const path_char* path) noexcept {
  try {
    DeleteFileW(api_path(fs::path(path)).c_str());
  } catch (...) {
    // Out of memory for the path: the file stays.
  }
}

}  // namespace rowlark::os
