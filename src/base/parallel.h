// Sharing independent pieces of work out to a pool of threads made once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/cores.h"

namespace qz {

/// Threads of a run's pool at most, the thread that starts a round counted:
/// the helpers that make the listing's and the report's texts.
inline constexpr unsigned kRunPoolThreads = 8;

/// Threads worth using for work split `pieces` ways: at most `most`, no more
/// than the usable cores, and one when there is little to share.
inline unsigned worker_count(std::size_t pieces, unsigned most) {
  unsigned cores = usable_cores();
  unsigned n = cores < most ? cores : most;
  if (n == 0 || pieces < 2) n = 1;
  return n;
}

/// A fixed set of helper threads that take part in one round of work at a
/// time, with the thread that starts the round among them. The helpers are
/// made at the first round that can use them and live until the pool goes,
/// so a run makes them once however many rounds it has. Rounds are started
/// by one thread at a time.
class WorkerPool {
 public:
  /// A pool of at most `threads` threads in all, the caller of a round
  /// counted among them; none is made yet.
  explicit WorkerPool(unsigned threads) : wanted_(threads == 0 ? 0 : threads - 1) {}
  /// Ends and joins the helpers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Calls job(i) for every i in [0, count) on the pool's threads, this one
  /// among them, each taking the next piece in turn. The first exception a
  /// job throws is thrown again here once every piece is done or skipped.
  template <typename Job>
  void share_out(std::size_t count, Job job) {
    if (count == 0) return;
    if (count == 1 || wanted_ == 0) {
      for (std::size_t i = 0; i < count; ++i) job(i);
      return;
    }
    run_round(count, [](void* context, std::size_t i) { (*static_cast<Job*>(context))(i); }, &job);
  }
  /// Starts a round of job(i) for every i in [0, count) on the helpers
  /// alone and returns at once, so that this thread can do other work in
  /// the meantime; job must live until end_round(). Without helpers nothing
  /// is done until end_round().
  template <typename Job>
  void begin_round(std::size_t count, Job& job) {
    begin(count, [](void* context, std::size_t i) { (*static_cast<Job*>(context))(i); }, &job);
  }
  /// Joins the round begun: takes the pieces left, waits for the helpers
  /// and throws again the first exception a job threw.
  void end_round();
  /// Ends the round begun without doing the pieces not yet taken, and
  /// without throwing (for leaving a scope by an exception).
  void abandon_round() noexcept;

 private:
  /// One piece of a round's work, given its context.
  using Piece = void (*)(void* context, std::size_t i);
  /// Runs one round on the helpers and this thread.
  void run_round(std::size_t count, Piece piece, void* context) {
    begin(count, piece, context);
    end_round();
  }
  /// Hands a round to the helpers.
  void begin(std::size_t count, Piece piece, void* context);
  /// Waits until no helper is inside the round; returns its first exception.
  std::exception_ptr wait_for_helpers();
  /// Makes the helpers (as many as can be had).
  void start();
  /// A helper: takes part in every round until the pool ends.
  void helper_loop();
  /// Takes pieces of a round until none is left: the round's fields as
  /// read under the lock by the thread that takes part in it.
  void take_pieces(Piece piece, void* context, std::size_t count);

  unsigned wanted_;                 ///< helpers to make
  bool started_ = false;            ///< start() has run
  std::vector<std::thread> helpers_;  ///< the helper threads

  std::mutex mutex_;                 ///< guards the round fields below
  std::condition_variable wake_;     ///< a round began, or the pool ends
  std::condition_variable done_;     ///< a helper left the round
  uint64_t round_ = 0;               ///< number of the current round
  bool open_ = false;                ///< helpers may still join the current round
  bool stop_ = false;                ///< the helpers are to end
  unsigned busy_ = 0;                ///< helpers inside the current round
  Piece piece_ = nullptr;            ///< the current round's work
  void* context_ = nullptr;          ///< its context
  std::size_t count_ = 0;            ///< its number of pieces
  std::atomic<std::size_t> next_{0};  ///< the next piece to take
  std::exception_ptr failure_;       ///< the first exception of the round
};

inline WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

inline void WorkerPool::start() {
  started_ = true;
  for (unsigned t = 0; t < wanted_; ++t) {
    try {
      helpers_.emplace_back(&WorkerPool::helper_loop, this);
    } catch (const std::system_error&) {
      break;  // fewer helpers, or none: the caller does the rest
    }
  }
}

inline void WorkerPool::take_pieces(Piece piece, void* context, std::size_t count) {
  try {
    for (std::size_t i = next_++; i < count; i = next_++) piece(context, i);
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
    next_ = count;  // the pieces not yet begun are skipped
  }
}

inline void WorkerPool::helper_loop() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || (open_ && round_ != seen); });
    if (stop_) return;
    // A helper joins a round only while it is open, and copies its fields
    // here: once the round is closed the caller writes the next one's, and
    // a helper that woke late must not run the new pieces with the old job.
    seen = round_;
    ++busy_;
    Piece piece = piece_;
    void* context = context_;
    std::size_t count = count_;
    lock.unlock();
    take_pieces(piece, context, count);
    lock.lock();
    if (--busy_ == 0) done_.notify_all();
  }
}

inline void WorkerPool::begin(std::size_t count, Piece piece, void* context) {
  if (!started_) start();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    piece_ = piece;
    context_ = context;
    count_ = count;
    next_ = 0;
    failure_ = nullptr;
    ++round_;
    open_ = true;
  }
  wake_.notify_all();
}

inline std::exception_ptr WorkerPool::wait_for_helpers() {
  // Every piece is taken; wait for the helpers inside the round, so that
  // none touches its work after this returns, and close it in the same hold
  // of the lock: a helper that wakes later does not join it.
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  open_ = false;
  std::exception_ptr failure = failure_;
  failure_ = nullptr;
  return failure;
}

inline void WorkerPool::end_round() {
  take_pieces(piece_, context_, count_);
  std::exception_ptr failure = wait_for_helpers();
  if (failure) std::rethrow_exception(failure);
}

inline void WorkerPool::abandon_round() noexcept {
  next_ = count_;
  wait_for_helpers();
}

}  // namespace qz
