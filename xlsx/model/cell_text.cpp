#include "xlsx/model/cell_text.h"

#include <limits>
#include <stdexcept>

namespace rowlark {

void cell_text::assign(std::string_view s) {
  if (s.size() <= tag) {
    clear_inline();
    std::memcpy(bytes_, s.data(), s.size());
    bytes_[tag] = static_cast<char>(s.size());
    return;
  }
  if (s.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a cell text longer than 4 GiB");
  char* p = new char[s.size()];
  std::memcpy(p, s.data(), s.size());
  const auto n = static_cast<std::uint32_t>(s.size());
  clear_inline();
  std::memcpy(bytes_, &p, sizeof p);
  std::memcpy(bytes_ + 8, &n, sizeof n);
  bytes_[tag] = heap_mark;
}

void cell_text::release() noexcept {
  if (on_heap()) delete[] heap_data();
}

}  // namespace rowlark
