#include "os/per_thread.h"

#include <system_error>

#include "os/win32/win32.h"

namespace rowlark::os::detail {

unsigned long new_thread_slot(slot_destructor destroy) {
  // PFLS_CALLBACK_FUNCTION is `void WINAPI (void*)`, which on x64 is the one calling convention.
  DWORD slot = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(destroy));
  if (slot == FLS_OUT_OF_INDEXES) throw std::system_error(win32::last_error(), "FlsAlloc");
  return slot;
}

void* thread_slot(unsigned long slot) noexcept {
  return FlsGetValue(slot);
}

void set_thread_slot(unsigned long slot, void* value) {
  if (!FlsSetValue(slot, value)) {
    const std::error_code ec = win32::last_error();
    throw std::system_error(ec, "FlsSetValue");
  }
}

}  // namespace rowlark::os::detail
