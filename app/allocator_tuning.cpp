/*
 * Raises the allocator's top pad where the platform's malloc header offers that setting; elsewhere
 * it does nothing.
 */
#include "allocator_tuning.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace rowlark {

void tune_allocator() {
#if defined(M_TOP_PAD)
  mallopt(M_TOP_PAD, 32 << 20);
#endif
}

}  // namespace rowlark
