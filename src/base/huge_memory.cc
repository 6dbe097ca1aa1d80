#include "base/huge_memory.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <system_error>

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

HugeBlockSupply::HugeBlockSupply() {
  stock_.reserve(kStock);
  try {
    thread_ = std::thread(&HugeBlockSupply::loop, this);
  } catch (const std::system_error&) {
    // No thread to be had: every block is made by the taker.
  }
}

HugeBlockSupply::~HugeBlockSupply() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wanted_.notify_one();
  if (thread_.joinable()) thread_.join();
}

HugeBlock HugeBlockSupply::take() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stock_.empty()) {
      HugeBlock block = std::move(stock_.back());
      stock_.pop_back();
      lock.unlock();
      wanted_.notify_one();
      return block;
    }
  }
  return HugeBlock(static_cast<char*>(allocate_huge(kHugePageBytes)));
}

void HugeBlockSupply::loop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wanted_.wait(lock, [this] { return stop_ || stock_.size() < kStock; });
      if (stop_) return;
    }
    HugeBlock block;
    try {
      block.reset(static_cast<char*>(allocate_huge(kHugePageBytes)));
    } catch (const std::bad_alloc&) {
      // Memory is short: the takers make their own blocks, and the one
      // that cannot ends the run with its message.
      return;
    }
    // A write to every ordinary page backs the whole block, whether or
    // not the system gave it a huge page.
    for (std::size_t at = 0; at < kHugePageBytes; at += 4096) static_cast<volatile char*>(block.get())[at] = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    stock_.push_back(std::move(block));  // within the room reserved: never allocates
  }
}

void release_free_memory() noexcept {
#if defined(__GLIBC__)
  // The heap keeps freed blocks of every thread's arena for reuse; this
  // returns their pages.
  malloc_trim(0);
#endif
}

void free_large_blocks_at_once(std::size_t bytes) noexcept {
#if defined(__GLIBC__)
  // A fixed threshold also stops the heap from raising it as blocks are freed.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(bytes, std::size_t{1} << 30)));
#else
  (void)bytes;
#endif
}

void share_one_heap_arena() noexcept {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace qz
