/*
 * Serves and collects bytes in memory, with an optional offset at which failure sets in.
 */
#include "base/string_io.h"

#include <algorithm>
#include <cstring>

namespace qz {

long StringSource::read_block(char* buf, std::size_t n) {
  std::size_t limit = data_.size();
  if (fail_after_ >= 0 && static_cast<std::size_t>(fail_after_) < limit) limit = static_cast<std::size_t>(fail_after_);
  // With 10 bytes and fail_after_ 4, a read delivers 4 bytes and the next gives -1; with
  // fail_after_ 10 the end gives 0.
  if (pos_ >= limit) return (fail_after_ >= 0 && pos_ < data_.size()) ? -1 : 0;
  std::size_t take = std::min(n, limit - pos_);
  std::memcpy(buf, data_.data() + pos_, take);
  pos_ += take;
  return static_cast<long>(take);
}

bool StringSink::write_block(const char* buf, std::size_t n) {
  // A block that would pass the limit is refused whole.
  if (fail_after_ >= 0 && out_->size() + n > static_cast<std::size_t>(fail_after_)) return false;
  out_->append(buf, n);
  return true;
}

}  // namespace qz
