// The sort of a ctags-format file in bounded memory. Lines arrive in any
// order, a file's worth at a time; once the held lines pass a budget they
// are sorted on the pool and kept in a scratch file as a sorted run, and
// at the end the runs and the lines still held are merged into one sorted
// stream with repeats dropped. The thread that owns the TagSorter calls
// everything; the pool's helpers only sort a batch. Easy to break: the
// file must be byte for byte what one sort of every line gives, so the
// merge drops a line equal to the one written before it, whichever run
// it comes from.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.h"

namespace qz {

/// The bytes of tag lines held before they are sorted into a scratch run.
constexpr std::size_t kSortBatchBytes = std::size_t{64} << 20;

/// Takes a piece of the sorted file; false when it could not be written.
using PutText = std::function<bool(std::string_view)>;

/// Writes lines through put in their order, made into pieces side by side
/// on pool and handed over in order; false as soon as put fails.
bool put_lines(const std::vector<std::string_view>& lines, WorkerPool& pool, const PutText& put);

/// Gathers tag lines and writes them sorted bytewise, each line once.
class TagSorter {
 public:
  /// Sorts on pool, which must outlive the sorter; batch_bytes is the budget.
  explicit TagSorter(WorkerPool& pool, std::size_t batch_bytes = kSortBatchBytes)
      : pool_(pool), batch_bytes_(batch_bytes) {}
  /// Takes a run of whole lines; false with the reason when a full batch
  /// could not be kept in a scratch file.
  bool add(std::string lines, std::string& why);
  /// Writes every line, sorted and once, through put; false with the reason
  /// when a scratch file could not be read (why empty: put failed).
  bool write(const PutText& put, std::string& why);
  /// The scratch runs made so far (for tests).
  std::size_t runs() const { return runs_.size(); }

 private:
  /// Sorts the held lines into a new scratch run and frees them.
  bool spill(std::string& why);

  /// The pool that sorts a batch.
  WorkerPool& pool_;
  /// The bytes held before a batch is spilled.
  std::size_t batch_bytes_;
  /// The lines held, as they came.
  std::vector<std::string> batch_;
  /// Their bytes.
  std::size_t held_ = 0;
  /// The sorted runs, each a scratch file read from its start at the end.
  std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> runs_;
};

}  // namespace qz
