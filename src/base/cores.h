// What this process may use: its cores and its open files.
#pragma once

namespace qz {

/// Cores the process may run on (its CPU affinity), at least 1.
unsigned usable_cores();

/// Files the process may hold open at once (its soft limit), or a large
/// number when there is no limit.
unsigned long open_file_limit();

}  // namespace qz
