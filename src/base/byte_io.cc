#include "base/byte_io.h"


namespace qz {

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
  return std::fwrite(buf, 1, n, file_) == n;
}

bool FileSink::finish() {
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (owned_) {
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
  }
  return ok;
}

}  // namespace qz
