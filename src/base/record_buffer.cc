/*
 * Growth at least doubles the capacity, so repeated appends stay cheap, and a move copies only the
 * size_ bytes in use.
 */
#include "base/record_buffer.h"

namespace qz {

void RecordBuffer::grow(std::size_t n) {
  std::size_t want = capacity_ * 2 > size_ + n ? capacity_ * 2 : size_ + n;
  if (want < 4096) want = 4096;
  resize_to(want);
}

void RecordBuffer::resize_to(std::size_t n) {
  std::unique_ptr<char[]> moved = std::make_unique_for_overwrite<char[]>(n);
  if (size_ != 0) std::memcpy(moved.get(), data_.get(), size_);
  data_ = std::move(moved);
  capacity_ = n;
}

}  // namespace qz
