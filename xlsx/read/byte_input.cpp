#include "xlsx/read/byte_input.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

// Offsets past 4 GiB, on every platform (MinGW's libstdc++ seeks with 64 bits too).
static_assert(sizeof(std::streamoff) >= 8);

byte_input::byte_input(const std::filesystem::path& path, const std::string& name) : name_(name) {
  // Unbuffered: the reads are large, or small and far apart.
  file_.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  file_.open(path, std::ios::binary);
  if (!file_.is_open()) {
    int err = errno;
    throw xlsx_error(name_ + ": cannot open the file" +
                     (err ? " (" + std::string(std::strerror(err)) + ")" : std::string()));
  }
  std::error_code ec;
  size_ = std::filesystem::file_size(path, ec);
  if (ec) throw xlsx_error(name_ + ": cannot tell the file's size (" + ec.message() + ")");
}

byte_input::byte_input(std::string_view bytes, const std::string& name)
    : name_(name), memory_(bytes), size_(bytes.size()) {}

std::string_view byte_input::read(std::uint64_t at, std::size_t n, char* buf) {
  if (at > size_ || n > size_ - at)
    throw xlsx_error(name_ + ": a read past the end of the file (at byte " + std::to_string(at) +
                     ")");
  if (in_memory()) return memory_.substr(static_cast<std::size_t>(at), n);
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(at));
  file_.read(buf, static_cast<std::streamsize>(n));
  if (!file_ || static_cast<std::size_t>(file_.gcount()) != n)
    throw xlsx_error(name_ + ": cannot read " + std::to_string(n) + " bytes at byte " +
                     std::to_string(at) + " of the file (did it change while being read?)");
  return {buf, n};
}

}  // namespace rowlark
