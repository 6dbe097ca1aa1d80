// The cross-reference report and the hashing statistics.
#pragma once

#include "base/options.h"
#include "listing/pages.h"
#include "xref/alpha.h"
#include "xref/symbols.h"

namespace qz {

/// Prints the cross-reference and, with -s, the hashing statistics, through
/// the list output's pages.
void print_report(Pages& pages, const Settings& settings, const SymbolTable& symbols,
                  const AlphaIndex& alpha);

}  // namespace qz
