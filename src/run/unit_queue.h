// The units of a run between the workers that produce them and the ordered
// stage that writes them: the one place that holds the units, their chunks,
// the lock and the bounds. A worker takes a unit, pushes its chunks and
// ends it; the ordered stage takes the chunks of the unit at the head, in
// order, unit after unit; stop() ends it all.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "run/process_file.h"

namespace qz {

/// Thrown on a worker's thread by the queue once it is stopped, to leave
/// the unit being produced.
struct QueueStopped {};

/// The units taken and not yet written, in order, with their chunks.
class UnitQueue {
 public:
  /// One top-level file's output, produced by one worker.
  struct Unit {
    std::string name;                           ///< the top-level file
    bool is_error = false;                      ///< an error of the input, no file
    std::deque<std::unique_ptr<Chunk>> chunks;  ///< produced, not yet written
    std::size_t bytes = 0;                      ///< footprint of chunks
    bool done = false;                          ///< the last chunk is in chunks
    std::exception_ptr fatal;                   ///< what ended the run in it
    std::condition_variable room;               ///< wakes its worker
  };

  /// What the ordered stage takes next.
  struct Taken {
    enum Kind { kChunk, kUnitEnd, kEnd } kind = kEnd;  ///< which
    Unit* unit = nullptr;           ///< the unit at the head (kChunk, kUnitEnd)
    bool begins_unit = false;       ///< the first thing taken of this unit
    std::unique_ptr<Chunk> chunk;   ///< the chunk (kChunk)
  };

  /// A queue that takes at most `window` units ahead of the one written
  /// (and one more for each worker that passed wait_for_window() at once);
  /// the unit at the head waits once its chunks pass head_bytes, units
  /// ahead of it once all chunks queued pass ahead_bound(), which may
  /// change as the run goes on and is called with the lock held.
  UnitQueue(std::size_t window, std::size_t head_bytes, std::function<std::size_t()> ahead_bound);
  UnitQueue(const UnitQueue&) = delete;
  UnitQueue& operator=(const UnitQueue&) = delete;

  // The workers' side.

  /// Waits until a unit may be taken within the window; false once the
  /// input has ended or the queue is stopped.
  bool wait_for_window();
  /// Queues unit as the last; false (the unit dropped) once the input has
  /// ended or the queue is stopped. Allocates: may throw std::bad_alloc,
  /// and then nothing is queued.
  bool push_unit(std::unique_ptr<Unit> unit, Unit*& queued);
  /// Ends the input after the units queued: with a last unit (an error of
  /// the input) when given, and with `fatal`, thrown once every unit before
  /// it is written, when set. Allocates nothing.
  void end_input(std::unique_ptr<Unit> last, std::exception_ptr fatal) noexcept;
  /// Queues a full chunk of unit, waits while unit holds too much (the
  /// head for its own chunks, the others for all), and returns a chunk to
  /// go on with. Throws QueueStopped once stopped, std::bad_alloc when the
  /// chunk cannot be queued (it is dropped) or no chunk can be had.
  std::unique_ptr<Chunk> push_chunk(Unit& unit, std::unique_ptr<Chunk> full);
  /// Ends unit with its last chunk, if any, and what ended it, if anything.
  /// Allocates nothing that can fail unnoticed: a last chunk that cannot be
  /// queued ends the unit with std::bad_alloc instead.
  void finish_unit(Unit& unit, std::unique_ptr<Chunk> last, std::exception_ptr fatal) noexcept;
  /// Waits until unit is the one written; throws QueueStopped once stopped.
  void wait_for_turn(Unit& unit);
  /// A chunk to fill: a written one kept for reuse, or a new one.
  std::unique_ptr<Chunk> spare_chunk();

  // The ordered stage's side.

  /// Waits for what comes next in order: a chunk of the head unit, the end
  /// of the head unit (which stays at the head until pop_unit()), or the
  /// end of the input, where the failure that ended it is thrown.
  void take(Taken& taken);
  /// Drops the unit at the head, after take() gave its end.
  void pop_unit();
  /// Keeps a written chunk for reuse.
  void give_back(std::unique_ptr<Chunk> chunk) noexcept;

  /// Ends the queue: every worker waiting or about to push leaves with
  /// QueueStopped; what is queued is dropped with the queue.
  void stop() noexcept;

 private:
  /// Wakes the workers of units ahead that wait for room. Lock held.
  void wake_ahead();
  /// Sleeps on unit's room until woken. Lock held.
  void sleep_for_room(Unit& unit, std::unique_lock<std::mutex>& lock);
  /// Queues a chunk of unit; may throw std::bad_alloc. Lock held.
  void append(Unit& unit, std::unique_ptr<Chunk>& chunk);
  /// A spare chunk, or a new one. Lock held.
  std::unique_ptr<Chunk> spare_locked();

  const std::size_t window_;                   ///< units taken ahead of the one written, at most
  const std::size_t head_bytes_;               ///< output of the head unit waiting, at most
  const std::function<std::size_t()> ahead_bound_;  ///< output the units ahead may hold now

  std::mutex mutex_;                           ///< guards everything below
  std::condition_variable writer_wake_;        ///< the ordered stage may go on
  std::condition_variable window_wake_;        ///< a unit may be taken
  std::deque<std::unique_ptr<Unit>> units_;    ///< taken, not yet written, in order
  std::size_t buffered_ = 0;                   ///< bytes of chunks waiting to be written
  std::vector<std::unique_ptr<Chunk>> spare_;  ///< written chunks kept for reuse
  bool head_begun_ = false;                    ///< something of the head unit was taken
  bool input_done_ = false;                    ///< no more units will be queued
  std::exception_ptr input_fatal_;             ///< what ended the input after the last unit
  bool stop_ = false;                          ///< the workers are to end
};

}  // namespace qz
