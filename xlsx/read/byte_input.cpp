/*
 * Serves bounds-checked reads from an opened file or from a view of bytes in memory. The
 * constructor fixes the size once, and read() tests each request against it before choosing the
 * source. Errors found here leave through fail(), which puts the input's name first.
 */
#include "xlsx/read/byte_input.h"

#include <system_error>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

byte_input::byte_input(const std::filesystem::path& path, const std::string& name) : name_(name) {
  // What is no file is told as what it is, and never opened: a FIFO would wait for a writer.
  std::error_code ec;
  os::entry e = os::look_at(path, true, ec);
  if (!ec && e.kind == os::entry_kind::missing) fail("no such file");
  if (!ec && e.kind == os::entry_kind::folder) fail("a folder, not a file");
  if (!ec && e.kind != os::entry_kind::regular)
    fail("it is " + os::kind_text(e.kind) + ", not a regular file");
  file_.open(path, ec);
  if (ec) fail("cannot open the file (" + ec.message() + ")");
  size_ = file_.size();
}

// Leaves file_ unopened, which is how in_memory() tells the two sources apart.
byte_input::byte_input(std::string_view bytes, const std::string& name)
    : name_(name), memory_(bytes), size_(bytes.size()) {}

void byte_input::fail(const std::string& what) const {
  throw xlsx_error(name_ + ": " + what);
}

std::string_view byte_input::read(std::uint64_t at, std::size_t n, char* buf) {
  // Testing `at` first keeps the subtraction from wrapping, and at + n is never formed, so it
  // cannot overflow.
  if (at > size_ || n > size_ - at)
    fail("a read past the end of the file (at byte " + std::to_string(at) + ")");
  if (in_memory()) return memory_.substr(static_cast<std::size_t>(at), n);
  std::error_code ec;
  if (file_.read_at(at, buf, n, ec) != n || ec)
    fail("cannot read " + std::to_string(n) + " bytes at byte " + std::to_string(at) +
         " of the file (did it change while being read?)");
  return {buf, n};
}

}  // namespace rowlark
