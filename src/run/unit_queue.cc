#include "run/unit_queue.h"

#include <new>
#include <utility>

namespace qz {

namespace {

// Written chunks kept for reuse.
constexpr std::size_t kSpareChunks = 24;

}  // namespace

// Nobody is woken by a flag of its own: a notify with no thread waiting
// costs no system call, and every wake condition below is a range, so a
// wake-up that comes early or late only rechecks its condition.

UnitQueue::UnitQueue(std::size_t window, std::size_t head_bytes, std::function<std::size_t()> ahead_bound)
    : window_(window), head_bytes_(head_bytes), ahead_bound_(std::move(ahead_bound)) {
  spare_.reserve(kSpareChunks);
}

bool UnitQueue::wait_for_window() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_ && !input_done_ && units_.size() >= window_) window_wake_.wait(lock);
  return !stop_ && !input_done_;
}

bool UnitQueue::push_unit(std::unique_ptr<Unit> unit, Unit*& queued) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_ || input_done_) return false;
  units_.push_back(std::move(unit));
  queued = units_.back().get();
  return true;
}

void UnitQueue::end_input(std::unique_ptr<Unit> last, std::exception_ptr fatal) noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (input_done_ || stop_) return;
    input_done_ = true;
    if (last != nullptr) {
      try {
        units_.push_back(std::move(last));
      } catch (const std::bad_alloc&) {
        fatal = std::current_exception();
      }
    }
    input_fatal_ = fatal;
  }
  writer_wake_.notify_one();
  window_wake_.notify_all();
}

void UnitQueue::append(Unit& unit, std::unique_ptr<Chunk>& chunk) {
  std::size_t bytes = chunk->footprint();
  unit.chunks.push_back(std::move(chunk));
  unit.bytes += bytes;
  buffered_ += bytes;
}

std::unique_ptr<Chunk> UnitQueue::spare_locked() {
  if (spare_.empty()) return std::make_unique<Chunk>();
  std::unique_ptr<Chunk> c = std::move(spare_.back());
  spare_.pop_back();
  return c;
}

std::unique_ptr<Chunk> UnitQueue::push_chunk(Unit& unit, std::unique_ptr<Chunk> full) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) throw QueueStopped{};
  append(unit, full);
  if (units_.front().get() == &unit) writer_wake_.notify_one();
  // The unit being written waits only for its own chunks, which the
  // ordered stage is taking; units ahead wait for all of them.
  for (;;) {
    bool head = units_.front().get() == &unit;
    if (stop_ || (head ? unit.bytes <= head_bytes_ : buffered_ <= ahead_bound_())) break;
    sleep_for_room(unit, lock);
  }
  if (stop_) throw QueueStopped{};
  return spare_locked();
}

void UnitQueue::finish_unit(Unit& unit, std::unique_ptr<Chunk> last, std::exception_ptr fatal) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (last != nullptr) {
    try {
      append(unit, last);
    } catch (const std::bad_alloc&) {
      // No room to queue the last chunk: the unit ends the run there, out
      // of memory, whatever it was to end with.
      fatal = std::current_exception();
    }
  }
  unit.done = true;
  unit.fatal = fatal;
  if (units_.front().get() == &unit) writer_wake_.notify_one();
}

void UnitQueue::wait_for_turn(Unit& unit) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_ && units_.front().get() != &unit) sleep_for_room(unit, lock);
  if (stop_) throw QueueStopped{};
}

std::unique_ptr<Chunk> UnitQueue::spare_chunk() {
  std::lock_guard<std::mutex> lock(mutex_);
  return spare_locked();
}

void UnitQueue::sleep_for_room(Unit& unit, std::unique_lock<std::mutex>& lock) { unit.room.wait(lock); }

void UnitQueue::wake_ahead() {
  for (std::unique_ptr<Unit>& unit : units_) unit->room.notify_one();
}

void UnitQueue::take(Taken& taken) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (units_.empty()) {
      if (input_fatal_) std::rethrow_exception(input_fatal_);
      if (input_done_) {
        taken.kind = Taken::kEnd;
        taken.unit = nullptr;
        return;
      }
    } else {
      Unit& unit = *units_.front();
      if (!unit.chunks.empty() || unit.done) {
        taken.unit = &unit;
        taken.begins_unit = !head_begun_;
        head_begun_ = true;
      }
      if (!unit.chunks.empty()) {
        taken.kind = Taken::kChunk;
        taken.chunk = std::move(unit.chunks.front());
        unit.chunks.pop_front();
        std::size_t bytes = taken.chunk->footprint();
        unit.bytes -= bytes;
        std::size_t before = buffered_;
        buffered_ -= bytes;
        // Waiting workers are woken when the room is well below the bound,
        // so that each wake-up lets them go on for a while: the head's at
        // half its own bound, the others as the whole falls past half of
        // theirs.
        if (unit.bytes <= head_bytes_ / 2) unit.room.notify_one();
        std::size_t half = ahead_bound_() / 2;
        if (before > half && buffered_ <= half) wake_ahead();
        return;
      }
      if (unit.done) {
        taken.kind = Taken::kUnitEnd;
        return;
      }
    }
    writer_wake_.wait(lock);
  }
}

void UnitQueue::pop_unit() {
  std::lock_guard<std::mutex> lock(mutex_);
  units_.pop_front();
  head_begun_ = false;
  // Workers waiting to take a unit go on once a quarter of the window is
  // free; the worker of the next unit may wait for room that it has now.
  if (units_.size() <= window_ - window_ / 4) window_wake_.notify_all();
  if (!units_.empty()) units_.front()->room.notify_one();
}

void UnitQueue::give_back(std::unique_ptr<Chunk> chunk) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  // Room for kSpareChunks is reserved: this never allocates.
  if (spare_.size() < kSpareChunks) spare_.push_back(std::move(chunk));
}

void UnitQueue::stop() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  for (std::unique_ptr<Unit>& unit : units_) unit->room.notify_all();
  window_wake_.notify_all();
  writer_wake_.notify_all();
}

}  // namespace qz
