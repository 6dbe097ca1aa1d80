/*
 * Helpers and the thread calling take() claim file numbers from one counter, next_, under mutex_,
 * and run make_ unlocked so that files are made side by side. A helper's result goes into its
 * file's slot, whatever order they finish in; take() empties the slots in order.
 */
#include "tags/tags_reads.h"

#include <system_error>
#include <utility>

namespace qz {

TagsReads::TagsReads(std::size_t count, std::function<FileTags(std::size_t)> make, unsigned helpers,
                     std::size_t budget)
    : count_(count), make_(std::move(make)), budget_(budget), results_(count), ready_(count, 0), failures_(count) {
  for (unsigned t = 0; t < helpers; ++t) {
    try {
      helpers_.emplace_back(&TagsReads::helper, this);
    } catch (const std::system_error&) {
      break;  // fewer helpers: the writer makes what they do not
    }
  }
}

TagsReads::~TagsReads() {
  {
    // Set under the lock, or a helper about to sleep could miss the wake-up and join() would wait
    // forever.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

// held_ counts finished results only: with a budget of 10 and 9 held, two helpers may both start
// and overshoot.
bool TagsReads::may_take_next() const { return held_ < budget_ || next_ == taken_; }

void TagsReads::helper() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    room_.wait(lock, [this] { return stop_ || next_ >= count_ || may_take_next(); });
    if (stop_ || next_ >= count_) return;
    std::size_t i = next_++;
    lock.unlock();
    FileTags made;
    std::exception_ptr failure;
    try {
      made = make_(i);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    held_ += made.lines.size();
    results_[i] = std::move(made);
    failures_[i] = failure;
    ready_[i] = 1;
    made_.notify_all();
  }
}

// Call at most count_ times: i is not checked.
FileTags TagsReads::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t i = taken_;
  FileTags got;
  if (!ready_[i] && next_ == i) {
    // No helper has it: made here, as the helpers would.
    ++next_;
    lock.unlock();
    got = make_(i);
    lock.lock();
  } else {
    made_.wait(lock, [this, i] { return ready_[i] != 0; });
    if (failures_[i]) std::rethrow_exception(failures_[i]);
    got = std::move(results_[i]);
    held_ -= got.lines.size();
  }
  ++taken_;
  // A lower held_ or taken_ reaching next_ can let helpers go on.
  room_.notify_all();
  return got;
}

}  // namespace qz
