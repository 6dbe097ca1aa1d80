// The style sheet and the script every page of a site shares, written into
// the site as qz.css and qz.js.
#pragma once

#include <string_view>

namespace qz {

/// The style sheet: light and dark colours by the system's setting, and a
/// print form that gives every listing page a sheet of its own.
extern const std::string_view kSiteCss;

/// The script: search by prefix, identifier links, file:line fragments and
/// keyboard moves.
extern const std::string_view kSiteScript;

}  // namespace qz
