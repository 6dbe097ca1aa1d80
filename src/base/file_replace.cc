#include "base/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

// The temporary file that an interrupt must not leave behind. A signal
// handler can reach nothing but a static, so this one name is kept here;
// a process writes one replacement at a time.
char g_pending[4096];
volatile std::sig_atomic_t g_has_pending = 0;

extern "C" void remove_pending_and_die(int sig) {
  if (g_has_pending != 0) ::unlink(g_pending);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Removes name when SIGINT, SIGTERM or SIGHUP ends the process (a signal
// that was ignored stays ignored).
void remove_on_signal(const std::string& name) {
  g_has_pending = 0;
  if (name.size() >= sizeof g_pending) return;
  std::memcpy(g_pending, name.c_str(), name.size() + 1);
  g_has_pending = 1;
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = remove_pending_and_die;
    sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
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
  remove_on_signal(temp_name_);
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
  g_has_pending = 0;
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
    g_has_pending = 0;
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
