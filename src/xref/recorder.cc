#include "xref/recorder.h"

#include <new>
#include <system_error>

namespace qz {

void record_batch(SymbolTable& table, TokenBatch& batch) {
  std::size_t n = batch.count;
  // Each name needs its lookup slot, its record and its last block, one
  // after the other. The fetches of names a few places ahead are started
  // while a name is recorded, so they overlap instead of coming one by one;
  // a few at a time, since the processor can wait for only so many.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < n + 3 * kAhead; ++i) {
    if (i < n) {
      batch.hashes[i] = lookup_hash(batch.text[i], batch.lengths[i]);
      table.prefetch(batch.hashes[i]);
    }
    if (i >= kAhead && i - kAhead < n) table.prefetch_record(batch.hashes[i - kAhead]);
    if (i >= 2 * kAhead && i - 2 * kAhead < n) table.prefetch_last_block(batch.hashes[i - 2 * kAhead]);
    if (i >= 3 * kAhead) {
      std::size_t j = i - 3 * kAhead;
      table.record_reference(batch.text[j], batch.lengths[j], batch.lines[j], batch.hashes[j]);
    }
  }
  batch.count = 0;
}

Recorder::Recorder(SymbolTable& table, OutStream& console) : table_(table), console_(console) {
  for (std::size_t i = 0; i < kBatches; ++i) {
    all_.push_back(std::make_unique<TokenBatch>());
    free_.push_back(all_.back().get());
  }
  table_.defer_failures(true);
  try {
    thread_ = std::thread(&Recorder::loop, this);
    threaded_ = true;
  } catch (const std::system_error&) {
    // No thread to be had: every batch is recorded as it is handed over.
    table_.defer_failures(false);
  }
}

Recorder::~Recorder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (threaded_) thread_.join();
  table_.defer_failures(false);
}

void Recorder::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    TokenBatch* batch = queue_.front();
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    const char* failed = nullptr;
    try {
      record_batch(table_, *batch);
    } catch (const SymbolTable::Failure& f) {
      failed = f.message;
    } catch (const std::bad_alloc&) {
      failed = "\nERROR: Unable to allocate identifier block\n";
    }
    lock.lock();
    busy_ = false;
    batch->count = 0;
    free_.push_back(batch);
    if (failed != nullptr) {
      // Nothing more is recorded; the run ends where the scan next asks.
      failure_ = failed;
      for (TokenBatch* b : queue_) free_.push_back(b);
      queue_.clear();
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

void Recorder::check_failure() {
  const char* message = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    message = failure_;
  }
  if (message != nullptr) {
    console_.write(message);
    exit_run(1);
  }
}

TokenBatch* Recorder::acquire() {
  TokenBatch* batch = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || failure_ != nullptr; });
    if (failure_ == nullptr) {
      batch = free_.back();
      free_.pop_back();
    }
  }
  if (batch == nullptr) check_failure();
  return batch;
}

void Recorder::submit(TokenBatch* batch) {
  if (!threaded_) {
    record_batch(table_, *batch);
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(batch);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_ == nullptr) {
      queue_.push_back(batch);
    } else {
      free_.push_back(batch);
    }
  }
  changed_.notify_all();
  check_failure();
}

void Recorder::finish() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || failure_ != nullptr; });
  }
  check_failure();
}

}  // namespace qz
