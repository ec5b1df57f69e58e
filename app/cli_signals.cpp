#include "cli_signals.h"

#include <atomic>
#include <cstring>

#include "os/files.h"
#include "os/stop.h"
#include "xlsx/write/replacing_file.h"

namespace rowlark::cli {

namespace {

// Read by the handler, so a fixed buffer behind a lock-free flag: no allocation, no lock.
struct reservation_slot {
  std::atomic<bool> set{false};
  os::path_char path[os::path_buffer_size] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");

reservation_slot reservation;

void remove_partial_files() noexcept {
  // No save that starts from here on leaves a file behind either.
  end_replacing_temporaries();
  if (reservation.set.load(std::memory_order_acquire)) os::remove_if_empty_now(reservation.path);
}

}  // namespace

void remove_partial_files_on_signals() {
  os::on_stop(remove_partial_files);
}

void watch_reservation(const std::filesystem::path& reserved) {
  const std::filesystem::path::string_type& text = reserved.native();
  if (text.size() >= os::path_buffer_size) return;
  reservation.set.store(false, std::memory_order_release);
  std::memcpy(reservation.path, text.c_str(), (text.size() + 1) * sizeof(os::path_char));
  reservation.set.store(true, std::memory_order_release);
}

void forget_reservation() {
  reservation.set.store(false, std::memory_order_release);
}

}  // namespace rowlark::cli
