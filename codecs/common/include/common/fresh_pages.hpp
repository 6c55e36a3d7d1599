// Growing a picture-sized byte buffer. Memory the process has not touched
// before costs a page fault per 4 KiB page on its first write, and on virtual
// machines that is dear: about 10 ms for a fresh 1280x720 RGBA picture on the
// machines we measure on, against 0.3 ms to write it once faulted in. Asking
// the kernel to fault the new pages in with one call takes about 40% of that
// away; the contents are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zantho::codec {

// Resizes `v` to `size` bytes (new bytes are `fill`), faulting in the pages of
// a new allocation with one call where the system offers it.
inline void resize_prefaulted(std::vector<uint8_t>& v, size_t size, uint8_t fill = 0) {
#if defined(__linux__)
  // Only worth a system call for buffers of many pages.
  constexpr size_t kPage = 4096, kWorthIt = 64 * kPage;
  if (size > v.capacity() && size >= kWorthIt) {
    v.reserve(size);
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(v.data()) + v.size() + kPage - 1) & ~uintptr_t(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(v.data()) + size) & ~uintptr_t(kPage - 1);
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it and nothing changes
#endif
    // A hint: on failure the writes below fault the pages in as usual.
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
#endif
  v.resize(size, fill);
}

}  // namespace zantho::codec
