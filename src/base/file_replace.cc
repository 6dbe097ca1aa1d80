#include "base/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qz {

namespace {

// The permissions a newly created file would get: 0666 less the umask,
// which can only be read by setting it.
mode_t created_file_mode() {
  mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::open(const std::string& target) {
  discard();
  target_ = target;
  std::string::size_type slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
  // A hidden name in the same folder, so that rename() stays on one file
  // system and a listing of the folder does not show it as the target.
  std::string pattern = folder + "." + leaf + ".XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // Of a file that exists, keep the mode; a new one gets the umask's.
  struct stat st;
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : created_file_mode();
  if (::fchmod(fd, mode) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    errno = e;
    return false;
  }
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    int e = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    errno = e;
    return false;
  }
  temp_name_ = pattern;
  return true;
}

bool ReplacementFile::commit() {
  if (file_ == nullptr) return false;
  bool ok = std::fflush(file_) == 0;
  int e = errno;
  if (ok && ::fsync(::fileno(file_)) != 0 && errno != EINVAL) {
    ok = false;
    e = errno;
  }
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    e = errno;
  }
  file_ = nullptr;
  if (ok && ::rename(temp_name_.c_str(), target_.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(temp_name_.c_str());
    errno = e;
  }
  temp_name_.clear();
  return ok;
}

void ReplacementFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_name_.empty()) {
    ::unlink(temp_name_.c_str());
    temp_name_.clear();
  }
}

std::FILE* open_scratch_file() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  pattern += "/qz-scratch.XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  ::unlink(pattern.c_str());
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) {
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

bool is_terminal(std::FILE* f) { return f != nullptr && ::isatty(::fileno(f)) == 1; }

std::string error_text(int error) { return std::strerror(error); }

}  // namespace qz
