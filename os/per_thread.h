// One object of type T for each thread that asks for it, made on its first use and destroyed as
// the thread ends: scratch space that a function reuses from call to call. Tag tells apart
// objects of one type that serve different purposes.
//
// On Windows this is no plain thread_local: MinGW-w64's runtime may free a thread's
// thread_local storage before it runs the destructors of the objects in it (GCC bug 80816), and
// every thread that ends then corrupts the heap. There the object lives on the heap instead,
// held in a fiber-local slot whose callback destroys it.
#pragma once

namespace rowlark::os {

namespace detail {

using slot_destructor = void (*)(void*);
// A new slot, empty on every thread; `destroy` gets what a thread left in it when it ends.
// Throws std::system_error when the process has no slot left.
unsigned long new_thread_slot(slot_destructor destroy);
void* thread_slot(unsigned long slot) noexcept;
void set_thread_slot(unsigned long slot, void* value);

}  // namespace detail

template <class T, class Tag>
T& per_thread() {
#ifdef _WIN32
  static const unsigned long slot =
      detail::new_thread_slot([](void* object) { delete static_cast<T*>(object); });
  void* object = detail::thread_slot(slot);
  if (!object) {
    object = new T();
    detail::set_thread_slot(slot, object);
  }
  return *static_cast<T*>(object);
#else
  thread_local T object;
  return object;
#endif
}

}  // namespace rowlark::os
