// Recording identifiers on threads of their own, in the order the scan finds
// them, while the scan and the listing go on: one thread for each shard of
// the table, every thread reading every batch and recording its own names.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/exit.h"
#include "base/line_number.h"
#include "base/out_stream.h"
#include "xref/shards.h"

namespace qz {

/// Identifiers with their listing line numbers, to be recorded in order.
/// Filled by one thread, then read by every recording thread at once.
struct TokenBatch {
  static constexpr std::size_t kMax = 512;  ///< identifiers a batch holds
  static constexpr std::size_t kText = 66;  ///< bytes kept of each name, NUL included

  /// Appends a name: kText bytes are copied from token, whose name of
  /// `length` bytes is NUL-terminated.
  void add(const char* token, uint32_t length) {
    std::memcpy(text[count], token, kText);
    lengths[count] = length;
    ++count;
  }
  /// Works out every name's hashes, for a thread that fills batches while
  /// others wait to hand them over; a batch handed over without them has
  /// them worked out by the recording threads instead.
  void hash_names() {
    for (std::size_t i = 0; i < count; ++i) {
      hashes[i] = lookup_hash(text[i], lengths[i]);
      buckets[i] = static_cast<uint16_t>(hash_index(text[i], lengths[i]));
    }
    hashed = true;
  }
  /// Whether the batch is full.
  bool full() const { return count == kMax; }

  std::size_t count = 0;   ///< identifiers in the batch
  bool hashed = false;     ///< hashes and buckets are filled
  LineNumber base = 0;     ///< the listing line that `local` counts from
  LineNumber local[kMax];  ///< the listing line of each, less base
  uint32_t lengths[kMax];  ///< the length of each name
  uint32_t hashes[kMax];   ///< lookup_hash of each name, once hashed
  uint16_t buckets[kMax];  ///< hash_index of each name, once hashed
  char text[kMax][kText];  ///< each name, NUL-terminated
  std::atomic<unsigned> readers{0};  ///< recording threads yet to read it
};

/// Takes filled batches and records them into the table, each shard on a
/// thread of its own that reads every batch in the order handed over and
/// records the names of its buckets; or, without threads and while the
/// table is small, on the thread that hands them over. Nothing else touches
/// the table until finish() returns.
class Recorder {
 public:
  static constexpr int64_t kThreadsFrom = 65536;  ///< identifiers made before the threads start

  /// Records into table as batches are handed over, and when `threaded`,
  /// once the table holds threads_from identifiers, on one thread per shard
  /// (if the threads can be had); failures are told on console.
  Recorder(ShardedTable& table, OutStream& console, bool threaded, int64_t threads_from = kThreadsFrom);
  /// Stops the threads; batches not yet recorded are dropped.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  /// Shards (each with its thread) worth using on a machine of `cores`
  /// cores; 0 when recording is best done without a thread of its own.
  static unsigned recording_threads(unsigned cores);

  /// An empty batch to fill; safe from any thread, and never waits.
  TokenBatch* acquire();
  /// Gives back a batch from acquire() that will not be handed over (its
  /// unit's work was dropped); safe from any thread.
  void discard(TokenBatch* batch);
  /// Hands a filled batch over for recording; batches are recorded in the
  /// order of these calls, which come from one thread. Waits while many
  /// batches wait for recording.
  void submit(TokenBatch* batch);
  /// Waits until every batch handed over is recorded. A failure of a
  /// recording thread (memory exhausted) ends the run here with its message.
  void finish();

 private:
  /// One recording thread's place in the stream of batches.
  struct alignas(64) Lane {
    std::atomic<uint64_t> done{0};       ///< batches it has finished with
    const char* failure = nullptr;       ///< message of its failure, if any
    uint64_t failed_at = 0;              ///< where: batch * kMax + token
  };
  static constexpr uint64_t kRing = 64;  ///< batches handed over and not yet recorded, at most

  /// Starts the recording threads, or goes on without them.
  void start_threads();
  /// Ends and joins the recording threads; the table ends failures itself again.
  void stop_threads();
  /// The recording thread of shard s.
  void loop(unsigned s);
  /// Waits until batch `seq` is handed over; false when stopped first.
  bool wait_for_batch(uint64_t seq);
  /// Returns a batch that every thread has read to the free list.
  void release(TokenBatch* batch);
  /// Wakes the recording threads if any sleeps.
  void wake_sleepers();
  /// Waits until every thread has finished with batch seq - 1 (and so
  /// with all before it).
  void wait_for_lanes(uint64_t seq);
  /// Ends the run with the earliest failure once every thread has stopped
  /// at or after it, if a thread has failed.
  void check_failure();
  /// Records the names of shard s in batch, in order.
  void record_shard(unsigned s, const TokenBatch& batch, uint64_t seq);

  ShardedTable& table_;                           ///< where identifiers go
  OutStream& console_;                            ///< where a failure is told
  bool threaded_ = false;                         ///< the recording threads run
  bool threads_wanted_ = false;                   ///< the threads are to start once the table is large
  int64_t threads_from_;                          ///< identifiers made before they start

  std::mutex free_mutex_;                         ///< guards all_ and free_
  std::vector<std::unique_ptr<TokenBatch>> all_;  ///< every batch, owned
  std::vector<TokenBatch*> free_;                 ///< batches ready to fill

  TokenBatch* ring_[kRing] = {};                  ///< batch seq sits at seq % kRing
  std::atomic<uint64_t> published_{0};            ///< batches handed over
  std::unique_ptr<Lane[]> lanes_;                 ///< one per recording thread
  std::atomic<bool> failed_{false};               ///< some thread has failed
  std::atomic<bool> stop_{false};                 ///< the threads are to end
  // A thread sleeps only after finding nothing to do for a while, and is
  // woken only when it sleeps: the counts say whether a wake-up is needed.
  std::atomic<unsigned> sleepers_{0};             ///< recording threads asleep
  std::atomic<bool> producer_waiting_{false};     ///< the handing thread is asleep
  std::mutex mutex_;                              ///< for sleeping and waking
  std::condition_variable work_;                  ///< a batch was handed over, or stop
  std::condition_variable room_;                  ///< a thread finished a batch
  std::vector<std::thread> threads_;              ///< the recording threads
};

}  // namespace qz
