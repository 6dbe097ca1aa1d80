/*
 * Writes a file under a temporary name in the target's folder and renames it over the target at
 * commit, with the first error blocking every later write or commit.
 */
#include "base/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qz {

ReplacingFile::ReplacingFile(std::string target) : target_(std::move(target)) {
  static std::atomic<unsigned> counter{0};
  // Only a name already taken (EEXIST) leads to another try, with the next counter value.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = target_ + "." + std::to_string(static_cast<long>(getpid())) + "-" +
            std::to_string(counter.fetch_add(1)) + ".tmp";
    do {
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) fail("cannot create a new file beside", target_, errno);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool ReplacingFile::fail(const std::string& what, const std::string& path, int err) {
  error_ = what + " " + path + ": " + std::strerror(err);
  return false;
}

bool ReplacingFile::write(const char* data, std::size_t n) {
  if (!ok()) return false;
  while (n > 0) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail("cannot write", temp_, errno);
    // A short write is no failure: the loop goes on with the rest.
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReplacingFile::commit() {
  if (!ok()) return false;
  // Synced before the rename, so a crash should not leave the target's name on data that never
  // reached the disk.
  if (::fsync(fd_) != 0) return fail("cannot write", temp_, errno);
  int fd = fd_;
  // Cleared before close() is checked, so the destructor cannot close the descriptor again.
  fd_ = -1;
  if (::close(fd) != 0) return fail("cannot write", temp_, errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("cannot rename to", target_, errno);
  committed_ = true;
  return true;
}

bool stderr_is_terminal() { return ::isatty(2) == 1; }

}  // namespace qz
