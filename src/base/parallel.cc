#include "base/parallel.h"

#include <sched.h>

namespace qz {

unsigned usable_cores() {
  // The cores this process may run on: under taskset or a container's CPU
  // set that is fewer than the machine has, and threads beyond it only
  // take turns.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace qz
