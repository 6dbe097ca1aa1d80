#include "tags/tags_sort.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/cores.h"
#include "base/file_replace.h"
#include "tags/tags_reads.h"

namespace qz {

namespace {

// Cells by a line's first two bytes.
constexpr std::size_t kCells = std::size_t{1} << 16;
// Pieces of the held lines dealt side by side, at most.
constexpr std::size_t kDealPieces = 32;
// Scratch files at most: one for each helper that writes a spill.
constexpr std::size_t kScratchFiles = 16;
// The bytes a piece of a spill gathers before it writes them.
constexpr std::size_t kWriteBytes = std::size_t{1} << 20;
// The bytes of the sorted file made in one piece, about (a cell is never
// split, so a piece may be larger).
constexpr uint64_t kPieceBytes = uint64_t{1} << 20;
// The bytes of a maker's buffers kept from piece to piece.
constexpr std::size_t kKeepBytes = std::size_t{8} << 20;
// The bytes of pieces made ahead of the one being written.
constexpr std::size_t kAheadBytes = std::size_t{64} << 20;

// A line's cell: lines in a lower cell sort before those of a higher one.
std::size_t cell_of(std::string_view line) {
  auto b0 = static_cast<unsigned char>(line[0]);
  auto b1 = line.size() > 1 ? static_cast<unsigned char>(line[1]) : 0u;
  return (std::size_t{b0} << 8) | b1;
}

// Calls take(line) for each line of text (each with its line end).
template <typename Take>
void each_line(std::string_view text, Take take) {
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    const void* nl = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    const char* next = nl == nullptr ? end : static_cast<const char*>(nl) + 1;
    take(std::string_view(at, static_cast<std::size_t>(next - at)));
    at = next;
  }
}

// Cuts [0, n) into at most parts runs of about equal weight, given the n + 1
// running totals of the weights (before[i]: the weight of [0, i)); returns
// the runs' bounds, 0 first and n last.
std::vector<std::size_t> even_cuts(const std::vector<uint64_t>& before, uint64_t parts) {
  std::size_t n = before.size() - 1;
  std::vector<std::size_t> cuts{0};
  for (uint64_t k = 1; k < parts; ++k) {
    uint64_t want = before[n] / parts * k + before[n] % parts * k / parts;
    auto i = static_cast<std::size_t>(std::lower_bound(before.begin(), before.end(), want) - before.begin());
    if (i > cuts.back() && i < n) cuts.push_back(i);
  }
  if (n > 0) cuts.push_back(n);
  return cuts;
}

// Lines dealt into their cells: a view of each, cell by cell (in any order
// within a cell), and where each cell's views begin.
struct Dealt {
  std::vector<std::string_view> lines;
  std::vector<std::size_t> first;  // kCells + 1 entries
  std::vector<uint64_t> bytes;     // kCells + 1 entries: the bytes of the cells before
};

// Deals the lines of buffers into cells, side by side on pool: each piece
// counts its buffers' lines by cell, then puts their views in its places.
Dealt deal(const std::vector<std::string>& buffers, WorkerPool& pool) {
  std::vector<uint64_t> before(buffers.size() + 1, 0);
  for (std::size_t b = 0; b < buffers.size(); ++b) before[b + 1] = before[b] + buffers[b].size();
  std::vector<std::size_t> cuts = even_cuts(before, std::min<uint64_t>(kDealPieces, 2 * usable_cores()));
  std::size_t pieces = cuts.size() - 1;
  std::vector<std::vector<std::size_t>> place(pieces, std::vector<std::size_t>(kCells, 0));
  pool.share_out(pieces, [&](std::size_t p) {
    std::vector<std::size_t>& count = place[p];
    for (std::size_t b = cuts[p]; b < cuts[p + 1]; ++b) {
      each_line(buffers[b], [&](std::string_view l) { ++count[cell_of(l)]; });
    }
  });
  Dealt d;
  d.first.resize(kCells + 1);
  std::size_t at = 0;
  for (std::size_t c = 0; c < kCells; ++c) {
    d.first[c] = at;
    for (std::vector<std::size_t>& count : place) {
      std::size_t n = count[c];
      count[c] = at;
      at += n;
    }
  }
  d.first[kCells] = at;
  d.lines.resize(at);
  pool.share_out(pieces, [&](std::size_t p) {
    std::vector<std::size_t>& next = place[p];
    for (std::size_t b = cuts[p]; b < cuts[p + 1]; ++b) {
      each_line(buffers[b], [&](std::string_view l) { d.lines[next[cell_of(l)]++] = l; });
    }
  });
  d.bytes.assign(kCells + 1, 0);
  for (std::size_t c = 0; c < kCells; ++c) {
    uint64_t n = 0;
    for (std::size_t i = d.first[c]; i < d.first[c + 1]; ++i) n += d.lines[i].size();
    d.bytes[c + 1] = d.bytes[c] + n;
  }
  return d;
}

// Sorts the views of each cell of [from, to) of d.
void sort_cells(Dealt& d, std::size_t from, std::size_t to) {
  for (std::size_t c = from; c < to; ++c) {
    std::sort(d.lines.begin() + static_cast<long>(d.first[c]), d.lines.begin() + static_cast<long>(d.first[c + 1]));
  }
}

// One sorted run of lines in a merge: what is left of it, and its first line.
struct Run {
  std::string_view rest;
  std::string_view head;
  // Takes the next line as head; false when none is left.
  bool next() {
    if (rest.empty()) return false;
    std::size_t nl = rest.find('\n');
    std::size_t n = nl == std::string_view::npos ? rest.size() : nl + 1;
    head = rest.substr(0, n);
    rest.remove_prefix(n);
    return true;
  }
};

// Appends the lines of the sorted runs to out in order, a line equal to
// the one before it dropped.
void merge_runs(std::vector<Run>& runs, std::string& out) {
  auto later = [&runs](std::size_t a, std::size_t b) { return runs[a].head > runs[b].head; };
  std::vector<std::size_t> heap;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (runs[r].next()) heap.push_back(r);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  std::string_view last;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Run& r = runs[heap.back()];
    if (r.head != last) out += r.head;
    last = r.head;
    if (r.next()) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
}

}  // namespace

bool TagSorter::add(std::string lines, std::string& why) {
  if (lines.empty()) return true;
  // A string grown by appending may hold more than its bytes: the budget
  // counts what is held.
  held_ += lines.capacity();
  batch_.push_back(std::move(lines));
  return held_ < budget_ || spill(why);
}

bool TagSorter::open_scratch(std::string& why) {
  std::size_t files = std::min<std::size_t>(kScratchFiles, usable_cores());
  while (scratch_.size() < files) {
    std::string name;
    scratch_.emplace_back(open_scratch_file(&name), &std::fclose);
    if (scratch_.back() == nullptr) {
      why = "cannot make a scratch file for the sort: " + error_text(errno);
      return false;
    }
    if (scratch_name_.empty()) scratch_name_ = name;
  }
  scratch_end_.resize(files, 0);
  return true;
}

bool TagSorter::spill(std::string& why) {
  if (scratch_.empty() && !open_scratch(why)) return false;
  Spill s;
  Dealt d = deal(batch_, pool_);
  s.bytes = std::move(d.bytes);
  // Runs of cells of about equal bytes, each written to its own file.
  s.cuts = even_cuts(s.bytes, scratch_.size());
  std::size_t runs = s.cuts.size() - 1;
  for (std::size_t p = 0; p < runs; ++p) {
    s.base.push_back(scratch_end_[p]);
    scratch_end_[p] += s.bytes[s.cuts[p + 1]] - s.bytes[s.cuts[p]];
  }
  std::atomic<int> error{0};
  pool_.share_out(runs, [&](std::size_t p) {
    std::FILE* f = scratch_[p].get();
    std::string out;
    out.reserve(kWriteBytes + 4096);
    uint64_t to = s.base[p];
    auto flush = [&] {
      if (error.load() == 0 && !write_file_at(f, to, out.data(), out.size())) error.store(errno == 0 ? EIO : errno);
      to += out.size();
      out.clear();
    };
    sort_cells(d, s.cuts[p], s.cuts[p + 1]);
    for (std::size_t i = d.first[s.cuts[p]]; i < d.first[s.cuts[p + 1]]; ++i) {
      out += d.lines[i];
      if (out.size() >= kWriteBytes) flush();
    }
    flush();
  });
  if (error.load() != 0) {
    why = "cannot write the scratch file " + scratch_name_ + " of the sort: " + error_text(error.load());
    return false;
  }
  spills_.push_back(std::move(s));
  std::vector<std::string>().swap(batch_);
  held_ = 0;
  return true;
}

bool TagSorter::read_spilled(const Spill& s, std::size_t from, std::size_t to, std::string& out,
                             std::string& why) const {
  std::size_t at = out.size();
  out.resize(at + (s.bytes[to] - s.bytes[from]));
  for (std::size_t p = 0; p + 1 < s.cuts.size(); ++p) {
    std::size_t lo = std::max(from, s.cuts[p]);
    std::size_t hi = std::min(to, s.cuts[p + 1]);
    if (lo >= hi) continue;
    std::size_t n = s.bytes[hi] - s.bytes[lo];
    if (!read_file_at(scratch_[p].get(), s.offset(p, lo), n, out.data() + at)) {
      why = "cannot read the scratch file " + scratch_name_ + " of the sort again: " +
            (errno == 0 ? std::string("it is shorter than written") : error_text(errno));
      return false;
    }
    at += n;
  }
  return true;
}

bool TagSorter::write(const PutText& put, std::string& why) {
  Dealt held = deal(batch_, pool_);
  // The bytes of each cell, held and spilled, and pieces of cells of
  // about equal bytes.
  std::vector<uint64_t> before(held.bytes);
  for (const Spill& s : spills_) {
    for (std::size_t c = 1; c <= kCells; ++c) before[c] += s.bytes[c];
  }
  std::vector<std::size_t> cuts = even_cuts(before, before[kCells] / kPieceBytes + 1);
  auto make = [&](std::size_t p) {
    std::size_t from = cuts[p];
    std::size_t to = cuts[p + 1];
    FileTags made;
    // The spills' bytes of these cells, one spill after another, each
    // cell's lines sorted; then the held lines of the cells, sorted here.
    thread_local std::string spilled;
    spilled.clear();
    std::vector<std::size_t> start;
    for (const Spill& s : spills_) {
      start.push_back(spilled.size());
      if (!read_spilled(s, from, to, spilled, made.problem)) return made;
    }
    sort_cells(held, from, to);
    made.lines.reserve(before[to] - before[from]);
    thread_local std::string held_text;
    std::vector<Run> runs(spills_.size() + 1);
    for (std::size_t c = from; c < to; ++c) {
      for (std::size_t k = 0; k < spills_.size(); ++k) {
        const Spill& s = spills_[k];
        std::size_t at = start[k] + (s.bytes[c] - s.bytes[from]);
        runs[k].rest = std::string_view(spilled).substr(at, s.bytes[c + 1] - s.bytes[c]);
      }
      held_text.clear();
      for (std::size_t i = held.first[c]; i < held.first[c + 1]; ++i) held_text += held.lines[i];
      runs.back().rest = held_text;
      merge_runs(runs, made.lines);
    }
    if (spilled.capacity() > kKeepBytes) std::string().swap(spilled);
    if (held_text.capacity() > kKeepBytes) std::string().swap(held_text);
    return made;
  };
  TagsReads pieces(cuts.size() - 1, make, usable_cores(), kAheadBytes);
  for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
    FileTags piece = pieces.take();
    if (!piece.problem.empty()) {
      why = piece.problem;
      return false;
    }
    if (!put(piece.lines)) return false;
  }
  return true;
}

}  // namespace qz
