// How a Names file is read, in one place: one name a line, read in text
// mode (CRs dropped, a Ctrl-Z ends it), a NUL ending a name as it ends a C
// string, and the two messages of a file that cannot be opened or read.
// Used by the run's pipeline, one name at a time on its ordered stage, and
// by qz-index, which reads the whole list first. Easy to break: the two
// must stay the same words, since qz-index reports a run's failure as the
// run would.
#pragma once

#include <string>

#include "base/text_stream.h"

namespace qz {

/// The next name of the Names file read by stream; false at its end (or
/// on a read error, which stream.failed() then tells).
inline bool next_name(TextStream& stream, std::string& name) {
  if (!stream.read_line(name)) return false;
  std::size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  return true;
}

/// "ERROR: Unable to open Names file - NAME": the Names file cannot be opened.
inline std::string names_open_error(const std::string& file) { return "ERROR: Unable to open Names file - " + file; }

/// "ERROR: Error while reading Names file - NAME": reading it failed.
inline std::string names_read_error(const std::string& file) {
  return "ERROR: Error while reading Names file - " + file;
}

}  // namespace qz
