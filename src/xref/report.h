// The cross-reference report and the hashing statistics.
#pragma once

#include "base/options.h"
#include "base/parallel.h"
#include "listing/pages.h"
#include "xref/shards.h"

namespace qz {

/// Prints the cross-reference and, with -s, the hashing statistics, through
/// the list output's pages; the entries are made side by side on pool.
/// The table's alphabetical lists must be finished.
void print_report(Pages& pages, const Settings& settings, const ShardedTable& symbols, WorkerPool& pool);

}  // namespace qz
