// The state of one run of qz: every piece of it that lives for the run,
// owned by one object, and how the run shares its files out to threads.
// The stages that work for a run (the workers, the ordered stage) take it
// from here; the driver that runs the phases is run/run.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
#include "run/occurrences.h"
#include "xref/recorder.h"
#include "xref/shards.h"

namespace qz {

/// How a run shares its files out to threads.
struct Threading {
  unsigned workers = 0;  ///< threads that read the files; 0: one per core; 1: the run's own
  std::size_t ahead_bytes = std::size_t{256} << 20;  ///< output files ahead of the one written may hold, at most
  std::size_t head_bytes = std::size_t{4} << 20;     ///< output waiting of the file being written
  unsigned recorders = 0;  ///< recording threads; 0: as many as the cores are worth
  /// The symbol table and the output held ahead together, at most: the
  /// files ahead hold less as the table grows, down to kLeastAhead.
  std::size_t memory_budget = std::size_t{640} << 20;
  /// Identifiers of a shard sorted together while the recording threads
  /// go on; 0: as the cores are worth.
  std::size_t sorted_run = 0;
  static constexpr std::size_t kLeastAhead = std::size_t{16} << 20;  ///< what the budget never takes from files ahead
};

/// The state of one run.
struct Run {
  /// A run that reads through fs and writes its console to console_sink.
  Run(FileSystem& fs, ByteSink& console_sink);
  /// True when source is the list file or standard output's regular file,
  /// which are never read: they grow as fast as they are read. Only reads
  /// the run, so the workers ask it at once.
  bool is_own_output(const ByteSource& source) const;

  FileSystem& fs;                          ///< how files are opened
  ByteSink& console_sink;                  ///< standard output itself
  OutStream console;                       ///< buffered standard output
  std::optional<FileIdentity> console_identity;  ///< the file standard output is
  std::optional<FileIdentity> list_identity;     ///< the list file, once created
  Settings settings;                       ///< the option record
  std::unique_ptr<ByteSink> list_sink;     ///< the list file, with -o
  std::unique_ptr<OutStream> list_out;     ///< buffered list file
  Pages pages;                             ///< list output and page state
  ListingNumbers numbers;                  ///< the listing's line counter and writer
  ShardedTable symbols;                    ///< identifiers and references
  WorkerPool pool;                         ///< helpers for the sort and the report
  std::unique_ptr<Recorder> recorder;      ///< records identifiers, unless -l
  std::string top_file_name;               ///< the top-level file being listed
  Threading threading;                     ///< how the files are shared out
  bool console_failed = false;             ///< a write to standard output failed
  bool top_file_unopened = false;          ///< a top-level file could not be opened

  // Hooks for the companion programs; qz itself leaves them null (and the
  // table on).
  /// When set, the run records where every numbered listing line came from.
  LineMap* line_map = nullptr;
  /// When set, every identifier recorded (none with -l) is handed to it with
  /// its place, in listing order, by the thread that writes the listing.
  OccurrenceSink* occurrences = nullptr;
  /// False: no identifier goes into the symbol table, and the report is
  /// empty; for a companion that keeps its own record from the occurrences.
  bool record_table = true;
  /// When set, the top-level files are these, in order, each a file
  /// whatever it looks like, in place of the command line's files; for a
  /// companion that holds its list already (no Names file is written out
  /// for the run to read again).
  const std::vector<std::string>* unit_names = nullptr;
  /// When set, the listing, the report and the count of unique symbols go
  /// here, -o is not acted on and no banner is shown; the console carries
  /// only the messages.
  ByteSink* output_sink = nullptr;
};

}  // namespace qz
