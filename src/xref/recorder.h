// Recording identifiers on a thread of its own, in the order the scan finds
// them, while the scan and the listing go on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/out_stream.h"
#include "base/exit.h"
#include "xref/symbols.h"

namespace qz {

/// Identifiers with their listing line numbers, to be recorded in order.
struct TokenBatch {
  static constexpr std::size_t kMax = 256;  ///< identifiers a batch holds
  static constexpr std::size_t kText = 66;  ///< bytes kept of each name, NUL included

  std::size_t count = 0;       ///< identifiers in the batch
  LineNumber lines[kMax];      ///< the listing line of each
  uint32_t lengths[kMax];      ///< the length of each name
  uint32_t hashes[kMax];       ///< lookup_hash of each name, filled when recorded
  char text[kMax][kText];      ///< each name, NUL-terminated
};

/// Records a batch into the table, in order.
void record_batch(SymbolTable& table, TokenBatch& batch);

/// Takes filled batches and records them on its own thread, one after the
/// other, so that the symbol table's memory waits overlap the scan. Nothing
/// else touches the table until finish() has returned.
class Recorder {
 public:
  /// Starts the recording thread for table; failures are told on console.
  Recorder(SymbolTable& table, OutStream& console);
  /// Stops the thread; batches not yet recorded are dropped.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  /// An empty batch to fill; waits while every batch is in use.
  TokenBatch* acquire();
  /// Hands a filled batch over for recording.
  void submit(TokenBatch* batch);
  /// Waits until every batch handed over is recorded. A failure of the
  /// recording thread (memory exhausted) ends the run here with its message.
  void finish();

 private:
  /// The recording thread: records queued batches until stopped.
  void loop();
  /// Ends the run with the recording thread's message, if it failed.
  void check_failure();

  static constexpr std::size_t kBatches = 8;  ///< batches in use at most

  SymbolTable& table_;                             ///< where identifiers go
  OutStream& console_;                             ///< where a failure is told
  std::vector<std::unique_ptr<TokenBatch>> all_;   ///< every batch, owned
  std::vector<TokenBatch*> free_;                  ///< batches ready to fill
  std::deque<TokenBatch*> queue_;                  ///< filled batches, oldest first
  bool busy_ = false;                              ///< the thread is recording a batch
  bool stop_ = false;                              ///< the thread is to end
  const char* failure_ = nullptr;                  ///< message of the thread's failure
  bool threaded_ = false;                          ///< the recording thread runs
  std::mutex mutex_;                               ///< guards the fields above
  std::condition_variable changed_;                ///< signals any change of them
  std::thread thread_;                             ///< the recording thread
};

}  // namespace qz
