// The cross-reference report and the hashing statistics.
#pragma once

namespace qz {

struct Run;

/// Prints the cross-reference and, with -s, the hashing statistics.
void print_report(Run& run);

}  // namespace qz
