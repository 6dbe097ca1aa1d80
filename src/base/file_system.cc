#include "base/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace qz {

std::string host_path(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

namespace {

// Opens path on a descriptor of 3 or more (closed on exec); -1 on failure.
int open_descriptor(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || fd > 2) return fd;
  // A standard descriptor was closed when qz started: leave it closed, so
  // that writes meant for it fail instead of landing in this file.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return high;
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      S_ISREG(st.st_mode)};
}

}  // namespace

std::unique_ptr<ByteSource> RealFileSystem::open_read(const std::string& name) {
  std::string path = host_path(name);
  if (path.empty()) return nullptr;
  int fd = open_descriptor(path, O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  // Our own blocks are the buffer; the C library's would only copy twice.
  std::setvbuf(f, nullptr, _IONBF, 0);
  uint64_t bytes = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return std::make_unique<FileSource>(f, identity_of(st), bytes);
}

std::optional<FileIdentity> RealFileSystem::identity(const std::string& name) {
  std::string path = host_path(name);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::string RealFileSystem::unreadable_reason(const std::string& name) {
  std::string path = host_path(name);
  if (path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory).message();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::error_code(errno, std::generic_category()).message();
  struct stat st;
  bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return directory ? std::make_error_code(std::errc::is_a_directory).message() : std::string();
}

std::unique_ptr<ByteSink> RealFileSystem::open_write(const std::string& name) {
  std::string path = host_path(name);
  if (path.empty()) return nullptr;
  // A directory cannot be opened for writing: open fails with EISDIR.
  int fd = open_descriptor(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);
  return std::make_unique<FileSink>(f, true);
}

}  // namespace qz
