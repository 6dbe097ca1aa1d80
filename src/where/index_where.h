// qz-where's answers from a kept index: the same lines a run gives, read
// from the index and the sources' lines, with a warning for every file that
// changed since the index was made.
//
// Threads: where_from_index runs on the caller's thread; the sources' lines
// are read side by side on a pool of its own (read_indexed_lines).
//
// Easy to break: its answers must equal a run's to the byte (the tests hold
// them to each other over random trees), names shown as ls -b shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"
#include "base/line_number.h"
#include "companion/answers.h"
#include "kinds/kinds_files.h"

namespace qz {

/// The place a lookup is asked from (--at FILE[:LINE[:COLUMN]]), which
/// ranks the definitions when they come first.
struct AskingPlace {
  std::string file;     ///< the asking file as given; empty: no place
  uint32_t line = 0;    ///< its line; 0: only the file is known
  uint32_t column = 0;  ///< its column; 0: the end of the line
};

/// Reads --at's value FILE[:LINE[:COLUMN]] into place; empty when taken,
/// else why not. A name that itself ends in ":DIGITS" is given with ":0".
std::string read_asking_place(const std::string& value, AskingPlace& place);

/// Tells which names name the asking file: the same name once "./" and
/// "x/.." steps are taken out, or else the same regular file on the disk.
/// Each name is looked at once.
class AskingFile {
 public:
  /// The asking file is name, opened through fs, which outlives this.
  AskingFile(FileSystem& fs, const std::string& name);
  /// True when name names the asking file.
  bool is(const std::string& name);

 private:
  FileSystem& fs_;
  std::string normal_;                      // the asking file's name, its steps taken out
  std::optional<FileIdentity> identity_;    // the file it names
  std::unordered_map<std::string, bool> seen_;  // names looked at, and the answers
};

/// One question to the index.
struct IndexQuery {
  enum class Type { kName, kNumber, kPattern } type = Type::kName;  ///< what is asked
  std::string text;       ///< the identifier (cut as the scanner cuts it) or the pattern
  LineNumber number = 0;  ///< the listing number
  std::string arg;        ///< as given, for messages
};

/// How the answers are asked for.
struct IndexRequest {
  std::vector<IndexQuery> queries;  ///< in the order given
  AnswerForm form = AnswerForm::kPlain;  ///< how each answer is written
  bool every = false;       ///< every occurrence, not each file line once
  KindChoice kinds;         ///< the kinds kept (-k) and definitions first (-d)
  bool show_kind = false;   ///< FILE:LINE:KIND:TEXT (-K)
  std::string folder;       ///< the index folder; empty: looked for from here up
  AskingPlace at;           ///< where the question is asked from (--at)
};

/// Answers the request from the index; answers to out, messages to err.
/// Returns 0 when something was found, 1 when nothing was, 2 on an error
/// (a bad index, a file named that the run could not open, a line that
/// cannot be read).
int where_from_index(const IndexRequest& request, ByteSink& out, ByteSink& err);

}  // namespace qz
