#include "xref/recorder.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace qz {

namespace {

// Times a waiting thread looks again before it goes to sleep (some
// microseconds): long enough to ride out a short gap, short enough that a
// thread with nothing to do does not hold a core others could use.
constexpr int kSpins = 200;
// A sleeping recording thread is woken once this many batches wait for it,
// so that it records them in one go instead of being woken for each.
constexpr uint64_t kWakeAfter = 8;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

unsigned Recorder::recording_threads(unsigned cores) {
  // With the files laid out by many workers, one recording thread is busy
  // all the time on large tables (the generated input: 1.6-1.8 s with one,
  // 1.05-1.15 s with three; the whole Linux tree 3.7-3.9 s against 3.5-3.75 s);
  // a few cores are better left to the listing (two cores: one recorder).
  if (cores <= 1) return 0;
  return cores < 6 ? 1 : 3;
}

std::size_t Recorder::sorted_run(unsigned cores) {
  // The sort moves off the end of the run onto a thread of its own, which
  // pays only where a core is spare for it (the whole Linux tree: the sort
  // at the end 0.11 s of 15 cores).
  return cores < 6 ? 0 : kSortedRun;
}

Recorder::Recorder(ShardedTable& table, OutStream& console, bool threaded, int64_t threads_from,
                   std::size_t sorted_run)
    : table_(table),
      console_(console),
      threads_wanted_(threaded),
      threads_from_(threads_from),
      sorted_run_(sorted_run) {
  lanes_ = std::make_unique<Lane[]>(table_.shard_count());
}

void Recorder::start_threads() {
  threads_wanted_ = false;
  unsigned shards = table_.shard_count();
  for (unsigned s = 0; s < shards; ++s) table_.shard(s).defer_failures(true);
  try {
    // The memory each thread's table grows into is made ready on a thread
    // of its own: the recording threads are the ones the run waits for.
    for (unsigned s = 0; s < shards; ++s) {
      supplies_.push_back(std::make_unique<HugeBlockSupply>());
      table_.shard(s).set_block_supply(supplies_.back().get());
    }
    if (sorted_run_ != 0) sorter_ = std::make_unique<RunSorter>(table_);
    for (unsigned s = 0; s < shards; ++s) threads_.emplace_back(&Recorder::loop, this, s);
    threaded_ = true;
  } catch (...) {
    // Not every thread to be had (or no room to keep them): the ones made
    // end at once, and every batch is recorded as it is handed over, as
    // before, into memory the tables make themselves.
    stop_threads();
    stop_ = false;
  }
}

void Recorder::stop_threads() {
  stop_ = true;
  work_epoch_.fetch_add(1);
  work_epoch_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  sorter_.reset();
  for (unsigned s = 0; s < table_.shard_count(); ++s) {
    table_.shard(s).defer_failures(false);
    table_.shard(s).set_block_supply(nullptr);
  }
  supplies_.clear();
}

Recorder::~Recorder() { stop_threads(); }

void Recorder::record_shard(unsigned s, const TokenBatch& batch, uint64_t seq) {
  SymbolTable& table = table_.shard(s);
  const RecordBuffer& share = batch.share[s];
  const char* p = share.data();
  const char* end = p + share.size();
  // Each name needs its lookup slot, its record and its last block, one
  // after the other. The fetches of names a few places ahead are started
  // while a name is recorded, so they overlap instead of coming one by one;
  // a few at a time, since the processor can wait for only so many. The
  // names are taken a group at a time, their entries and hashes at hand.
  constexpr std::size_t kAhead = 16;
  constexpr std::size_t kGroup = 512;
  const char* entry[kGroup];
  uint32_t hash[kGroup];
  const char* at = nullptr;
  try {
    while (p != end) {
      std::size_t n = 0;
      for (; p != end && n < kGroup; ++n, p = TokenBatch::next_entry(p)) {
        entry[n] = p;
        hash[n] = TokenBatch::entry_hash(p);
      }
      for (std::size_t i = 0; i < n + 3 * kAhead; ++i) {
        if (i < n) table.prefetch(hash[i]);
        if (i >= kAhead && i - kAhead < n) table.prefetch_record(hash[i - kAhead]);
        if (i >= 2 * kAhead && i - 2 * kAhead < n) table.prefetch_last_block(hash[i - 2 * kAhead]);
        if (i >= 3 * kAhead) {
          std::size_t j = i - 3 * kAhead;
          at = entry[j];
          table.record_batch_reference(TokenBatch::entry_name(at), TokenBatch::entry_length(at),
                                 batch.base + TokenBatch::entry_line(at), hash[j]);
        }
      }
    }
  } catch (const SymbolTable::Failure& f) {
    fail(s, f.message, seq, at);
  } catch (const std::bad_alloc&) {
    fail(s, "\nERROR: Unable to allocate identifier block\n", seq, at);
  }
}

void Recorder::fail(unsigned s, const char* message, uint64_t seq, const char* entry) {
  lanes_[s].failure = message;
  lanes_[s].failed_at = seq << 32 | TokenBatch::entry_place(entry);
  failed_ = true;
}

bool Recorder::wait_for_batch(uint64_t seq) {
  for (int spin = 0; spin < kSpins; ++spin) {
    if (published_.load(std::memory_order_acquire) > seq) return true;
    if (stop_.load(std::memory_order_relaxed)) return false;
    relax();
  }
  // Counted as asleep before looking once more, so that a batch handed over
  // after this look finds the count and wakes this thread; a wake-up between
  // the look and the wait changes the epoch, and the wait returns at once.
  sleepers_.fetch_add(1);
  for (;;) {
    uint32_t epoch = work_epoch_.load();
    if (published_.load() > seq || stop_.load()) break;
    work_epoch_.wait(epoch);
  }
  sleepers_.fetch_sub(1);
  return !stop_.load();
}

void Recorder::release(TokenBatch* batch) {
  if (batch->readers.fetch_sub(1) == 1) discard(batch);
}

void Recorder::loop(unsigned s) {
  Lane& lane = lanes_[s];
  for (uint64_t seq = 0;; ++seq) {
    if (!wait_for_batch(seq)) return;
    TokenBatch* batch = ring_[seq % kRing];
    // After a failure nothing more is recorded here; the batches are still
    // read to the end, so they come back and nobody waits for this thread.
    if (lane.failure == nullptr) {
      record_shard(s, *batch, seq);
      if (sorter_ != nullptr && table_.alpha(s).gathered() >= sorted_run_) sorter_->cut_and_sort(s);
    }
    release(batch);
    lane.done.store(seq + 1);
    // The handing thread sleeps until every thread has reached its mark; the
    // thread that finds itself past it wakes it (a spare wake-up is harmless).
    if (producer_waiting_.load() && seq + 1 >= room_wanted_.load()) {
      room_epoch_.fetch_add(1);
      room_epoch_.notify_one();
    }
  }
}

void Recorder::wake_sleepers() {
  if (sleepers_.load() == 0) return;
  work_epoch_.fetch_add(1);
  work_epoch_.notify_all();
}

void Recorder::wait_for_lanes(uint64_t seq) {
  // Sleepers left waiting for a fuller ring are needed now.
  wake_sleepers();
  auto all_done = [&] {
    for (unsigned s = 0; s < table_.shard_count(); ++s) {
      if (lanes_[s].done.load() < seq) return false;
    }
    return true;
  };
  for (int spin = 0; spin < kSpins; ++spin) {
    if (all_done()) return;
    relax();
  }
  room_wanted_.store(seq);
  producer_waiting_.store(true);
  for (;;) {
    uint32_t epoch = room_epoch_.load();
    if (all_done()) break;
    room_epoch_.wait(epoch);
  }
  producer_waiting_.store(false);
}

void Recorder::check_failure() {
  if (!failed_.load()) return;
  // Every thread goes on to the last batch handed over, recording or not,
  // so once all are there no failure earlier than the one found can come.
  wait_for_lanes(published_.load());
  const char* message = nullptr;
  uint64_t first = UINT64_MAX;
  for (unsigned s = 0; s < table_.shard_count(); ++s) {
    if (lanes_[s].failure != nullptr && lanes_[s].failed_at < first) {
      first = lanes_[s].failed_at;
      message = lanes_[s].failure;
    }
  }
  console_.write(message);
  exit_run(1);
}

TokenBatch* Recorder::acquire() {
  std::lock_guard<std::mutex> lock(free_mutex_);
  if (free_.empty()) {
    // Room in the free list for every batch, so that giving one back (on a
    // recording thread too) never allocates.
    auto batch = std::make_unique<TokenBatch>();
    batch->reset(table_.shard_count());
    free_.reserve(all_.size() + 1);
    all_.push_back(std::move(batch));
    return all_.back().get();
  }
  TokenBatch* batch = free_.back();
  free_.pop_back();
  return batch;
}

void Recorder::discard(TokenBatch* batch) {
  batch->reset(table_.shard_count());
  std::lock_guard<std::mutex> lock(free_mutex_);
  // Many batches are out while the pipeline holds much output ahead; once
  // they come back, the room of those beyond what the ring needs is freed.
  if (free_.size() >= kKeptRoom) {
    for (RecordBuffer& b : batch->share) b.release();
  }
  free_.push_back(batch);
}

void Recorder::submit(TokenBatch* batch) {
  // The threads may be asked to take over only once the table is large;
  // they do so from a batch boundary, so each shard still sees its names in
  // order. By default they start with the first batch: a batch is handed
  // over as a pointer, and the writing thread has enough to do (kernel/ of
  // Linux: 94 ms recorded here until 65,536 names, 78 ms on the threads).
  if (threads_wanted_ && table_.unique_symbols() >= threads_from_) start_threads();
  if (!threaded_) {
    for (unsigned s = 0; s < table_.shard_count(); ++s) record_shard(s, *batch, 0);
    discard(batch);
    check_failure();
    return;
  }
  check_failure();
  uint64_t seq = published_.load(std::memory_order_relaxed);
  // The slot of batch seq is free once every thread is past seq - kRing.
  if (seq >= kRing) wait_for_lanes(seq - kRing + 1);
  batch->readers.store(table_.shard_count(), std::memory_order_relaxed);
  ring_[seq % kRing] = batch;
  published_.store(seq + 1);
  if (sleepers_.load() != 0) {
    uint64_t behind = 0;
    for (unsigned s = 0; s < table_.shard_count(); ++s) behind = std::max(behind, seq + 1 - lanes_[s].done.load());
    if (behind >= kWakeAfter) wake_sleepers();
  }
}

void Recorder::finish() {
  if (!threaded_) return;
  wait_for_lanes(published_.load());
  check_failure();
  if (sorter_ != nullptr) sorter_->finish();
}

}  // namespace qz
