// The sort of a ctags-format file in bounded memory. Lines arrive in any
// order, a file's worth at a time, and are dealt by their first two bytes
// into cells, which keep the order of the lines between them. While the
// lines held stay within a budget they wait in memory; past it, each cell's
// lines are sorted and written on the pool to scratch files (neighbouring
// cells to one file), and each spill's cell offsets are kept. At the end,
// runs of neighbouring cells of about equal bytes are made into pieces of
// the file side by side (each cell's sorted runs read back and merged with
// its held lines, repeats dropped) and handed over in order. The thread
// that owns the TagSorter calls everything; the pool's helpers and the
// pieces' makers touch only what a round gives them. Easy to break: the
// file must be byte for byte what one sort of every line gives, so equal
// lines must meet in one cell, and the cell of a line must order it as its
// bytes do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.h"

namespace qz {

/// The bytes of tag lines held in memory before they go to scratch files.
constexpr std::size_t kSortMemoryBytes = std::size_t{96} << 20;

/// Takes a piece of the sorted file; false when it could not be written.
using PutText = std::function<bool(std::string_view)>;

/// Gathers tag lines and writes them sorted bytewise, each line once.
class TagSorter {
 public:
  /// Sorts on pool, which must outlive the sorter; budget is the bytes held.
  explicit TagSorter(WorkerPool& pool, std::size_t budget = kSortMemoryBytes)
      : pool_(pool), budget_(budget) {}
  /// Takes a run of whole lines; false with the reason when the lines held
  /// could not be kept in the scratch file.
  bool add(std::string lines, std::string& why);
  /// Writes every line, sorted and once, through put; false with the reason
  /// when the scratch file could not be read (why empty: put failed).
  bool write(const PutText& put, std::string& why);
  /// The spills to the scratch files made so far (for tests).
  std::size_t runs() const { return spills_.size(); }

 private:
  /// One spill: the held lines written cell by cell, each cell sorted, a
  /// run of cells to each scratch file.
  struct Spill {
    std::vector<std::size_t> cuts;   ///< scratch file p holds cells [cuts[p], cuts[p + 1])
    std::vector<uint64_t> base;      ///< where in file p they begin
    std::vector<uint64_t> bytes;     ///< kCells + 1: the bytes of the spill's cells before each
    /// Where cell c stands in its scratch file p.
    uint64_t offset(std::size_t p, std::size_t c) const { return base[p] + bytes[c] - bytes[cuts[p]]; }
  };

  /// Writes the held lines to the scratch files, cell by cell, and frees them.
  bool spill(std::string& why);
  /// Makes the scratch files; false with the reason.
  bool open_scratch(std::string& why);
  /// Reads the lines of cells [from, to) of spill s into out, one file's
  /// run after another; false with the reason.
  bool read_spilled(const Spill& s, std::size_t from, std::size_t to, std::string& out, std::string& why) const;

  /// The pool that deals and writes the lines.
  WorkerPool& pool_;
  /// The bytes held before they are spilled.
  std::size_t budget_;
  /// The lines held, as they came.
  std::vector<std::string> batch_;
  /// Their bytes.
  std::size_t held_ = 0;
  /// The scratch files, made at the first spill, each written by one
  /// helper at a time (writers of one file would wait for each other), and
  /// gone from their folder already.
  std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> scratch_;
  /// Their sizes.
  std::vector<uint64_t> scratch_end_;
  /// The name of the first, for messages.
  std::string scratch_name_;
  /// The spills made.
  std::vector<Spill> spills_;
};

}  // namespace qz
