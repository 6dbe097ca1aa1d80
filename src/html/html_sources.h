// What the site tells of each file a run read, found by reading it again
// after the run as qz reads it and classifying its identifiers: its size,
// its lines, and where it defines and declares names (for the entries'
// kinds and the front page). Made once on the run's pool, each file by one
// job; read only afterwards, from any thread. Easy to break: a file that
// cannot be read again (a pipe, a file removed since) has no facts, and
// every lookup must then answer "nothing known", never fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"
#include "base/line_number.h"
#include "base/parallel.h"

namespace qz {

/// The facts of one file.
struct SourceFacts {
  bool read = false;          ///< false when the file could not be read again
  uint64_t bytes = 0;         ///< its size as qz reads it (CRs dropped)
  LineNumber lines = 0;       ///< its lines, a last one without a newline counted
  std::size_t definitions = 0;  ///< its definitions of functions, macros, types, tags, variables and members
  /// A name defined or declared there: where, and its kind letter.
  struct Defining {
    LineNumber line;     ///< the line, from 1
    uint32_t column;     ///< its 1-based byte column
    uint32_t name_at;    ///< where its name starts in names
    uint16_t length;     ///< bytes of name
    char kind;           ///< its kind letter
  };
  std::vector<Defining> defining;  ///< in file order
  std::string names;               ///< their names, one after another
};

/// The facts of a run's files, by their index in LineMap::names().
class RunSources {
 public:
  /// Reads and classifies every file of names on pool, side by side.
  void read_all(FileSystem& fs, const std::vector<std::string>& names, WorkerPool& pool);
  /// The facts of file (empty ones past the files read).
  const SourceFacts& facts(uint32_t file) const;
  /// The defining place of name on file's line, or nullptr when the line
  /// only uses it (or nothing is known of the file).
  const SourceFacts::Defining* defining(uint32_t file, LineNumber line, std::string_view name) const;

 private:
  std::vector<SourceFacts> files_;
  SourceFacts none_;
};

}  // namespace qz
