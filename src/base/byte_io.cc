/*
 * Reads and writes C library files in blocks and tells files apart by device and inode. A sink
 * takes its writes first, then finish().
 */
#include "base/byte_io.h"

#include <sys/stat.h>

#include <cerrno>

namespace qz {

std::optional<FileIdentity> descriptor_identity(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      S_ISREG(st.st_mode)};
}

FileSource::~FileSource() {
  if (file_ != nullptr) std::fclose(file_);
}

long FileSource::read_block(char* buf, std::size_t n) {
  std::size_t got = std::fread(buf, 1, n, file_);
  if (got > 0) return static_cast<long>(got);
  return std::ferror(file_) ? -1 : 0;
}

FileSink::~FileSink() {
  if (file_ != nullptr && owned_) std::fclose(file_);
}

bool FileSink::write_block(const char* buf, std::size_t n) {
  // Cleared so that an EPIPE left by an earlier call is not taken for this write's.
  errno = 0;
  if (std::fwrite(buf, 1, n, file_) == n) return true;
  if (errno == EPIPE) broken_pipe_ = true;
  return false;
}

bool FileSink::finish() {
  errno = 0;
  // The flush can succeed after an earlier write failed, so the stream's lasting error flag counts
  // too.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (!ok && errno == EPIPE) broken_pipe_ = true;
  if (owned_) {
    if (std::fclose(file_) != 0) ok = false;
    // Null keeps the destructor from closing the file again.
    file_ = nullptr;
  }
  return ok;
}

std::optional<FileIdentity> FileSink::identity() const {
  if (file_ == nullptr) return std::nullopt;
  return descriptor_identity(fileno(file_));
}

}  // namespace qz
