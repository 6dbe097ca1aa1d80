// The top-level files of a run laid out and scanned side by side by a pool
// of workers, and written in order by the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text_stream.h"
#include "run/process_file.h"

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
  const std::string& last_top_name() const { return last_top_name_; }

 private:
  struct Unit;
  class HandOff;
  /// What comes next: a file, an error that ends the input, or the end.
  struct NextName {
    enum Kind { kFile, kError, kEnd } kind = kEnd;  ///< which
    std::string text;  ///< the file name, or the message of the error
  };

  /// The next top-level file, read from the Names file when the command
  /// line's are used up. Called with mutex_ held.
  NextName take_name();
  /// A worker thread: produces units until the input ends or it is stopped.
  void work(UnitWorker& worker);
  /// Produces one unit on worker; returns false when stopped.
  bool produce(UnitWorker& worker, Unit& unit);
  /// Writes a chunk of the unit being written.
  void write_chunk(Chunk& chunk);
  /// Output the units ahead of the one written may hold now.
  std::size_t ahead_bound() const;
  /// Gives freed memory back once the bound has shrunk by a step since;
  /// called by the ordered stage without mutex_.
  void release_when_bound_shrinks();
  /// Wakes every worker waiting for room. Called with mutex_ held.
  void wake_ahead();
  /// Begins the unit about to be written.
  void begin_unit(const Unit& unit);
  /// Writes every unit on this thread, each as it is produced.
  void write_all_here();
  /// A chunk to fill, reused when one is spare. Called with mutex_ held.
  std::unique_ptr<Chunk> spare_chunk();
  /// Makes a unit for an error that ends the input at its place.
  std::unique_ptr<Unit> error_unit(const std::string& message);

  Run& run_;                                   ///< the run written to
  std::vector<std::string> names_;             ///< the command line's files
  std::size_t next_name_ = 0;                  ///< the next of names_ to take
  std::unique_ptr<TextStream> names_file_;     ///< the Names file, once opened
  bool names_opened_ = false;                  ///< an open of the Names file was tried
  std::string last_top_name_;                  ///< title left by the last file
  std::vector<std::unique_ptr<UnitWorker>> workers_;  ///< one per thread
  std::vector<std::thread> threads_;           ///< the worker threads
  unsigned wanted_ = 0;                        ///< worker threads to start
  std::size_t window_ = 0;                     ///< units taken ahead of the one written, at most

  // The ordered stage's own state.
  LineNumber unit_base_ = 0;                   ///< listing line where the unit began
  bool unit_begun_ = false;                    ///< the unit being written has begun
  std::size_t released_at_ = 0;                ///< the bound when freed memory was last given back

  // Shared between the workers and the ordered stage, under mutex_.
  std::mutex mutex_;                           ///< guards the fields below
  std::condition_variable writer_wake_;        ///< the ordered stage may go on
  std::condition_variable window_wake_;        ///< the unit being written moved on
  std::deque<std::unique_ptr<Unit>> units_;    ///< units taken, not yet written, in order
  std::size_t units_taken_ = 0;                ///< units taken since the first
  std::size_t units_written_ = 0;              ///< units written since the first
  std::size_t buffered_ = 0;                   ///< bytes of chunks waiting to be written
  std::vector<std::unique_ptr<Chunk>> spare_;  ///< written chunks kept for reuse
  bool input_done_ = false;                    ///< no more units will be taken
  std::exception_ptr input_fatal_;             ///< what ended the input after the last unit, if anything
  bool stop_ = false;                          ///< the workers are to end
  bool writer_waiting_ = false;                ///< the ordered stage sleeps
  int room_waiting_ = 0;                       ///< workers held by a bound
  int window_waiting_ = 0;                     ///< workers waiting to take a unit
};

}  // namespace qz
