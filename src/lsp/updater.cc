/*
 * Carries out index builds and updates one at a time on a separate thread. The public calls only
 * set flags in work_ under mutex_ and wake that thread, so they return without waiting for the
 * work. run takes the waiting flags in one step, works with the lock released, and pushes progress
 * and the outcome to the event queue. Destruction sends a stop through the same path and then
 * joins.
 */
#include "lsp/updater.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "companion/args.h"
#include "companion/source_list.h"
#include "index/index_build.h"

namespace qz {

namespace {

// Collects bytes written in a string.
class CollectSink final : public ByteSink {
 public:
  explicit CollectSink(std::string& out) : out_(out) {}
  bool write_block(const char* buf, std::size_t n) override {
    out_.append(buf, n);
    return true;
  }

 private:
  std::string& out_;
};

// The operands of an index of the working folder's C sources; false with
// the reason when it has none.
bool sources_here(std::vector<std::string>& operands, std::string& why) {
  std::vector<std::string> files;
  // why doubles as the sink for the listing's messages, so when no file is found the listing's own
  // words are the reason and the general sentence is used only if it wrote nothing.
  CollectSink err(why);
  list_sources("qz-lsp", {"."}, {}, files, err);
  if (files.empty()) {
    if (why.empty()) why = "no C files in the workspace";
    return false;
  }
  for (const std::string& f : files) operands.push_back(qz_operand(f));
  return true;
}

}  // namespace

IndexUpdater::IndexUpdater(std::shared_ptr<EventQueue> events) : events_(std::move(events)) {
  thread_ = std::thread([this] { run(); });
}

IndexUpdater::~IndexUpdater() {
  ask({false, false, true});
  thread_.join();
}

void IndexUpdater::build() { ask({true, false, false}); }

void IndexUpdater::update() { ask({false, true, false}); }

void IndexUpdater::ask(const Work& w) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Flags are merged, not queued: three update calls made while make_index runs leave one true
    // flag, hence one further round.
    work_.build |= w.build;
    work_.update |= w.update;
    work_.stop |= w.stop;
  }
  wanted_.notify_one();
}

void IndexUpdater::run() {
  try {
    for (;;) {
      Work w;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_.wait(lock, [this] { return work_.build || work_.update || work_.stop; });
        w = work_;
        // Copying and clearing under the same lock means a request arriving during the work sets a
        // fresh flag and is seen by the next wait.
        work_ = Work{};
      }
      // Stop is tested first, so a build or update waiting beside it is dropped.
      if (w.stop) return;
      std::string messages;
      CollectSink err(messages);
      IndexRecipe recipe;
      if (w.build) {
        events_->push({Event::Type::kProgress, "listing the C files"});
        std::string why;
        if (!sources_here(recipe.operands, why)) {
          events_->push({Event::Type::kIndexFailed, why});
          continue;
        }
        events_->push({Event::Type::kProgress, "indexing " + std::to_string(recipe.operands.size()) + " files"});
      }
      // One call serves a build and an update asked together: the build wins, as !w.build is then
      // false. For an update alone the recipe is still empty here.
      int status = make_index(recipe, !w.build, err);
      if (status == 0) {
        events_->push({Event::Type::kIndexReady, messages});
      } else {
        events_->push({Event::Type::kIndexFailed, messages});
      }
    }
  } catch (const std::exception& e) {
    // Out of memory (or no thread to be had) ends the server, with its reason.
    std::fprintf(stderr, "qz-lsp: %s\n", e.what());
    std::_Exit(2);
  }
}

}  // namespace qz
