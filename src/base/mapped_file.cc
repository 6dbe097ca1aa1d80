/*
 * Gives access to file contents on a POSIX system, by a private read-only mapping or by positioned
 * reads, with small wrappers for folders, paths and a lock file. MappedFile::open fills the
 * object, and reset() gives up the mapping and descriptor for the destructor, for move assignment
 * and for a reopen. Both read_at methods check their arguments and then share read_fd_at. Failures
 * come back as false, an empty value or nullopt, and where a why pointer is taken it may be null.
 */
#include "base/mapped_file.h"

#include <dirent.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qz {

namespace {

FileStatus status_of(const struct stat& st) {
  FileStatus s;
  s.identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                            S_ISREG(st.st_mode)};
  s.size = static_cast<uint64_t>(st.st_size);
  // Seconds are widened before the multiplication so that it is done in 64 bits: 2 s and 5 ns give
  // 2000000005.
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

void set_why(std::string* why, int err) {
  if (why != nullptr) *why = std::strerror(err);
}

}  // namespace

std::optional<FileStatus> file_status(const std::string& name) {
  struct stat st;
  if (name.empty() || stat(name.c_str(), &st) != 0) return std::nullopt;
  return status_of(st);
}

int64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

MappedFile::~MappedFile() { reset(); }

MappedFile::MappedFile(MappedFile&& o) noexcept
    : data_(o.data_), size_(o.size_), fd_(o.fd_), status_(o.status_) {
  // The source must forget the mapping and descriptor, or its destructor would release what this
  // object now owns.
  o.data_ = nullptr;
  o.size_ = 0;
  o.fd_ = -1;
}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
  // Without this test a self-move would release the mapping and then copy the emptied fields.
  if (this != &o) {
    reset();
    data_ = o.data_;
    size_ = o.size_;
    fd_ = o.fd_;
    status_ = o.status_;
    o.data_ = nullptr;
    o.size_ = 0;
    o.fd_ = -1;
  }
  return *this;
}

void MappedFile::reset() noexcept {
  if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);
  data_ = nullptr;
  size_ = 0;
  fd_ = -1;
}

// pread may give less than asked, so the loop goes on from where it stopped: 4 of 10 bytes read at
// 100 leave 6 to read at 104. The descriptor's own offset is neither used nor moved.
bool read_fd_at(int fd, uint64_t at, std::size_t n, char* out) {
  while (n > 0) {
    ssize_t got = pread(fd, out, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    // End of file is no system error; errno 0 lets a caller tell it from a failed read.
    if (got == 0) errno = 0;
    if (got <= 0) return false;
    out += got;
    at += static_cast<uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool MappedFile::read_at(uint64_t at, std::size_t n, char* out) const {
  // Subtracting avoids the overflow that at + n could have, and testing at first keeps size_ - at
  // from wrapping. With size_ 100 and at 90, n may be at most 10.
  if (fd_ < 0 || at > size_ || n > size_ - at) return false;
  return read_fd_at(fd_, at, n, out);
}

ReadAtFile::~ReadAtFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReadAtFile::open(const std::string& name) {
  if (fd_ >= 0) ::close(fd_);
  do {
    // Without waiting: a FIFO put in a file's place must not hold it up.
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd_ < 0 && errno == EINTR);
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  status_ = status_of(st);
  return true;
}

bool ReadAtFile::read_at(uint64_t at, std::size_t n, char* out) const {
  // No check against the size here: a range past the end fails in read_fd_at. The limit keeps at
  // from turning negative as a signed offset.
  return fd_ >= 0 && at <= INT64_MAX && read_fd_at(fd_, at, n, out);
}

bool MappedFile::open(const std::string& name, std::string* why) {
  reset();
  int fd;
  do {
    // Without waiting: a FIFO put in a file's place must not hold the
    // open up (it is refused below as not regular).
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // The reason is taken before any close, which could change errno.
    set_why(why, errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    set_why(why, errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (why != nullptr) *why = "not a regular file";
    return false;
  }
  status_ = status_of(st);
  // mmap refuses a length of zero, so an empty file opens successfully with data_ null and size_
  // 0.
  if (st.st_size > 0) {
    void* p = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      set_why(why, errno);
      ::close(fd);
      return false;
    }
    // Lookups read a few pages here and there: no read-ahead around them,
    // so that what stays resident is what was read.
    madvise(p, static_cast<std::size_t>(st.st_size), MADV_RANDOM);
    data_ = static_cast<const char*>(p);
    size_ = static_cast<std::size_t>(st.st_size);
  }
  fd_ = fd;  // kept for read_at
  return true;
}

void MappedFile::drop_resident() const {
  // The mapping is private and never written: dropping its pages loses
  // nothing, a later touch maps the file's cache again.
  if (data_ != nullptr) madvise(const_cast<char*>(data_), size_, MADV_DONTNEED);
}

bool make_folder(const std::string& name, std::string* why) {
  if (::mkdir(name.c_str(), 0755) == 0) return true;
  int err = errno;
  struct stat st;
  // A folder already there counts as success, also through a symbolic link. Anything else of that
  // name is reported as ENOTDIR.
  if (err == EEXIST && stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  set_why(why, err == EEXIST ? ENOTDIR : err);
  return false;
}

bool remove_file(const std::string& name) { return ::unlink(name.c_str()) == 0 || errno == ENOENT; }

bool remove_empty_folder(const std::string& name) { return ::rmdir(name.c_str()) == 0 || errno == ENOENT; }

// Names come in the order readdir gives, unsorted; a folder that cannot be opened looks like an
// empty one.
std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

std::string working_folder() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // Only ERANGE, a buffer too small, is worth another try. Doubling from 4096 ends after a try
    // with 2 MiB.
    if (errno != ERANGE || buf.size() > (std::size_t{1} << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string real_path(const std::string& name) {
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string path = resolved;
  std::free(resolved);
  return path;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
}

bool FileLock::lock(const std::string& name, std::string* why) {
  fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    set_why(why, errno);
    return false;
  }
  // The lock is held as long as fd_ stays open. LOCK_NB makes a lock held elsewhere fail at once,
  // told as "busy", instead of waiting.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (why != nullptr) *why = err == EWOULDBLOCK ? "busy" : std::strerror(err);
    return false;
  }
  return true;
}

bool standard_error_is_terminal() { return isatty(2) == 1; }

}  // namespace qz
