// Recording identifiers on threads of their own, in the order the scan finds
// them, while the scan and the listing go on: one thread for each shard of
// the table, every thread reading its own share of every batch.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/exit.h"
#include "base/huge_memory.h"
#include "base/line_number.h"
#include "base/out_stream.h"
#include "base/record_buffer.h"
#include "xref/run_sorter.h"
#include "xref/shards.h"

namespace qz {

/// Where add() put a name in its batch, to give it its line later.
struct TokenPlace {
  uint32_t shard;  ///< the share that holds it
  uint32_t at;     ///< where its entry begins in the share
};

/// A run of identifiers with their listing lines, to be recorded in order:
/// filled by one thread, which works out each name's shard and lookup hash,
/// then read by every recording thread at once, each its own share. Each
/// entry of a share is the name's line less `base` (8 bytes), its
/// lookup_hash (4), its place among all the batch's names (4), its length
/// (1) and the name with its NUL.
struct TokenBatch {
  static constexpr std::size_t kText = 66;              ///< longest name, NUL included
  static constexpr std::size_t kHead = 17;              ///< bytes in front of each name
  static constexpr std::size_t kFullBytes = 1 << 17;    ///< entry bytes that fill a batch
  static constexpr std::size_t kShortName = 32;         ///< bytes add() copies of a short name
  static constexpr std::size_t kLineAt = 0;             ///< where an entry holds its line less base
  static constexpr std::size_t kHashAt = 8;             ///< ... its lookup hash
  static constexpr std::size_t kPlaceAt = 12;           ///< ... its place among the batch's names
  static constexpr std::size_t kLengthAt = 16;          ///< ... its name's length

  /// Empties the batch for a table of `shards` shards, keeping its room.
  void reset(unsigned shards) {
    for (unsigned s = 0; s < ShardedTable::kMaxShards; ++s) share[s].clear();
    shard_count = shards;
    count = 0;
    base = 0;
  }
  /// Appends name (length bytes, followed by its NUL and readable to
  /// kText bytes) to the share of shard s with its lookup hash; its line
  /// is set later through the place returned.
  TokenPlace add(unsigned s, const char* name, uint32_t length, uint32_t hash) {
    RecordBuffer& b = share[s];
    // A fixed size the compiler copies without a call: 32 bytes for a
    // short name, else the whole buffer; only the name and its NUL are kept.
    char* p = b.reserve_raw(kHead + kText);
    std::memcpy(p + kHashAt, &hash, 4);
    std::memcpy(p + kPlaceAt, &count, 4);
    p[kLengthAt] = static_cast<char>(length);
    if (length < kShortName) {
      std::memcpy(p + kHead, name, kShortName);
    } else {
      std::memcpy(p + kHead, name, kText);
    }
    TokenPlace place{s, static_cast<uint32_t>(b.size())};
    b.commit_raw(kHead + length + 1);
    ++count;
    return place;
  }
  /// Appends name, as add() above, to the share of the shard of table
  /// that records it, with its lookup hash worked out here.
  TokenPlace add(const ShardedTable& table, const char* name, uint32_t length) {
    return add(table.shard_of(name, length), name, length, lookup_hash(name, length));
  }
  /// The same, with its line less base given at once.
  void add(const ShardedTable& table, const char* name, uint32_t length, LineNumber local) {
    set_line(add(table, name, length), local);
  }
  /// Sets the line, less base, of the name at place.
  void set_line(TokenPlace place, LineNumber local) {
    std::memcpy(share[place.shard].data() + place.at + kLineAt, &local, sizeof local);
  }

  /// The line less base of the entry at e.
  static LineNumber entry_line(const char* e) {
    LineNumber local;
    std::memcpy(&local, e + kLineAt, sizeof local);
    return local;
  }
  /// The lookup hash of the entry at e.
  static uint32_t entry_hash(const char* e) {
    uint32_t h;
    std::memcpy(&h, e + kHashAt, 4);
    return h;
  }
  /// The place among the batch's names of the entry at e.
  static uint32_t entry_place(const char* e) {
    uint32_t place;
    std::memcpy(&place, e + kPlaceAt, 4);
    return place;
  }
  /// The length of the name of the entry at e.
  static uint32_t entry_length(const char* e) { return static_cast<unsigned char>(e[kLengthAt]); }
  /// The NUL-terminated name of the entry at e.
  static const char* entry_name(const char* e) { return e + kHead; }
  /// The entry after the one at e.
  static const char* next_entry(const char* e) { return e + kHead + entry_length(e) + 1; }
  /// Entry bytes held.
  std::size_t bytes() const {
    std::size_t n = 0;
    for (unsigned s = 0; s < shard_count; ++s) n += share[s].size();
    return n;
  }
  /// Bytes of memory the shares hold.
  std::size_t capacity() const {
    std::size_t n = 0;
    for (const RecordBuffer& b : share) n += b.capacity();
    return n;
  }
  /// Whether the batch is full.
  bool full() const { return bytes() >= kFullBytes; }

  RecordBuffer share[ShardedTable::kMaxShards];  ///< each shard's entries, in order
  unsigned shard_count = 1;                      ///< shares in use
  uint32_t count = 0;                            ///< names in the batch
  LineNumber base = 0;                           ///< the listing line the entries' lines count from
  std::atomic<unsigned> readers{0};              ///< recording threads yet to read it
};

/// Takes filled batches and records them into the table, each shard on a
/// thread of its own that reads its share of every batch in the order
/// handed over; or, without threads (and, when asked, while the table is
/// small), on the thread that hands them over. Nothing else touches
/// the table until finish() returns.
class Recorder {
 public:
  static constexpr int64_t kThreadsFrom = 0;  ///< identifiers made before the threads start, by default
  static constexpr std::size_t kSortedRun = 65536;  ///< identifiers of a shard sorted together, by default

  /// Records into table as batches are handed over, and when `threaded`,
  /// once the table holds threads_from identifiers, on one thread per shard
  /// (if the threads can be had); failures are told on console. With the
  /// threads and a sorted_run, each shard's new identifiers are sorted on a
  /// thread of their own, sorted_run at a time, while recording goes on.
  Recorder(ShardedTable& table, OutStream& console, bool threaded, int64_t threads_from = kThreadsFrom,
           std::size_t sorted_run = 0);
  /// Stops and joins the threads without waiting for the ring: a thread
  /// still spinning records what was handed over before it sees the stop,
  /// a sleeping one ends at once. finish() is what waits for every batch.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  /// Shards (each with its thread) worth using on a machine of `cores`
  /// cores; 0 when recording is best done without a thread of its own.
  static unsigned recording_threads(unsigned cores);
  /// Identifiers of a shard worth sorting together while recording on a
  /// machine of `cores` cores; 0 when the sort is best left to the end.
  static std::size_t sorted_run(unsigned cores);

  /// An empty batch to fill, for the table's shards; safe from any
  /// thread, and never waits.
  TokenBatch* acquire();
  /// Gives back a batch from acquire() that will not be handed over; safe
  /// from any thread. The run does not call it (a dropped unit's batches
  /// stay owned here until the recorder goes); the recorder itself gives
  /// back every batch read through it.
  void discard(TokenBatch* batch);
  /// Hands a filled batch over for recording; batches are recorded in the
  /// order of these calls, which come from one thread. Waits while many
  /// batches wait for recording.
  void submit(TokenBatch* batch);
  /// Waits until every batch handed over is recorded, and gives what was
  /// sorted meanwhile back to the shards' indexes. A failure of a recording
  /// thread (memory exhausted) ends the run here with its message.
  void finish();

 private:
  /// One recording thread's place in the stream of batches.
  struct alignas(64) Lane {
    std::atomic<uint64_t> done{0};       ///< batches it has finished with
    const char* failure = nullptr;       ///< message of its failure, if any
    uint64_t failed_at = 0;              ///< where: batch << 32 | place in it
  };
  static constexpr uint64_t kRing = 64;  ///< batches handed over and not yet recorded, at most
  static constexpr std::size_t kKeptRoom = 2 * kRing;  ///< free batches that keep their room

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
  /// Notes the failure of shard s's thread at the entry of batch seq.
  void fail(unsigned s, const char* message, uint64_t seq, const char* entry);
  /// Records the names of shard s in batch, in order.
  void record_shard(unsigned s, const TokenBatch& batch, uint64_t seq);

  ShardedTable& table_;                           ///< where identifiers go
  OutStream& console_;                            ///< where a failure is told
  bool threaded_ = false;                         ///< the recording threads run
  bool threads_wanted_ = false;                   ///< the threads are to start once the table is large
  int64_t threads_from_;                          ///< identifiers made before they start
  std::size_t sorted_run_;                        ///< identifiers a shard gathers before they are sorted; 0: never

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
  std::atomic<uint64_t> room_wanted_{0};          ///< batches every thread must finish to wake it
  // Sleepers wait on these counts, which change at each wake-up (futex
  // waits: no lock is taken to sleep or to wake).
  std::atomic<uint32_t> work_epoch_{0};           ///< a batch was handed over, or stop
  std::atomic<uint32_t> room_epoch_{0};           ///< a thread reached the handing thread's mark
  /// Each shard's record memory, made ahead while its thread records
  /// (declared before the threads, which use them, and gone after them).
  std::vector<std::unique_ptr<HugeBlockSupply>> supplies_;
  /// Sorts what the shards gather while the threads record (declared
  /// before the threads, which hand it their segments, and gone after them).
  std::unique_ptr<RunSorter> sorter_;
  std::vector<std::thread> threads_;              ///< the recording threads
};

}  // namespace qz
