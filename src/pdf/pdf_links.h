// The report's links written compactly. cairo writes each link as an
// annotation and a structure element of their own, some 470 bytes, and
// keeps them all in memory until the document ends; so the book draws its
// pages through cairo into a scratch file with the report's links only
// noted (24 bytes each), and then copies that PDF to its output followed by
// an update of the document: the links as annotations packed into
// compressed object streams, each page that has some given its list of
// them, and one cross-reference stream. One thread, the book's, does it
// all after cairo has finished. Easy to break: the update must name
// cairo's catalog and its cross-reference table (/Prev), and a page's new
// dictionary must keep everything cairo gave the page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qz {

/// One link of the report, in PDF units (the origin at the page's lower left).
struct PageLink {
  int32_t page;         ///< the page it stands on, numbered from 1
  float x0, y0, x1, y1; ///< its rectangle
  int32_t target_page;  ///< the page it leads to, numbered from 1
  float target_top;     ///< the height on that page shown at the top
};

/// Copies the PDF in base (as cairo writes it: one cross-reference table,
/// read from its start) to out and appends the update that adds links,
/// each shown from left on its target page. False with the reason when
/// base cannot be read as such or out cannot be written.
bool write_with_links(std::FILE* base, std::FILE* out, const std::vector<PageLink>& links, double left,
                      std::string& reason);

}  // namespace qz
