// "Helpers make, one thread writes in order": the order of a fixed ring of
// slots whose items are made by whichever thread claims them first and
// written by one thread, the writer, oldest first. The ring keeps only the
// order (which item is queued, claimed, made, written); the items live in
// the owner's own array, item i in slot i % slots(), and a make function
// turns an item's input into its output. The writer queues, writes and
// frees; the makers sleep on a condition variable while there is nothing
// to make, and the writer, rather than wait, makes the items nobody has
// claimed. Easy to break: a slot belongs to the thread that claimed its item
// until it is marked made, then to the writer until it is freed, and make
// must not throw (an owner keeps a failure in the item and the writer
// throws it when the item's turn comes).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace qz {

/// The order of the items of a ring of slots between its makers and its writer.
class OrderedRing {
 public:
  /// Makes item `item` (slot item % slots()); never throws.
  using Make = void (*)(void* context, std::size_t item) noexcept;

  /// A ring of `slots` slots, whose items are made by make(context, i).
  /// A sleeping maker is woken once `wake_after` items wait unclaimed for
  /// each maker awake: waking a thread costs the writer more than a short
  /// item takes to make, so short items are better left to gather.
  OrderedRing(std::size_t slots, std::size_t wake_after, Make make, void* context);
  OrderedRing(const OrderedRing&) = delete;
  OrderedRing& operator=(const OrderedRing&) = delete;

  /// Slots of the ring.
  std::size_t slots() const { return slots_; }

  // The writer's side (one thread).

  /// Items queued so far; the next one queued is this one.
  std::size_t queued() const { return queued_; }
  /// The oldest item not yet written; meaningful when not empty().
  std::size_t oldest() const { return written_; }
  /// True when every slot holds an item not yet written.
  bool full() const { return queued_ - written_ == slots_; }
  /// True when no item waits to be written.
  bool empty() const { return queued_ == written_; }
  /// Hands item queued() (its slot filled) to the makers; the ring is not full.
  void queue();
  /// True when the oldest item is made (the ring is not empty).
  bool oldest_made();
  /// Waits until the oldest item is made, making items nobody has claimed
  /// in the meantime (the ring is not empty).
  void wait_oldest();
  /// Frees the oldest item's slot once it is written.
  void pop() { ++written_; }

  // The makers' side.

  /// Makes items in order of queueing until the ring closes.
  void help();
  /// Ends help() on every thread; the items not yet made stay so.
  void close();

 private:
  /// Claims the next unclaimed item and makes it; lock is held on entry and
  /// on return, and left while making.
  void make_next(std::unique_lock<std::mutex>& lock);

  const std::size_t slots_;      ///< slots of the ring
  const std::size_t wake_after_;  ///< unclaimed items for each maker awake before another wakes
  const Make make_;              ///< makes an item
  void* const context_;          ///< make's context
  std::unique_ptr<bool[]> made_;  ///< per slot: its item is made (under the lock)
  std::size_t written_ = 0;      ///< items written (the writer's own)
  std::mutex mutex_;             ///< guards the fields below and made_
  std::size_t queued_ = 0;       ///< items queued (written by the writer, under the lock)
  std::size_t claimed_ = 0;      ///< items claimed by a maker or the writer
  unsigned awake_ = 0;           ///< makers in help() that are not asleep
  unsigned asleep_ = 0;          ///< makers in help() that sleep
  unsigned waking_ = 0;          ///< makers woken that have not yet woken up
  bool writer_waiting_ = false;  ///< the writer sleeps until the oldest is made
  bool closed_ = false;          ///< the makers are to leave
  std::condition_variable work_;   ///< an item was queued, or the ring closed
  std::condition_variable ready_;  ///< the oldest item was made
};

}  // namespace qz
