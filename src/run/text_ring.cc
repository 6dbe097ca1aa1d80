#include "run/text_ring.h"

#include <chrono>
#include <utility>

namespace qz {

void TextRing::make(Job& job) noexcept {
  try {
    job.text.clear();
    ListingPlace at = job.place;
    format_records(job.chunk->records.data(), job.chunk->records.size(), job.style, at, job.number, job.text);
  } catch (...) {
    job.failure = std::current_exception();
  }
}

void TextRing::queue() {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    made_[queued() % kSlots] = false;
    queued_.store(queued() + 1, std::memory_order_relaxed);
    // Waking a sleeping thread is dear (on a virtual machine some hundred
    // microseconds of this thread's time, where a chunk's text takes
    // about as long to make): a maker is woken once several jobs wait for
    // each one awake, and it makes every job it finds before it sleeps
    // again. What nobody makes, this stage makes itself when it needs it.
    // A maker woken counts as awake at once: it takes a while to come.
    wake = queued() - claimed_ >= kWakeAfter * (awake_ + waking_ + 1);
    if (wake) ++waking_;
  }
  if (wake) work_.notify_one();
}

void TextRing::make_claimed(std::size_t i, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  make(jobs_[i % kSlots]);
  lock.lock();
  made_[i % kSlots] = true;
}

TextRing::Job* TextRing::made_oldest() {
  if (empty()) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  return made_[written_ % kSlots] ? &jobs_[written_ % kSlots] : nullptr;
}

TextRing::Job& TextRing::wait_oldest() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!made_[written_ % kSlots]) {
    if (claimed_ < queued()) {
      // Rather than wait, this thread makes the next text nobody has
      // claimed: the oldest itself when no maker has come to it.
      make_claimed(claimed_++, lock);
      continue;
    }
    ready_.wait(lock);
  }
  return jobs_[written_ % kSlots];
}

bool TextRing::spin_for_work(std::size_t seen) const {
  // A chunk comes every few hundred microseconds while the listing flows;
  // a maker that looks for this long catches most of them without the
  // wake-up, which costs the ordered stage more than the look costs here.
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (queued_.load(std::memory_order_relaxed) != seen) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (closed_seen_.load(std::memory_order_relaxed) || std::chrono::steady_clock::now() >= until) return false;
  }
}

void TextRing::help() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++awake_;
  bool looked = false;  // looked for work without the lock since the last job
  for (;;) {
    if (closed_) break;
    if (claimed_ < queued()) {
      make_claimed(claimed_++, lock);
      ready_.notify_one();
      looked = false;
      continue;
    }
    if (spin_ && !looked) {
      std::size_t seen = queued();
      lock.unlock();
      spin_for_work(seen);
      lock.lock();
      looked = true;
      continue;
    }
    --awake_;
    work_.wait(lock);
    if (waking_ != 0) --waking_;
    ++awake_;
    looked = false;
  }
  --awake_;
}

void TextRing::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    closed_seen_.store(true, std::memory_order_relaxed);
  }
  work_.notify_all();
}

}  // namespace qz
