/*
 * Moves the records into a larger block, which leaves earlier data() and reserve() pointers
 * dangling.
 */
#include "base/record_buffer.h"

namespace qz {

void RecordBuffer::grow(std::size_t n) {
  std::size_t want = capacity_ * 2 > size_ + n ? capacity_ * 2 : size_ + n;
  // A first reserve(10) asks for 46 bytes and gets 4096.
  if (want < 4096) want = 4096;
  std::unique_ptr<char[]> bigger = std::make_unique_for_overwrite<char[]>(want);
  if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = want;
}

}  // namespace qz
