// The top-level files of a run laid out and scanned side by side by a pool
// of workers, and written in order by the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text_stream.h"
#include "run/process_file.h"
#include "run/text_ring.h"
#include "run/unit_queue.h"

namespace qz {

struct Run;

/// The units of a run: the files named on the command line, then those of
/// the Names file, read as the workers need them. Each unit is produced by
/// one worker; the ordered stage (the thread that calls write_all) numbers
/// its lines, writes them and hands its identifiers to recording, unit after
/// unit. Units ahead of the one being written wait once their output passes
/// a bound; the one being written is waited for only by the ordered stage.
class Pipeline {
 public:
  /// Units of run for the names given (the command line's files); the Names
  /// file follows when the settings ask for it. last_arg is the command
  /// line's last argument, the title the file loop leaves after it. The
  /// pool's size and bounds come from run.threading; with one worker, or
  /// when no thread can be started, the calling thread produces each unit
  /// as it writes it.
  Pipeline(Run& run, std::vector<std::string> names, std::string last_arg);
  /// Stops the workers and waits for them; output not yet written is dropped.
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  /// Writes every unit in order; throws, as the sequential run would, what
  /// ends the run, with everything before it written.
  void write_all();
  /// The name the run's last top-level file left as the title of the pages.
  std::string last_top_name() const {
    std::lock_guard<std::mutex> lock(names_mutex_);
    return last_top_name_;
  }

 private:
  using Unit = UnitQueue::Unit;
  class HandOff;
  /// What comes next: a file, an error that ends the input, or the end.
  struct NextName {
    enum Kind { kFile, kError, kEnd } kind = kEnd;  ///< which
    std::string text;  ///< the file name, or the message of the error
  };

  /// The next top-level file, read from the Names file when the command
  /// line's are used up. Called with names_mutex_ held.
  NextName take_name();
  /// A worker thread: produces units until the input ends or it is stopped.
  void work(UnitWorker& worker);
  /// Takes the next name and queues its unit, or ends the input; returns
  /// the unit queued, or null when there is none to produce.
  Unit* take_unit(UnitWorker& worker);
  /// Produces one unit on worker; returns false when stopped.
  bool produce(UnitWorker& worker, Unit& unit);
  /// Writes a chunk of a unit that began at listing line base: its text
  /// when made already, else its records as they stand, with its hooks and
  /// its identifiers.
  void write_chunk(Chunk& chunk, LineNumber base, const ListingText* text);
  /// Fills a job of the ring with a chunk taken in order and moves the
  /// numbering and the pages past its lines.
  void prepare(TextRing::Job& job, std::unique_ptr<Chunk> chunk);
  /// Writes the oldest job of ring, gives its chunk back and frees it.
  void write_job(TextRing& ring, TextRing::Job& job);
  /// Writes every job of ring in order, waiting for their texts.
  void write_ring(TextRing& ring);
  /// Output the units ahead of the one written may hold now.
  std::size_t ahead_bound() const;
  /// Gives freed memory back once the bound has shrunk by a step since;
  /// called by the ordered stage.
  void release_when_bound_shrinks();
  /// Begins the unit about to be written.
  void begin_unit(const Unit& unit);
  /// Writes every unit on this thread, each as it is produced.
  void write_all_here();
  /// Writes the units the workers produce, in order.
  void write_all_queued();
  /// Makes a unit for an error that ends the input at its place.
  std::unique_ptr<Unit> error_unit(const std::string& message);

  Run& run_;                                   ///< the run written to
  std::vector<std::unique_ptr<UnitWorker>> workers_;  ///< one per thread
  std::vector<std::thread> threads_;           ///< the worker threads
  unsigned wanted_ = 0;                        ///< worker threads to start
  std::unique_ptr<UnitQueue> queue_;           ///< the units between the workers and the ordered stage

  // The input, read by the workers one at a time under names_mutex_ (never
  // under the queue's lock, so that reading the Names file holds up no
  // hand-over); a unit is queued before the lock is left, so units queue
  // in the order of their names.
  mutable std::mutex names_mutex_;             ///< guards the fields below
  std::vector<std::string> names_;             ///< the command line's files
  std::size_t next_name_ = 0;                  ///< the next of names_ to take
  std::unique_ptr<TextStream> names_file_;     ///< the Names file, once opened
  bool names_opened_ = false;                  ///< an open of the Names file was tried
  std::string last_top_name_;                  ///< title left by the last file

  // The ordered stage's own state.
  LineNumber unit_base_ = 0;                   ///< listing line where the unit began
  std::size_t released_at_ = 0;                ///< the bound when freed memory was last given back
};

}  // namespace qz
