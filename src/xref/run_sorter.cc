#include "xref/run_sorter.h"

#include <new>

namespace qz {

RunSorter::~RunSorter() { stop(); }

void RunSorter::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void RunSorter::cut_and_sort(unsigned s) {
  std::unique_ptr<Job> job;
  try {
    job = std::make_unique<Job>();
  } catch (const std::bad_alloc&) {
    return;
  }
  job->shard = s;
  table_.alpha(s).cut(job->segment);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) {
    started_ = true;
    try {
      thread_ = std::thread(&RunSorter::loop, this);
    } catch (...) {
      // No thread: the segments wait here and go back unsorted.
    }
  }
  job->next = std::move(waiting_);
  waiting_ = std::move(job);
  if (asleep_) wake_.notify_one();
}

void RunSorter::sort_job(Job& job, std::vector<AlphaIndex::Keyed>& keyed) const {
  const RecordView<IdentifierBlock>& identifiers = table_.shard(job.shard).identifiers;
  try {
    for (std::vector<BlockRef>& list : job.segment.lists) {
      AlphaIndex::sort_members(list, identifiers, keyed);
      // A run is kept to the end of recording: no room beyond its members.
      list.shrink_to_fit();
    }
    job.sorted = true;
  } catch (const std::bad_alloc&) {
    // Lists sorted so far are merely in order; the job goes back unsorted
    // and is sorted with the rest at the end.
  }
}

void RunSorter::loop() {
  std::vector<AlphaIndex::Keyed> keyed;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (waiting_ == nullptr && !stop_) {
      asleep_ = true;
      wake_.wait(lock);
      asleep_ = false;
    }
    if (stop_) return;
    std::unique_ptr<Job> job = std::move(waiting_);
    waiting_ = std::move(job->next);
    lock.unlock();
    sort_job(*job, keyed);
    lock.lock();
    job->next = std::move(done_);
    done_ = std::move(job);
  }
}

void RunSorter::finish() {
  stop();
  for (std::unique_ptr<Job>* list : {&done_, &waiting_}) {
    while (*list != nullptr) {
      Job& job = **list;
      table_.alpha(job.shard).add_segment(job.segment, job.sorted);
      std::unique_ptr<Job> next = std::move(job.next);
      *list = std::move(next);
    }
  }
}

}  // namespace qz
