#include "xref/records.h"

#include <new>

namespace qz {

char* RecordArena::take_chunk() {
  if (chunks_left_ == 0) {
    HugeBlock block = supply_ != nullptr ? supply_->take() : HugeBlock(static_cast<char*>(allocate_huge(kHugePageBytes)));
    blocks_.push_back(std::move(block));
    held_.fetch_add(kHugePageBytes, std::memory_order_relaxed);
    chunks_left_ = kHugePageBytes / kChunkBytes;
  }
  return blocks_.back().get() + kHugePageBytes - kChunkBytes * chunks_left_--;
}

void RecordArena::new_chunk(std::size_t bytes) {
  if (chunk_count_ >= kMaxChunks) throw std::bad_alloc();
  if (chunk_count_ == 0) {
    chunks_[chunk_count_++] = take_chunk();
    used_ = 8;  // reference 0 is the null link
    room_ = kChunkBytes - 8;
    if (bytes <= room_) return;
  }
  if (bytes > kChunkBytes) throw std::bad_alloc();
  // Taken before it is counted: a failure leaves the arena as it was.
  char* chunk = take_chunk();
  chunks_[chunk_count_++] = chunk;
  used_ = 0;
  room_ = kChunkBytes;
}

}  // namespace qz
