// Memory for large tables that are read at random: blocks aligned to the
// 2 MiB huge page, which the system is asked to back with huge pages, so
// that one TLB entry covers 512 times as much of the table. And the heap's
// free memory given back to the system after a phase that held much.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace qz {

/// Size and alignment of a huge page.
inline constexpr std::size_t kHugePageBytes = std::size_t{1} << 21;

/// Uninitialised memory of bytes (rounded up to kHugePageBytes), aligned to
/// kHugePageBytes and marked for huge pages where the system has them.
/// Throws std::bad_alloc.
void* allocate_huge(std::size_t bytes);
/// Frees memory that allocate_huge gave.
void free_huge(void* p) noexcept;

/// Gives the heap's free memory back to the system, where the heap keeps
/// it otherwise (after a phase that held much memory briefly).
void release_free_memory() noexcept;

/// Has the heap give a freed block of bytes or more straight back to the
/// system, from now on. By default it learns to keep ever larger blocks for
/// reuse, and a phase in which many threads make and free large blocks
/// then leaves each thread's arena holding what it freed.
void free_large_blocks_at_once(std::size_t bytes) noexcept;

/// Has every thread take its memory from one heap arena, from now on. For
/// a long-lived server whose helper threads make an answer's buffers and
/// free them: with an arena a thread, each keeps what its thread freed,
/// and the resident memory grows by a part of an answer a thread.
void share_one_heap_arena() noexcept;

/// Deleter of memory from allocate_huge.
struct HugeFree {
  /// Frees p.
  void operator()(char* p) const noexcept { free_huge(p); }
};
/// One block from allocate_huge, owned.
using HugeBlock = std::unique_ptr<char[], HugeFree>;

/// Huge-page blocks made ahead on a thread of their own, every page
/// touched, for one thread that fills a table: memory a process has never
/// used costs the system its most to give (on a virtual machine the host
/// backs each page at the first touch), and a table that grows by a block
/// at a time would wait for that on its own thread, which is the one the
/// run waits for. A supply whose thread cannot be started, or cannot get
/// memory, hands out nothing, and take() makes the block on the caller,
/// who meets the failure there.
class HugeBlockSupply {
 public:
  static constexpr std::size_t kStock = 2;  ///< touched blocks kept ready

  /// Starts the thread, which makes the stock at once.
  HugeBlockSupply();
  /// Stops and joins the thread; the blocks not taken are freed.
  ~HugeBlockSupply();
  HugeBlockSupply(const HugeBlockSupply&) = delete;
  HugeBlockSupply& operator=(const HugeBlockSupply&) = delete;

  /// A block of kHugePageBytes, aligned to it: one from the stock when one
  /// is ready, else allocated now. Throws std::bad_alloc.
  HugeBlock take();

 private:
  /// The thread: keeps the stock full until stopped.
  void loop();

  std::mutex mutex_;                 ///< guards the fields below
  std::condition_variable wanted_;   ///< the stock is short, or stop
  std::vector<HugeBlock> stock_;     ///< blocks ready, room for kStock
  bool stop_ = false;                ///< the thread is to end
  std::thread thread_;               ///< started last, joined first
};

/// A container allocator that takes blocks of a huge page or more from
/// allocate_huge and smaller ones from the ordinary heap.
template <typename T>
struct HugePageAllocator {
  using value_type = T;  ///< what is allocated

  HugePageAllocator() = default;
  /// Converts from the allocator of another type.
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  /// Room for n objects.
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    if (n * sizeof(T) >= kHugePageBytes) return static_cast<T*>(allocate_huge(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  /// Frees the room of n objects at p.
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= kHugePageBytes) {
      free_huge(p);
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }
  /// All such allocators are interchangeable.
  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace qz
