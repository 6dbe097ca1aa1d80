// The type of every line and page number: wide enough never to wrap.
#pragma once

#include <cstdint>

namespace qz {

/// A listing, file or page line number; 64-bit, so it never wraps.
using LineNumber = int64_t;

}  // namespace qz
