#include "base/ordered_ring.h"

namespace qz {

OrderedRing::OrderedRing(std::size_t slots, std::size_t wake_after, Make make, void* context)
    : slots_(slots == 0 ? 1 : slots),
      wake_after_(wake_after == 0 ? 1 : wake_after),
      make_(make),
      context_(context),
      made_(std::make_unique<bool[]>(slots_)) {}

void OrderedRing::queue() {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    made_[queued_ % slots_] = false;
    ++queued_;
    // A maker woken counts as awake at once: it takes a while to come. One
    // awake makes every item it finds before it sleeps again, and what
    // nobody makes, the writer makes itself when it needs it.
    wake = asleep_ > waking_ && queued_ - claimed_ >= wake_after_ * (awake_ + waking_ + 1);
    if (wake) ++waking_;
  }
  if (wake) work_.notify_one();
}

void OrderedRing::make_next(std::unique_lock<std::mutex>& lock) {
  std::size_t item = claimed_++;
  lock.unlock();
  make_(context_, item);
  lock.lock();
  made_[item % slots_] = true;
  if (writer_waiting_ && item == written_) ready_.notify_one();
}

bool OrderedRing::oldest_made() {
  std::lock_guard<std::mutex> lock(mutex_);
  return made_[written_ % slots_];
}

void OrderedRing::wait_oldest() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!made_[written_ % slots_]) {
    if (claimed_ < queued_) {
      // Rather than wait, this thread makes the next item nobody has
      // claimed: the oldest itself when no maker has come to it.
      make_next(lock);
      continue;
    }
    writer_waiting_ = true;
    ready_.wait(lock);
    writer_waiting_ = false;
  }
}

void OrderedRing::help() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++awake_;
  for (;;) {
    if (closed_) break;
    if (claimed_ < queued_) {
      make_next(lock);
      continue;
    }
    --awake_;
    ++asleep_;
    work_.wait(lock);
    --asleep_;
    if (waking_ != 0) --waking_;
    ++awake_;
  }
  --awake_;
}

void OrderedRing::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  work_.notify_all();
}

}  // namespace qz
