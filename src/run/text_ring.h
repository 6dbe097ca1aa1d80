// The chunks of the listing between the ordered stage, which works out
// where each one's lines begin, and their writing: each chunk is made into
// text by whichever thread claims it first (the pool's helpers, or the
// ordered stage rather than wait), and the ordered stage writes the texts
// in order. No thread but the ordered stage touches the streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "base/line_number.h"
#include "base/ordered_ring.h"
#include "listing/listing.h"
#include "run/process_file.h"

namespace qz {

/// A fixed ring of chunks on their way from the ordered stage to their text,
/// in the order of base/ordered_ring.h.
class TextRing {
 public:
  /// Chunks taken and not yet written, at most.
  static constexpr std::size_t kSlots = 16;
  /// Jobs waiting unclaimed for each maker awake before another is woken:
  /// a chunk's text takes about as long to make as a wake-up costs the
  /// ordered stage.
  static constexpr std::size_t kWakeAfter = 4;

  TextRing() : order_(kSlots, kWakeAfter, &TextRing::make, jobs_) {}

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
  bool full() const { return order_.full(); }
  /// True when no chunk waits to be written.
  bool empty() const { return order_.empty(); }
  /// The free slot to fill next (the ring is not full).
  Job& next_free() { return jobs_[order_.queued() % kSlots]; }
  /// Hands the slot filled to the makers.
  void queue() { order_.queue(); }
  /// The oldest job once its text is made, or null when it is not yet.
  Job* made_oldest() {
    if (empty() || !order_.oldest_made()) return nullptr;
    return &jobs_[order_.oldest() % kSlots];
  }
  /// The oldest job, waiting until its text is made and making texts of
  /// jobs not yet claimed in the meantime (the ring is not empty).
  Job& wait_oldest() {
    order_.wait_oldest();
    return jobs_[order_.oldest() % kSlots];
  }
  /// Frees the oldest job's slot once it is written.
  void pop() { order_.pop(); }

  // The makers' side.

  /// Makes the texts of jobs in order of queueing until the ring closes.
  void help() { order_.help(); }
  /// Ends help() on every thread; the jobs not yet made stay so.
  void close() { order_.close(); }

 private:
  /// Makes the text of job i of the jobs at `jobs`; a failure is kept in the job.
  static void make(void* jobs, std::size_t i) noexcept;

  Job jobs_[kSlots];    ///< job i sits in slot i % kSlots
  OrderedRing order_;   ///< which job is queued, claimed, made, written
};

}  // namespace qz
