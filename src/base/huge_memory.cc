#include "base/huge_memory.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>

namespace qz {

void* allocate_huge(std::size_t bytes) {
  std::size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (rounded < bytes || rounded == 0) throw std::bad_alloc();
  void* p = std::aligned_alloc(kHugePageBytes, rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only a request: where huge pages are off or none can be had, the memory
  // is backed by ordinary pages and works the same.
  madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void free_huge(void* p) noexcept { std::free(p); }

void release_free_memory() noexcept {
#if defined(__GLIBC__)
  // The heap keeps freed blocks of every thread's arena for reuse; this
  // returns their pages.
  malloc_trim(0);
#endif
}

}  // namespace qz
