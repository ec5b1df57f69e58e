// The text of a cell in 16 bytes: up to 15 bytes inside, longer texts on the heap. A sheet of a
// million rows holds tens of millions of them, so every byte of the holder counts (std::string
// takes 32). A longer text made by shared() is held once however many cells hold it (a workbook's
// shared texts): its copies count references to it instead of copying its bytes.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace rowlark {

class cell_text {
 public:
  cell_text() noexcept { clear_inline(); }
  cell_text(std::string_view s) { assign(s); }  // NOLINT(google-explicit-constructor)
  cell_text(const std::string& s) : cell_text(std::string_view(s)) {}  // NOLINT
  cell_text(const char* s) : cell_text(std::string_view(s)) {}         // NOLINT
  cell_text(const cell_text& o) {
    if (o.is_shared()) {
      std::memcpy(bytes_, o.bytes_, sizeof bytes_);
      add_reference();
    } else {
      assign(o.view());
    }
  }
  // A text whose copies share its bytes; one of up to 15 bytes is held inside all the same.
  static cell_text shared(std::string_view s);
  cell_text(cell_text&& o) noexcept {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    o.clear_inline();
  }
  cell_text& operator=(const cell_text& o) {
    if (this != &o) {
      cell_text copy(o);
      swap(copy);
    }
    return *this;
  }
  cell_text& operator=(cell_text&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(bytes_, o.bytes_, sizeof bytes_);
      o.clear_inline();
    }
    return *this;
  }
  ~cell_text() { release(); }

  std::string_view view() const noexcept {
    if (on_heap()) return {heap_data(), heap_size()};
    return {bytes_, static_cast<std::size_t>(bytes_[tag])};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return on_heap() ? heap_data() : bytes_; }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }

  void swap(cell_text& o) noexcept {
    char tmp[sizeof bytes_];
    std::memcpy(tmp, bytes_, sizeof bytes_);
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    std::memcpy(o.bytes_, tmp, sizeof bytes_);
  }

  friend bool operator==(const cell_text& a, const cell_text& b) noexcept {
    return a.view() == b.view();
  }
  friend std::strong_ordering operator<=>(const cell_text& a, const cell_text& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  // Inside: the bytes, then their count in the last byte. On the heap: the pointer, the 32-bit
  // count, and `heap_mark` or `shared_mark` in the last byte. A shared text's bytes follow its
  // 32-bit reference count, 8 bytes before them.
  static constexpr std::size_t tag = 15;
  static constexpr char heap_mark = static_cast<char>(0x7F);
  static constexpr char shared_mark = static_cast<char>(0x7E);
  static constexpr std::size_t shared_header = 8;

  // Either mark: both lie above the largest count held inside.
  bool on_heap() const noexcept { return static_cast<unsigned char>(bytes_[tag]) > tag; }
  bool is_shared() const noexcept { return bytes_[tag] == shared_mark; }
  const char* heap_data() const noexcept {
    const char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::size_t heap_size() const noexcept {
    std::uint32_t n;
    std::memcpy(&n, bytes_ + 8, sizeof n);
    return n;
  }
  void clear_inline() noexcept { std::memset(bytes_, 0, sizeof bytes_); }
  void assign(std::string_view s);
  void point_at(const char* data, std::size_t size, char mark) noexcept;
  void add_reference() noexcept;
  void release() noexcept;

  alignas(8) char bytes_[16];
};

}  // namespace rowlark
