#include "xlsx/write/replacing_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "os/files.h"
#include "os/process.h"
#include "os/stop.h"
#include "xlsx/model/xlsx_error.h"

namespace rowlark {

namespace {

// A path in a fixed buffer: vacant, being filled or emptied (hidden from visitors), named for a
// file being created (visitors wait until it is there or not), or listed.
struct temporary_slot {
  enum : int { vacant, busy, creating, listed };
  std::atomic<int> state{vacant};
  os::path_char path[os::path_buffer_size];
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

temporary_slot slots[replacing_temporary_slots];
// Set once by end_replacing_temporaries(). A creator stores `creating` and then reads this; the
// ender sets it and then reads the slots; all sequentially consistent, so either the creator
// sees it and creates nothing, or the ender sees the slot and waits to remove the file.
std::atomic<bool> temporaries_ended{false};

// Claims a slot for a file about to be created; -1 when none is free.
int claim_temporary(const std::filesystem::path::string_type& path) {
  if (path.size() >= os::path_buffer_size) return -1;
  for (std::size_t i = 0; i < replacing_temporary_slots; ++i) {
    int expected = temporary_slot::vacant;
    if (!slots[i].state.compare_exchange_strong(expected, temporary_slot::busy)) continue;
    std::memcpy(slots[i].path, path.c_str(), (path.size() + 1) * sizeof(os::path_char));
    slots[i].state.store(temporary_slot::creating);
    return static_cast<int>(i);
  }
  return -1;
}

void settle_temporary(int slot, bool created) {
  if (slot < 0) return;
  if (!created) slots[slot].path[0] = 0;
  slots[slot].state.store(created ? temporary_slot::listed : temporary_slot::vacant,
                          std::memory_order_release);
}

// Creates the file with its slot claimed first and listed once it exists, with the stops held
// back on this thread in between: a handler on another thread waits for the slot to settle, so
// it removes a file created an instant before the stop, and never a file of the same name that
// was there already.
std::error_code create_listed(const std::filesystem::path& path, os::output_file& file, int& slot) {
  os::stops_held held;
  slot = claim_temporary(path.native());
  std::error_code ec = std::make_error_code(std::errc::operation_canceled);
  if (!temporaries_ended.load()) file.create_new(path, ec);
  settle_temporary(slot, !ec);
  if (ec) slot = -1;
  return ec;
}

void unlist_temporary(int slot) {
  if (slot < 0) return;
  slots[slot].state.store(temporary_slot::busy);
  slots[slot].path[0] = 0;
  slots[slot].state.store(temporary_slot::vacant, std::memory_order_release);
}

// Six letters or digits that differ between processes and between calls; the exclusive create,
// not the randomness, is what keeps an existing file safe.
std::string random_suffix() {
  static std::atomic<std::uint64_t> calls{0};
  std::uint64_t x =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (os::process_id() << 32) ^ (calls++ * 0x9E3779B97F4A7C15u);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(6, ' ');
  for (char& c : s) {
    c = alphabet[x % 62];
    x /= 62;
  }
  return s;
}

[[noreturn]] void refuse(const std::filesystem::path& target, const std::string& why) {
  throw xlsx_error("cannot replace " + target.string() + ": " + why);
}

bool is_suffix_char(os::path_char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A run killed while it saved (SIGKILL, a crash, a power cut) leaves its temporary file, which
// no signal handler could remove. The next save to the same target removes those: names of our
// own pattern for this target, untouched for a few minutes, and held open by no process (a save
// of another run still under way keeps its file locked). Whatever cannot be looked at or removed
// stays as it was: it is no reason to fail this save.
void remove_abandoned_temporaries(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const fs::path::string_type prefix = (fs::path(target.filename()) += ".tmp").native();
  const auto old_enough = fs::file_time_type::clock::now() - abandoned_after;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path::string_type name = it->path().filename().native();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     is_suffix_char))
      continue;
    std::error_code time_ec;
    fs::file_time_type written = fs::last_write_time(it->path(), time_ec);
    if (!time_ec && written < old_enough) os::remove_if_abandoned(it->path());
  }
}

}  // namespace

std::filesystem::path replaced_file(const std::filesystem::path& target) {
  // As many links as Linux follows in one path before it gives up with ELOOP.
  constexpr int max_links = 40;
  std::filesystem::path at = target;
  for (int links = 0; links <= max_links; ++links) {
    std::error_code ec;
    os::entry e = os::look_at(at, false, ec);
    if (ec) refuse(target, ec.message());
    if (e.kind == os::entry_kind::missing || e.kind == os::entry_kind::regular) return at;
    if (e.kind != os::entry_kind::link) {
      std::string kind = os::kind_text(e.kind);
      refuse(target, at == target ? "it is " + kind + ", not a regular file"
                                  : "its link leads to " + at.string() + ", " + kind +
                                        ", not a regular file");
    }
    at = e.link_target.is_absolute() ? e.link_target : at.parent_path() / e.link_target;
  }
  refuse(target, std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
}

void visit_replacing_temporaries(void (*visit)(const os::path_char* path)) noexcept {
  for (temporary_slot& s : slots) {
    // A file being created is there or not within microseconds; a second is beyond doubt.
    for (int waited = 0; s.state.load() == temporary_slot::creating && waited < 1000; ++waited)
      os::sleep_a_millisecond();
    if (s.state.load() == temporary_slot::listed) visit(s.path);
  }
}

void end_replacing_temporaries() noexcept {
  temporaries_ended.store(true);
  visit_replacing_temporaries(os::remove_file_now);
}

replacing_file::replacing_file(const std::filesystem::path& target, save_naming naming)
    : shown_(target),
      target_(naming == save_naming::replace ? replaced_file(target) : target),
      naming_(naming),
      file_(std::make_unique<os::output_file>()) {
  remove_abandoned_temporaries(target_);
  for (int attempt = 0; !file_->is_open(); ++attempt) {
    temp_ = target_;
    temp_ += ".tmp" + random_suffix();
    std::error_code ec = create_listed(temp_, *file_, slot_);
    if (ec && (ec != std::errc::file_exists || attempt == 100)) {
      temp_.clear();
      fail("create a temporary file beside", ec);
    }
  }
}

replacing_file::~replacing_file() {
  discard();
}

void replacing_file::discard() noexcept {
  std::error_code ignored;
  if (file_) file_->close(ignored);
  if (!temp_.empty()) os::remove_file_now(temp_.c_str());
  temp_.clear();
  unlist_temporary(slot_);
  slot_ = -1;
}

void replacing_file::fail(const char* doing, const std::error_code& ec) const {
  throw xlsx_error(std::string("cannot ") + doing + " " + shown_.string() + ": " + ec.message());
}

void replacing_file::write(std::string_view bytes) {
  write_at(size_, bytes);
  size_ += bytes.size();
}

void replacing_file::write_at(std::uint64_t offset, std::string_view bytes) {
  std::error_code ec;
  file_->write_at(offset, bytes, ec);
  if (ec) fail("write", ec);
}

std::filesystem::path replacing_file::commit() {
  std::error_code ec;
  file_->close(ec);
  if (ec) fail("write", ec);
  if (naming_ == save_naming::replace) {
    os::replace_file(temp_, target_, ec);
    if (ec) fail("replace", ec);
  } else {
    target_ = rename_to_first_free();
  }
  temp_.clear();
  unlist_temporary(slot_);
  slot_ = -1;
  return target_;
}

// The rename itself tells whether a name is free, so two saves that finish at once never take
// the same one, and no name is held before the file is whole.
std::filesystem::path replacing_file::rename_to_first_free() const {
  const std::filesystem::path::string_type stem = shown_.stem().native();
  const std::filesystem::path::string_type extension = shown_.extension().native();
  std::error_code ec;
  for (int n = 0; n <= max_numbered; ++n) {
    std::filesystem::path name = shown_;
    if (n > 0) {
      std::filesystem::path::string_type numbered = stem;
      numbered += std::filesystem::path("-" + std::to_string(n)).native();
      numbered += extension;
      name.replace_filename(numbered);
    }
    os::rename_new(temp_, name, ec);
    if (!ec) return name;
    if (ec != std::errc::file_exists) break;
  }
  fail("save", ec);
}

}  // namespace rowlark
