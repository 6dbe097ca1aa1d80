// One run of qz: every piece of state that lives for the run, owned by one
// object, and the run's phases in their fixed order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/exit.h"
#include "base/file_system.h"
#include "base/out_stream.h"
#include "base/parallel.h"
#include "base/text_stream.h"
#include "listing/listing.h"
#include "listing/pages.h"
#include "run/line_map.h"
#include "xref/recorder.h"
#include "xref/shards.h"

namespace qz {

/// The state of one run.
struct Run {
  /// A run that reads through fs and writes its console to console_sink.
  Run(FileSystem& fs, ByteSink& console_sink);

  FileSystem& fs;                          ///< how files are opened
  OutStream console;                       ///< buffered standard output
  Settings settings;                       ///< the option record
  std::unique_ptr<ByteSink> list_sink;     ///< the list file, with -o
  std::unique_ptr<OutStream> list_out;     ///< buffered list file
  Pages pages;                             ///< list output and page state
  Listing listing;                         ///< line buffer and line counters
  ShardedTable symbols;                    ///< identifiers and references
  WorkerPool pool;                         ///< helpers for the sort and the report
  std::unique_ptr<Recorder> recorder;      ///< records identifiers, unless -l
  BlockPool read_blocks;                   ///< read buffers for the source files
  std::string top_file_name;               ///< the top-level file being listed
  std::string current_file_name;           ///< the file being read now
  int32_t include_depth = 0;               ///< source files open now
  bool console_failed = false;             ///< a write to standard output failed

  // Hooks for the companion programs; qz itself leaves both null.
  /// When set, the run records where every numbered listing line came from.
  LineMap* line_map = nullptr;
  /// When set, the listing, the report and the count of unique symbols go
  /// here, -o is not acted on and no banner is shown; the console carries
  /// only the messages.
  ByteSink* output_sink = nullptr;
};

/// Deepest nesting of open source files, the top-level file included.
inline constexpr int32_t kMaxIncludeDepth = 64;

/// Runs qz on args (args[0] is the program name) and returns the exit status.
/// Errors of writing standard output are told on err.
int run_qz(const std::vector<std::string>& args, FileSystem& fs, ByteSink& console_sink,
           ByteSink& err);

/// The same on a run object made by the caller, which may set its hooks first
/// and read its symbol table and line map afterwards.
int run_qz(Run& run, const std::vector<std::string>& args, ByteSink& err);

}  // namespace qz
