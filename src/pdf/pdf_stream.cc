/*
 * Sends each block to the scratch file before the reader, and stops at the first failure.
 */
#include "pdf/pdf_stream.h"

#include <cerrno>
#include <cstring>

namespace qz {

void TeeSink::note_failure() {
  // EIO fills in when errno is 0, which would read as no failure.
  if (spool_errno_ == 0) spool_errno_ = errno != 0 ? errno : EIO;
}

bool TeeSink::write_block(const char* buf, std::size_t n) {
  if (std::fwrite(buf, 1, n, spool_) != n) {
    note_failure();
    return false;
  }
  return reader_.write_block(buf, n);
}

bool TeeSink::finish() {
  if (std::fflush(spool_) != 0) {
    note_failure();
    return false;
  }
  return reader_.finish();
}

}  // namespace qz
