// Source files and #include: one top-level file with its whole include
// expansion (a unit) read, scanned and laid out by one worker, its output
// handed over in chunks, in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/line_number.h"
#include "base/options.h"
#include "base/text_stream.h"
#include "listing/listing.h"
#include "run/occurrences.h"
#include "xref/recorder.h"

namespace qz {

struct Run;

/// Where the lines of a file begin in a unit, for a run that maps its lines.
struct SegmentStart {
  LineNumber line;       ///< numbered lines of the unit before the segment
  LineNumber file_line;  ///< the segment's first line within its file
  std::string name;      ///< the file
};

/// A piece of a unit's output: laid-out records and the identifiers found,
/// whose lines count the numbered lines of the unit before theirs.
struct Chunk {
  static constexpr std::size_t kBytes = 1 << 18;  ///< record bytes that fill a chunk
  static constexpr std::size_t kRecordRoom = 512;  ///< room asked for past the records of a file, for its last line

  RecordBuffer records;              ///< the laid-out output
  TokenBatch* tokens = nullptr;      ///< the identifiers, in order; none yet when null
  std::vector<SegmentStart> segments;  ///< files begun, with a line map only
  bool top_unopened = false;           ///< the unit's top-level file could not be opened
  OccurrenceNotes occurrences;         ///< the identifiers' places, when a sink takes them
  RecordTally tally;                   ///< what the records do to the numbering and the pages
  LineNumber numbered_from = 0;        ///< the layout's numbered lines when the chunk began
  LineNumber lines_from = 0;           ///< the layout's output lines when the chunk began

  /// Starts the tally where layout stands.
  void start_at(const LineLayout& layout) {
    numbered_from = layout.lines_numbered;
    lines_from = layout.lines_written;
    tally = RecordTally{};
  }
  /// Ends the tally where layout stands.
  void end_at(const LineLayout& layout) {
    tally.numbered = layout.lines_numbered - numbered_from;
    tally.lines = layout.lines_written - lines_from;
  }
  /// Notes the page start that the records take next.
  void page_starts(const LineLayout& layout) { tally.page_start_at = layout.lines_written - lines_from; }

  /// Makes room in the records for a file of `bytes` bytes laid out (about
  /// 1.6 bytes a source byte; 1.75 taken), up to a quarter past what fills
  /// the chunk, which is handed over only between runs of characters: the
  /// records are not then grown by copying, each copy into fresh pages.
  void expect_file(uint64_t bytes) {
    constexpr std::size_t kMost = kBytes + kBytes / 4;
    std::size_t b = bytes < kMost ? static_cast<std::size_t>(bytes) : kMost;
    std::size_t want = records.size() + b + b / 2 + b / 4 + kRecordRoom;
    if (want <= records.capacity()) return;
    // The included files of a unit each ask again: the room at least
    // doubles, so that they do not copy the records file after file.
    want = std::max(want, records.capacity() * 2);
    records.reserve_total(std::min(want, kMost));
  }
  /// True when the chunk is to be handed over.
  bool full() const {
    return records.size() >= kBytes || (tokens != nullptr && tokens->full()) || occurrences.full();
  }
  /// Bytes of memory the chunk's output holds.
  std::size_t footprint() const {
    return records.capacity() + (tokens != nullptr ? tokens->capacity() : 0) + occurrences.footprint();
  }
  /// Empties the chunk, keeping its room; its identifiers are handed on
  /// or dropped before.
  void clear() {
    records.clear();
    tokens = nullptr;
    segments.clear();
    top_unopened = false;
    occurrences.clear();
    tally = RecordTally{};
  }
};

/// Takes each full chunk of the unit being produced, in order.
class ChunkSink {
 public:
  /// Virtual, for the pipeline's forms.
  virtual ~ChunkSink() = default;
  /// Takes a full chunk; returns an empty one to go on with.
  virtual std::unique_ptr<Chunk> hand_over(std::unique_ptr<Chunk> full) = 0;
  /// Waits until the unit being produced is the one being written.
  virtual void wait_for_turn() {}
};

/// Identifiers that wait for their line at most, before the layout catches up.
inline constexpr std::size_t kPendingTokens = 512;

/// One worker's means of producing units: its buffers and the state of the
/// file being read. Owned and used by one thread at a time.
struct UnitWorker {
  const Run* run = nullptr;                 ///< the run: what is never read as input
  const Settings* settings = nullptr;       ///< the run's options
  FileSystem* fs = nullptr;                 ///< where files are opened
  bool track_segments = false;              ///< note where each file's lines begin
  bool note_occurrences = false;            ///< note each identifier's place (Run::occurrences)
  std::size_t line_chars = 0;               ///< characters laid out of the source line, when noting
  uint64_t file_bytes_left = 0;             ///< of the file being laid out, by its size when opened: a chunk's room
  BlockPool read_blocks;                    ///< read buffers for the source files
  LineLayout layout;                        ///< the line being laid out
  std::string current_file_name;            ///< the file being read now
  int32_t include_depth = 0;                ///< source files open now
  Recorder* recorder = nullptr;             ///< where identifiers' batches come from; null with -l
  const ShardedTable* symbols = nullptr;    ///< the table: which shard records a name
  std::unique_ptr<Chunk> chunk;             ///< the chunk being filled
  ChunkSink* sink = nullptr;                ///< where full chunks go
  std::size_t pending = 0;                  ///< identifiers waiting for their line
  LineProbe probes[kPendingTokens];         ///< where each waiting identifier ended
  TokenPlace pending_at[kPendingTokens];    ///< where each one's line goes in chunk->tokens
};

/// Deepest nesting of open source files, the top-level file included.
inline constexpr int32_t kMaxIncludeDepth = 64;

/// Produces the unit of the top-level file `name`: every chunk but the last
/// goes to worker.sink, the last stays in worker.chunk. A unit ended by an
/// error (a read failure, a malformed #include name) has the message as its
/// last record and throws the request that ends the run.
void process_unit(UnitWorker& worker, const std::string& name);

}  // namespace qz
