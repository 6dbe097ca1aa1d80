// The files' tags made side by side and taken in order. Helper threads
// read and classify the files, each taking the next one in turn; the
// thread that writes the tags takes the results in the files' order. The
// results made ahead and not yet taken are held within a budget of bytes,
// so a stretch of huge generated headers does not pile up in memory; the
// file the writer waits for is always let through, so the budget never
// stops the run. The sort makes the pieces of the sorted file the same way.
// Easy to break: the writer must be able to make a file
// itself when no helper has taken it yet (a machine of one core, or a pool
// of helpers that could not be made), or it would wait for nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qz {

/// What reading and classifying one file gave.
struct FileTags {
  std::string lines;    ///< its tags, in the chosen format
  std::string problem;  ///< why it gave none, when it could not be read
};

/// The bytes of results made ahead of the writer that stop the helpers.
constexpr std::size_t kReadAheadBytes = std::size_t{48} << 20;

/// Makes the results of files [0, count) on helper threads, handed out in order.
class TagsReads {
 public:
  /// Starts helpers that call make(i) for each file in turn.
  TagsReads(std::size_t count, std::function<FileTags(std::size_t)> make, unsigned helpers,
            std::size_t budget = kReadAheadBytes);
  /// Stops the helpers (a file being made is finished first) and joins them.
  ~TagsReads();
  /// Not copyable: it owns threads.
  TagsReads(const TagsReads&) = delete;
  /// Not assignable, for the same reason.
  TagsReads& operator=(const TagsReads&) = delete;
  /// The result of the next file in order, waited for or made here; an
  /// exception a helper met making it is thrown again here.
  FileTags take();

 private:
  /// A helper: makes the next file in turn until none is left.
  void helper();
  /// True when a helper may take the next file (under the lock).
  bool may_take_next() const;

  std::size_t count_;                          ///< the files
  std::function<FileTags(std::size_t)> make_;  ///< makes one file's result
  std::size_t budget_;                         ///< see kReadAheadBytes
  std::mutex mutex_;                           ///< guards everything below
  std::condition_variable made_;               ///< a result is ready
  std::condition_variable room_;               ///< the writer took one, or stop
  std::vector<FileTags> results_;              ///< by file
  std::vector<char> ready_;                    ///< by file: its result is in results_
  std::vector<std::exception_ptr> failures_;   ///< by file: what making it threw
  std::size_t next_ = 0;                       ///< the next file to make
  std::size_t taken_ = 0;                      ///< the next file to hand out
  std::size_t held_ = 0;                       ///< bytes made and not taken
  bool stop_ = false;                          ///< the helpers are to end
  std::vector<std::thread> helpers_;           ///< the helper threads
};

}  // namespace qz
