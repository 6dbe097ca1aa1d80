// Sorting the alphabetical lists while recording goes on: a recording
// thread cuts out what its shard's index has gathered and hands it here,
// one thread of its own sorts each segment, and once recording ends the
// segments go back to their indexes as sorted runs, so that the end of the
// run only merges them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "xref/alpha.h"
#include "xref/shards.h"

namespace qz {

/// Sorts segments of the shards' alphabetical indexes on a thread of its own
/// (started with the first segment), while the recording threads go on.
class RunSorter {
 public:
  /// Sorts segments cut from the indexes of table's shards.
  explicit RunSorter(ShardedTable& table) : table_(table) {}
  /// Ends the thread; segments not given back by finish() are dropped with
  /// it (the run is ending).
  ~RunSorter();
  RunSorter(const RunSorter&) = delete;
  RunSorter& operator=(const RunSorter&) = delete;

  /// On the thread that records shard s: cuts out what its index has
  /// gathered and hands it over to be sorted. Short of memory it does
  /// nothing, and the index goes on gathering; without a thread to sort,
  /// the segment goes back unsorted at finish().
  void cut_and_sort(unsigned s);
  /// Once recording has ended, on the thread that owns the table: ends the
  /// sorting (a segment being sorted is finished, the rest are left) and
  /// gives every segment back to its index, sorted or not.
  void finish();

 private:
  /// A segment of one shard, in the list of those waiting or of those done.
  struct Job {
    unsigned shard = 0;          ///< the shard it was cut from
    AlphaSegment segment;        ///< its lists
    bool sorted = false;         ///< every list of it is in order
    std::unique_ptr<Job> next;   ///< the next job in its list
  };

  /// The sorting thread: sorts the waiting jobs until stopped.
  void loop();
  /// Ends and joins the thread.
  void stop();
  /// Sorts every list of job (left unsorted when memory is short);
  /// keyed is room for the keys.
  void sort_job(Job& job, std::vector<AlphaIndex::Keyed>& keyed) const;

  ShardedTable& table_;            ///< the shards the segments come from
  std::mutex mutex_;               ///< guards the fields below
  std::condition_variable wake_;   ///< a job waits, or the thread is to end
  std::unique_ptr<Job> waiting_;   ///< jobs handed over, not yet taken
  std::unique_ptr<Job> done_;      ///< jobs the thread is finished with
  bool started_ = false;           ///< the thread was asked for
  bool asleep_ = false;            ///< the thread waits for a job
  bool stop_ = false;              ///< the thread is to end
  std::thread thread_;             ///< the sorting thread, once started
};

}  // namespace qz
