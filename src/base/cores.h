// How many cores this process may run on.
#pragma once

namespace qz {

/// Cores the process may run on (its CPU affinity), at least 1.
unsigned usable_cores();

}  // namespace qz
