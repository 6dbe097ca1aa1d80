/*
 * Wraps three POSIX calls and turns their failures into return values: -1, false with a reason, or
 * an empty string.
 */
#include "base/standard_input.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qz {

long StandardInput::read_block(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(0, buf, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

bool change_folder(const std::string& folder, std::string* why) {
  if (::chdir(folder.c_str()) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

std::string resolved_path(const std::string& name) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free below.
  char* path = ::realpath(name.c_str(), nullptr);
  if (path == nullptr) return std::string();
  std::string out(path);
  std::free(path);
  return out;
}

}  // namespace qz
