// The chunks of the listing between the ordered stage, which works out
// where each one's lines begin, and their writing: each chunk is made into
// text by whichever thread claims it first (the pool's helpers, or the
// ordered stage rather than wait), and the ordered stage writes the texts
// in order. No thread but the ordered stage touches the streams.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "base/line_number.h"
#include "listing/listing.h"
#include "run/process_file.h"

namespace qz {

/// A fixed ring of chunks on their way from the ordered stage to their text.
class TextRing {
 public:
  /// Chunks taken and not yet written, at most.
  static constexpr std::size_t kSlots = 16;
  /// Jobs waiting unclaimed for each maker awake before another is woken.
  static constexpr std::size_t kWakeAfter = 4;

  /// A ring whose makers, out of work, look for more for a while before
  /// they sleep when `spin` (worth it only with cores to spare).
  explicit TextRing(bool spin) : spin_(spin) {}

  /// One chunk and what is needed to make and write its text.
  struct Job {
    std::unique_ptr<Chunk> chunk;  ///< the records, the identifiers, the notes
    LineNumber base = 0;           ///< listing line where the chunk's unit began
    ListingPlace place;            ///< where its lines begin
    ListingStyle style;            ///< how its records are written
    NumberText number;             ///< the maker's scratch number text
    ListingText text;              ///< the text made
    std::exception_ptr failure;    ///< what making the text threw, if anything
  };

  TextRing(const TextRing&) = delete;
  TextRing& operator=(const TextRing&) = delete;

  // The ordered stage's side (one thread).

  /// True when every slot holds a chunk not yet written.
  bool full() const { return queued() - written_ == kSlots; }
  /// True when no chunk waits to be written.
  bool empty() const { return queued() == written_; }
  /// The free slot to fill next (the ring is not full).
  Job& next_free() { return jobs_[queued() % kSlots]; }
  /// Hands the slot filled to the makers.
  void queue();
  /// The oldest job once its text is made, or null when it is not yet.
  Job* made_oldest();
  /// The oldest job, waiting until its text is made and making texts of
  /// jobs not yet claimed in the meantime (the ring is not empty).
  Job& wait_oldest();
  /// Frees the oldest job's slot once it is written.
  void pop() { ++written_; }

  // The makers' side.

  /// Makes the texts of jobs in order of queueing until the ring closes.
  void help();
  /// Ends help() on every thread; the jobs not yet made stay so.
  void close();

 private:
  /// Jobs queued.
  std::size_t queued() const { return queued_.load(std::memory_order_relaxed); }
  /// Looks for a job queued after `seen` for a short while, without the lock.
  bool spin_for_work(std::size_t seen) const;
  /// Makes job's text; a failure is kept in the job.
  static void make(Job& job) noexcept;
  /// Claims and makes job i, marking it made. Called with lock held, which
  /// it leaves while making and holds again when it returns.
  void make_claimed(std::size_t i, std::unique_lock<std::mutex>& lock);

  const bool spin_;              ///< makers look for work a while before sleeping
  Job jobs_[kSlots];             ///< job i sits in slot i % kSlots
  bool made_[kSlots] = {};       ///< the slot's text is made
  std::size_t written_ = 0;      ///< jobs written (the ordered stage's own)
  std::mutex mutex_;             ///< guards the fields below and made_
  std::atomic<std::size_t> queued_{0};  ///< jobs queued (changed only under the lock)
  std::size_t claimed_ = 0;      ///< jobs claimed by a maker
  unsigned awake_ = 0;           ///< makers in help() that are not asleep
  unsigned waking_ = 0;          ///< makers woken that have not yet woken up
  bool closed_ = false;          ///< the makers are to leave
  std::atomic<bool> closed_seen_{false};  ///< closed_, for makers that look without the lock
  std::condition_variable work_;   ///< a job was queued, or the ring closed
  std::condition_variable ready_;  ///< the oldest job was made
};

}  // namespace qz
