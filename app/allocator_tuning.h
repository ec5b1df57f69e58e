// The allocator set for a program whose threads allocate much at once.
#pragma once

namespace rowlark {

// glibc grows a thread's arena a page at a time, each step a mprotect call that takes the
// process's memory map lock: threads making millions of cells then queue on that lock (53,000
// calls for one 100,000-row comparison). A top pad of 32 MiB makes them a hundred.
void tune_allocator();

}  // namespace rowlark
