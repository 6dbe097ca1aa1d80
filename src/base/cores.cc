#include "base/cores.h"

#include <sched.h>
#include <sys/resource.h>

#include <thread>

namespace qz {

unsigned usable_cores() {
  // The affinity mask tells what taskset or a container allows; the count of
  // cores on line does not.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

unsigned long open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1ul << 20;
  return static_cast<unsigned long>(limit.rlim_cur);
}

}  // namespace qz
