// The reserved-word filter.
#pragma once

#include <cstddef>

#include "driver/options.h"

namespace qz {

/// 1 when token is to be handled (an identifier, or "#include"); 0 for one of
/// the reserved words, in any case, unless settings ask for them (-r).
int is_cross_referenced(const char* token, const Settings& settings);

/// The same for a token whose length is known.
int is_cross_referenced(const char* token, std::size_t length, const Settings& settings);

}  // namespace qz
