// The one queue the answering thread waits on: messages from the reader
// thread, and what the index's updater has done. Any thread pushes; one
// thread pops, waiting without spinning.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace qz {

/// Something for the answering thread to act on.
struct Event {
  enum class Type {
    kMessage,      ///< text: a message's body
    kBroken,       ///< a header block without a valid length
    kTooLarge,     ///< a message over the limit, dropped
    kEnd,          ///< the input ended
    kProgress,     ///< text: how the index's making goes
    kIndexReady,   ///< the index was made or brought up to date
    kIndexFailed,  ///< text: why the index could not be made or updated
  } type;
  std::string text;  ///< as the type says
};

/// A queue of events.
class EventQueue {
 public:
  /// Appends e and wakes the waiting thread.
  void push(Event e) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(e));
    }
    ready_.notify_one();
  }
  /// Waits for the next event and takes it.
  Event pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !events_.empty(); });
    Event e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> events_;
};

}  // namespace qz
