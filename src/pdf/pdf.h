// The book companion: a qz run typeset as a PDF, its pages exactly qz's,
// with contents, bookmarks, page labels and live references around them.
//
// qz runs once; its stream passes the title joiner (pdf_stream) into a
// scratch file while a first reader notes the shape of every page, since
// the contents come first; a second reader replays the scratch file and
// draws each row through PdfBook. All of it runs on the caller's thread
// but the run's own writer, which feeds the first pass. Easy to break: a
// contents entry or link is placed by the row the first pass noted, so
// both passes must see the very same stream (a change to one sink in front
// of the readers is a change to both).
#pragma once

#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"

namespace qz {

/// What the command may know of its surroundings.
struct PdfEnvironment {
  bool progress = false;        ///< standard error is a terminal: show a progress line
  std::string paper;            ///< the default paper ($PAPERSIZE, /etc/papersize); empty: A4
  long long source_date = -1;   ///< $SOURCE_DATE_EPOCH, or -1: the time of the run
};

/// Runs qz-pdf with args (args[0] is the program name) over the files of fs;
/// the PDF goes to the file named by -o, messages to err. Returns 0 when the
/// PDF was written, 1 when nothing was listed, 2 on an error (a file that
/// could not be opened, as for qz, after the PDF of the rest is written).
int qz_pdf(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err,
           const PdfEnvironment& env);

/// The page label of contents page n (1-based): lower-case Roman numerals.
std::string roman_label(long long n);

}  // namespace qz
