// The reserved-word filter.
#pragma once

#include "driver/options.h"

namespace qz {

/// 1 when token is to be handled (an identifier, or "#include"); 0 for one of
/// the reserved words, in any case, unless settings ask for them (-r).
int is_cross_referenced(const char* token, const Settings& settings);

}  // namespace qz
