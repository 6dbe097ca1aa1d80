// The thread that owns the making and updating of the index: the
// answering thread asks for work, the updater does it alone and tells what
// came of it through the answering thread's EventQueue. Asking twice while
// one update runs leaves one more update to do, not two. Easy to break:
// the updater reads the tree by paths from the working folder, so the
// folder must not change once it has started.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "lsp/events.h"

namespace qz {

/// The index's maker, on a thread of its own.
class IndexUpdater {
 public:
  /// Tells what it did through events.
  explicit IndexUpdater(std::shared_ptr<EventQueue> events);
  /// Lets the thread finish what it does, then joins it.
  ~IndexUpdater();
  IndexUpdater(const IndexUpdater&) = delete;
  IndexUpdater& operator=(const IndexUpdater&) = delete;
  /// Makes an index of the working folder's C sources, listed as qz-names
  /// lists them.
  void build();
  /// Brings the index of the working folder up to date.
  void update();

 private:
  /// The thread's loop: waits for work and does it.
  void run();
  /// What is asked.
  struct Work {
    bool build = false;
    bool update = false;
    bool stop = false;
  };
  /// Asks for work (w's flags are added to those waiting).
  void ask(const Work& w);

  std::shared_ptr<EventQueue> events_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  Work work_;
  std::thread thread_;
};

}  // namespace qz
