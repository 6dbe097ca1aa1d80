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

#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/line_number.h"
#include "companion/answers.h"
#include "kinds/kinds_files.h"

namespace qz {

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
};

/// Answers the request from the index; answers to out, messages to err.
/// Returns 0 when something was found, 1 when nothing was, 2 on an error
/// (a bad index, a file named that the run could not open, a line that
/// cannot be read).
int where_from_index(const IndexRequest& request, ByteSink& out, ByteSink& err);

}  // namespace qz
