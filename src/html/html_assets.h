// The style sheet and the script every page of a site shares, written into
// the site as qz.css and qz.js. Constant text: any thread. Easy to break:
// the script reads the data files (xref.js, search.js, files.js) and the
// pages' markup exactly as html_pages and html_site write them; a change
// to either side needs the browser test.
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
