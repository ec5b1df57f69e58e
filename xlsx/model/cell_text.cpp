#include "xlsx/model/cell_text.h"

#include <atomic>
#include <limits>
#include <new>
#include <stdexcept>

namespace rowlark {

namespace {

void check_length(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a cell text longer than 4 GiB");
}

// The reference count of a shared text, in the header before its bytes; texts are copied and
// dropped on many threads at once.
std::atomic_ref<std::uint32_t> references(const char* data, std::size_t header) noexcept {
  auto* count = reinterpret_cast<std::uint32_t*>(const_cast<char*>(data) - header);
  return std::atomic_ref<std::uint32_t>(*count);
}

}  // namespace

void cell_text::assign(std::string_view s) {
  if (s.size() <= tag) {
    clear_inline();
    std::memcpy(bytes_, s.data(), s.size());
    bytes_[tag] = static_cast<char>(s.size());
    return;
  }
  check_length(s.size());
  char* p = new char[s.size()];
  std::memcpy(p, s.data(), s.size());
  point_at(p, s.size(), heap_mark);
}

cell_text cell_text::shared(std::string_view s) {
  cell_text t;
  if (s.size() <= tag) {
    t.assign(s);
    return t;
  }
  check_length(s.size());
  auto* block = static_cast<char*>(::operator new(shared_header + s.size()));
  new (block) std::uint32_t(1);
  std::memcpy(block + shared_header, s.data(), s.size());
  t.point_at(block + shared_header, s.size(), shared_mark);
  return t;
}

void cell_text::point_at(const char* data, std::size_t size, char mark) noexcept {
  const auto n = static_cast<std::uint32_t>(size);
  clear_inline();
  std::memcpy(bytes_, &data, sizeof data);
  std::memcpy(bytes_ + 8, &n, sizeof n);
  bytes_[tag] = mark;
}

void cell_text::add_reference() noexcept {
  references(heap_data(), shared_header).fetch_add(1, std::memory_order_relaxed);
}

void cell_text::release() noexcept {
  if (!on_heap()) return;
  if (!is_shared()) {
    delete[] heap_data();
  } else if (references(heap_data(), shared_header).fetch_sub(1, std::memory_order_acq_rel) == 1) {
    ::operator delete(const_cast<char*>(heap_data()) - shared_header);
  }
}

}  // namespace rowlark
