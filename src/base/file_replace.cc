#include "base/file_replace.h"
#include "base/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace qz {

namespace {

// The temporary files that an interrupt must not leave behind. A signal
// handler can reach nothing but statics and may call only what is safe in
// it, so each open file claims a slot of this fixed table with an atomic
// and writes its name there; the handler unlinks the name of every slot
// that is armed. A file that finds no slot free, or whose name does not
// fit, is still written and renamed, only not removed on a signal.
constexpr int kSignalSlots = 64;
constexpr int kSlotFree = 0;     // nobody owns the slot
constexpr int kSlotFilling = 1;  // claimed, its name being written
constexpr int kSlotArmed = 2;    // its name is a file to remove

struct SignalSlot {
  std::atomic<int> state{kSlotFree};
  bool folder = false;  // a flat folder of files, removed with them
  char name[4096];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots lock-free");

SignalSlot g_slots[kSignalSlots];

// Removes the files of a flat folder, then the folder, with calls that are
// safe in a signal handler. Other threads may still be making files in it,
// so the folder is read again until it can go (a bounded number of times).
void remove_flat_folder(const char* path) {
  for (int pass = 0; pass < 64; ++pass) {
    if (::rmdir(path) == 0 || errno == ENOENT) return;
    int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char buf[8192];
    for (;;) {
      long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: inode, offset, record length, type, name.
        unsigned short length;
        std::memcpy(&length, buf + at + 16, sizeof length);
        const char* name = buf + at + 19;
        bool dots = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
        if (!dots) ::unlinkat(dir, name, 0);
        at += length;
      }
    }
    ::close(dir);
  }
}

extern "C" void remove_pending_and_die(int sig) {
  // The calls below may set errno; the interrupted code gets it back as it
  // was, since the signal raised again is delivered once this returns where
  // signals are deferred (as under ThreadSanitizer).
  const int saved_errno = errno;
  for (SignalSlot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) != kSlotArmed) continue;
    if (slot.folder) {
      remove_flat_folder(slot.name);
    } else {
      ::unlink(slot.name);
    }
  }
  ::signal(sig, SIG_DFL);
  errno = saved_errno;
  ::raise(sig);
}

// Sets the handler for SIGINT, SIGTERM and SIGHUP, once per process (a
// signal that was ignored stays ignored).
void install_signal_handlers() {
  static const bool installed = [] {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction act {};
      act.sa_handler = remove_pending_and_die;
      sigemptyset(&act.sa_mask);
      ::sigaction(sig, &act, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// Claims a slot naming the file for the handler; its index, or -1 when
// none is free or the name is too long.
int remove_on_signal(const std::string& name, bool folder = false) {
  install_signal_handlers();
  if (name.size() >= sizeof g_slots[0].name) return -1;
  for (int i = 0; i < kSignalSlots; ++i) {
    int expected = kSlotFree;
    if (g_slots[i].state.compare_exchange_strong(expected, kSlotFilling, std::memory_order_acquire)) {
      g_slots[i].folder = folder;
      std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
      g_slots[i].state.store(kSlotArmed, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

// Gives the slot back (the file was renamed or removed); -1 is no slot.
void release_slot(int& slot) {
  if (slot >= 0) g_slots[slot].state.store(kSlotFree, std::memory_order_release);
  slot = -1;
}

// The folder part of a path, "." when it has none.
std::string folder_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes f, syncs it to the disk when asked (a FIFO or a terminal cannot
// be: EINVAL is no failure), closes it and sets it to nullptr; false (errno
// of the first failure kept) when any step failed.
bool flush_and_close(std::FILE*& f, bool sync) {
  bool ok = std::fflush(f) == 0;
  int e = errno;
  if (ok && sync && ::fsync(::fileno(f)) != 0 && errno != EINVAL) {
    ok = false;
    e = errno;
  }
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    e = errno;
  }
  f = nullptr;
  errno = e;
  return ok;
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
  // system and a listing of the folder does not show it as the target;
  // ".tmp." marks it for whoever clears what a crash left.
  std::string prefix = folder + "." + leaf + ".tmp." + std::to_string(::getpid()) + ".";
  // Created with 0666, so that the kernel applies the umask as for any new
  // file; O_EXCL never follows a link another user left under the name.
  static std::atomic<unsigned> serial{0};
  std::string name;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = prefix + std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // Of a file that exists, keep the mode.
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = e;
    return false;
  }
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    int e = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = e;
    return false;
  }
  temp_name_ = name;
  signal_slot_ = remove_on_signal(temp_name_);
  return true;
}

bool ReplacementFile::write(std::string_view bytes) {
  if (file_ == nullptr) {
    errno = EBADF;
    return false;
  }
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool ReplacementFile::close_file() { return flush_and_close(file_, true); }

bool ReplacementFile::commit() {
  if (file_ == nullptr) return false;
  bool ok = close_file();
  int e = errno;
  if (ok && ::rename(temp_name_.c_str(), target_.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (ok) {
    // The rename itself is made durable by syncing the folder that holds it.
    int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  } else {
    ::unlink(temp_name_.c_str());
  }
  release_slot(signal_slot_);
  temp_name_.clear();
  errno = e;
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
  release_slot(signal_slot_);
}

void ReplacementFile::abandon_for_test() {
  if (file_ != nullptr) close_file();
  release_slot(signal_slot_);
  temp_name_.clear();
}

namespace {

// Symlinks followed before a name is taken as not a link; the kernel's own
// limit for one lookup.
constexpr int kMaxLinks = 40;

// Opens the unix socket at path for writing, as a stream; -1 (errno kept)
// on failure.
int connect_socket(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  ::shutdown(fd, SHUT_RD);
  return fd;
}

// Up to kOutputHeadBytes of the regular file at path; false (errno kept)
// when it cannot be read.
bool read_head(const std::string& path, std::string& head) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  head.assign(kOutputHeadBytes, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  return true;
}

}  // namespace

bool follow_links(const std::string& name, std::string& resolved) {
  std::string at = name;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      resolved = at;  // the chain ends at a name still to be made
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = at;
      return true;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) == link.size()) {
      errno = ENAMETOOLONG;  // it grew while being read
      return false;
    }
    link.resize(static_cast<std::size_t>(n));
    std::string::size_type slash = at.rfind('/');
    if (link.empty() || link[0] == '/' || slash == std::string::npos) {
      at = link;
    } else {
      at = at.substr(0, slash + 1) + link;
    }
  }
  errno = ELOOP;
  return false;
}

OutputFile::~OutputFile() { discard(); }

bool look_at_output(const std::string& name, std::string& resolved, OutputNode& node, long long& size) {
  size = 0;
  if (!follow_links(name, resolved)) return false;
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    node = OutputNode::kMissing;
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    node = OutputNode::kRegular;
    size = static_cast<long long>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    node = OutputNode::kFolder;
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    node = OutputNode::kStream;
  } else {
    node = OutputNode::kOther;
  }
  return true;
}

bool OutputFile::open(const std::string& name, OutputKindTest own_kind, std::string_view what, bool force,
                      std::string& why) {
  discard();
  target_.clear();
  std::string path;
  OutputNode node;
  long long size;
  if (!look_at_output(name, path, node, size)) {
    why = error_text(errno);
    return false;
  }
  switch (node) {
    case OutputNode::kFolder:
      why = "it is a folder";
      return false;
    case OutputNode::kOther:
      why = "it is neither a regular file nor a device, FIFO or socket";
      return false;
    case OutputNode::kStream:
      return open_stream(path, why);
    case OutputNode::kRegular:
      if (size > 0 && !force && !is_own_kind(path, own_kind, what, why)) return false;
      break;
    case OutputNode::kMissing:
      break;
  }
  if (!replacement_.open(path)) {
    why = error_text(errno);
    return false;
  }
  target_ = path;
  return true;
}

bool OutputFile::open_stream(const std::string& path, std::string& why) {
  struct stat st;
  bool socket = ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  int fd = socket ? connect_socket(path) : ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) direct_ = ::fdopen(fd, "wb");
  if (direct_ == nullptr) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    why = error_text(e);
    return false;
  }
  return true;
}

bool OutputFile::is_own_kind(const std::string& path, OutputKindTest own_kind, std::string_view what,
                             std::string& why) {
  std::string head;
  if (!read_head(path, head)) {
    why = error_text(errno);
    return false;
  }
  if (own_kind(head)) return true;
  why = "it is not " + std::string(what) + " (give --force to replace it)";
  return false;
}

std::FILE* OutputFile::file() const { return direct_ != nullptr ? direct_ : replacement_.file(); }

bool OutputFile::write(std::string_view bytes) {
  std::FILE* f = file();
  if (f == nullptr) {
    errno = EBADF;
    return false;
  }
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

bool OutputFile::commit() {
  if (direct_ == nullptr) return replacement_.commit();
  return flush_and_close(direct_, false);
}

void OutputFile::discard() {
  if (direct_ != nullptr) {
    std::fclose(direct_);
    direct_ = nullptr;
  }
  replacement_.discard();
}

bool write_file_atomically(const std::string& target, std::string_view data, std::string* why) {
  ReplacementFile file;
  if (file.open(target) && file.write(data) && file.commit()) return true;
  if (why != nullptr) *why = std::strerror(errno);
  return false;
}

std::FILE* open_scratch_file(std::string* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  pattern += "/qz-scratch.XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  ::unlink(pattern.c_str());
  if (name != nullptr) *name = pattern;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) {
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

bool write_file_at(std::FILE* f, unsigned long long at, const char* data, std::size_t n) {
  int fd = ::fileno(f);
  while (n > 0) {
    ssize_t put = ::pwrite(fd, data, n, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = ENOSPC;
    if (put <= 0) return false;
    data += put;
    at += static_cast<unsigned long long>(put);
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool read_file_at(std::FILE* f, unsigned long long at, std::size_t n, char* out) {
  return read_fd_at(::fileno(f), at, n, out);
}

bool is_terminal(std::FILE* f) { return f != nullptr && ::isatty(::fileno(f)) == 1; }

std::string error_text(int error) { return std::strerror(error); }

int remove_folder_on_signal(const std::string& folder) { return remove_on_signal(folder, true); }

void release_folder_slot(int& slot) { release_slot(slot); }

bool sync_files_of(const std::string& folder, std::string* why) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = dir >= 0 && ::syncfs(dir) == 0;
  int e = errno;
  if (dir >= 0) ::close(dir);
  if (!ok && why != nullptr) *why = error_text(e);
  return ok;
}

bool sync_folder(const std::string& folder, std::string* why) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = dir >= 0 && (::fsync(dir) == 0 || errno == EINVAL);
  int e = errno;
  if (dir >= 0) ::close(dir);
  if (!ok && why != nullptr) *why = error_text(e);
  return ok;
}

long process_id() { return static_cast<long>(::getpid()); }

bool process_running(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool exchange_paths(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace qz
