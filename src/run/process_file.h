// Source files and #include: one top-level file with its whole include
// expansion (a unit) read, scanned and laid out by one worker, its output
// handed over in chunks, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/file_system.h"
#include "base/options.h"
#include "base/text_stream.h"
#include "listing/listing.h"
#include "xref/recorder.h"

namespace qz {

/// An identifier of a unit with the count of numbered lines laid out in the
/// unit before its line.
struct TokenSlot {
  char text[TokenBatch::kText];  ///< the name, NUL-terminated
  uint32_t length;               ///< characters of the name
  int32_t line;                  ///< numbered lines of the unit before its line
};

/// A piece of a unit's output: laid-out records and the identifiers found.
struct Chunk {
  static constexpr std::size_t kBytes = 1 << 18;  ///< record bytes that fill a chunk
  static constexpr std::size_t kTokens = 4096;    ///< identifiers a chunk holds at most

  RecordBuffer records;                  ///< the laid-out output
  std::unique_ptr<TokenSlot[]> tokens;   ///< the identifiers, in order
  std::size_t token_count = 0;           ///< identifiers held
  std::size_t token_capacity = 0;        ///< identifiers allocated

  /// Room for one more identifier.
  TokenSlot* add_token() {
    if (token_count == token_capacity) grow_tokens();
    return &tokens[token_count++];
  }
  /// True when the chunk is to be handed over: another full batch of
  /// identifiers might not fit, or the records have reached their size.
  bool full() const {
    return records.size() >= kBytes || token_count + TokenBatch::kMax > kTokens;
  }
  /// Bytes the chunk holds allocated.
  std::size_t footprint() const {
    return records.capacity() + token_capacity * sizeof(TokenSlot);
  }
  /// Empties the chunk, keeping its room.
  void clear() {
    records.clear();
    token_count = 0;
  }

 private:
  /// Doubles the room for identifiers, up to kTokens.
  void grow_tokens();
};

/// Takes each full chunk of the unit being produced, in order.
class ChunkSink {
 public:
  /// Virtual, for the pipeline's forms.
  virtual ~ChunkSink() = default;
  /// Takes a full chunk; returns an empty one to go on with.
  virtual std::unique_ptr<Chunk> hand_over(std::unique_ptr<Chunk> full) = 0;
};

/// One worker's means of producing units: its buffers and the state of the
/// file being read. Owned and used by one thread at a time.
struct UnitWorker {
  const Settings* settings = nullptr;       ///< the run's options
  FileSystem* fs = nullptr;                 ///< where files are opened
  const std::string* list_file = nullptr;   ///< the list file's name, with -o
  BlockPool read_blocks;                    ///< read buffers for the source files
  LineLayout layout;                        ///< the line being laid out
  std::string current_file_name;            ///< the file being read now
  int32_t include_depth = 0;                ///< source files open now
  std::unique_ptr<Chunk> chunk;             ///< the chunk being filled
  ChunkSink* sink = nullptr;                ///< where full chunks go
  std::size_t pending = 0;                  ///< identifiers waiting for their line
  LineProbe probes[TokenBatch::kMax];       ///< where each waiting identifier ended
};

/// Deepest nesting of open source files, the top-level file included.
inline constexpr int32_t kMaxIncludeDepth = 64;

/// Produces the unit of the top-level file `name`: every chunk but the last
/// goes to worker.sink, the last stays in worker.chunk. A unit ended by an
/// error (a read failure, a malformed #include name) has the message as its
/// last record and throws the request that ends the run.
void process_unit(UnitWorker& worker, const std::string& name);

}  // namespace qz
