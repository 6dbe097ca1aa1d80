// File-name patterns of the shell: *, ? and [...] matched against a name.
#pragma once

#include <string>

namespace qz {

/// True when name matches the shell pattern (fnmatch with no flags: '*'
/// matches a leading '.' too, as find -name does).
bool name_matches(const std::string& pattern, const std::string& name);

}  // namespace qz
