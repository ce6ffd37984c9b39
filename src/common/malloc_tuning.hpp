#pragma once
// glibc's allocator hands freed memory at the top of the heap back to the kernel past 128 KiB
// and serves big blocks (a list reply of tens of MB) from fresh mmaps. A large prompt list then
// pays first-touch page faults for every one of its ~45 MB on each call, and the return of it
// afterwards, about a quarter of the call's time. Keeping up to 256 MiB of freed memory and
// serving blocks up to 32 MiB (glibc's highest mmap threshold) from the heap lets the next call
// reuse the pages. The cost: memory once used by a big list stays with the process.
#include <malloc.h>

namespace quillark {

// Call once at process start, before other threads allocate.
inline void keep_freed_memory_for_reuse() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

}  // namespace quillark
