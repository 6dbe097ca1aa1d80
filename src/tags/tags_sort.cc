#include "tags/tags_sort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>

#include "base/file_replace.h"
#include "tags/tags_format.h"

namespace qz {

namespace {

// Lines made into one piece of the file by one helper, and the pieces made
// in one round before they are written in order.
constexpr std::size_t kPieceLines = 1 << 14;
constexpr std::size_t kRound = 16;
// The bytes read from a scratch run at a time, and written to one.
constexpr std::size_t kRunBuffer = std::size_t{1} << 20;

// One sorted stream of lines for the merge: held lines or a scratch run.
class SortedSource {
 public:
  virtual ~SortedSource() = default;
  // The next line (with its line end), valid until the next call; false at
  // the end or on a failed read (failed() tells).
  virtual bool next(std::string_view& line) = 0;
  virtual bool failed() const { return false; }
};

class HeldLines final : public SortedSource {
 public:
  explicit HeldLines(const std::vector<std::string_view>& lines) : lines_(lines) {}
  bool next(std::string_view& line) override {
    if (at_ == lines_.size()) return false;
    line = lines_[at_++];
    return true;
  }

 private:
  const std::vector<std::string_view>& lines_;
  std::size_t at_ = 0;
};

class ScratchRun final : public SortedSource {
 public:
  explicit ScratchRun(std::FILE* f) : file_(f), buffer_(kRunBuffer) { std::rewind(file_); }
  bool next(std::string_view& line) override {
    for (;;) {
      const char* from = buffer_.data() + begin_;
      const void* nl = std::memchr(from, '\n', end_ - begin_);
      if (nl != nullptr) {
        std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - from) + 1;
        line = std::string_view(from, n);
        begin_ += n;
        return true;
      }
      if (!refill()) return false;
    }
  }
  bool failed() const override { return failed_; }

 private:
  // Moves the part of a line left to the front and reads more after it;
  // false at the end (a last line without its end is none of ours).
  bool refill() {
    std::size_t left = end_ - begin_;
    std::memmove(buffer_.data(), buffer_.data() + begin_, left);
    begin_ = 0;
    end_ = left;
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a line longer than the buffer
    std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    end_ += got;
    if (got == 0 && std::ferror(file_) != 0) failed_ = true;
    return got > 0;
  }

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
};

// Merges sources into put, dropping a line equal to the one before it;
// false when put failed or a source did (failed() of the source).
bool merge(std::vector<std::unique_ptr<SortedSource>>& sources, const PutText& put, bool& read_failed) {
  using Head = std::pair<std::string_view, std::size_t>;
  auto later = [](const Head& a, const Head& b) { return a.first > b.first; };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::string_view line;
    if (sources[i]->next(line)) heads.emplace(line, i);
  }
  std::string out;
  std::string last;
  out.reserve(kRunBuffer + 4096);
  while (!heads.empty()) {
    auto [line, i] = heads.top();
    heads.pop();
    if (line != last) {
      out += line;
      last.assign(line);
      if (out.size() >= kRunBuffer) {
        if (!put(out)) return false;
        out.clear();
      }
    }
    if (sources[i]->next(line)) heads.emplace(line, i);
  }
  for (const auto& s : sources) read_failed = read_failed || s->failed();
  return read_failed || out.empty() || put(out);
}

}  // namespace

bool put_lines(const std::vector<std::string_view>& lines, WorkerPool& pool, const PutText& put) {
  std::vector<std::string> pieces(kRound);
  for (std::size_t first = 0; first < lines.size(); first += kPieceLines * kRound) {
    std::size_t count = std::min(kRound, (lines.size() - first + kPieceLines - 1) / kPieceLines);
    pool.share_out(count, [&](std::size_t p) {
      std::size_t b = first + p * kPieceLines;
      std::size_t e = std::min(lines.size(), b + kPieceLines);
      pieces[p].clear();
      for (std::size_t l = b; l < e; ++l) pieces[p].append(lines[l]);
    });
    for (std::size_t p = 0; p < count; ++p) {
      if (!put(pieces[p])) return false;
    }
  }
  return true;
}

bool TagSorter::add(std::string lines, std::string& why) {
  // A string grown by appending holds up to twice its bytes: the budget
  // counts what is held.
  lines.shrink_to_fit();
  held_ += lines.capacity();
  batch_.push_back(std::move(lines));
  return held_ < batch_bytes_ || spill(why);
}

bool TagSorter::spill(std::string& why) {
  std::string name;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> run(open_scratch_file(&name), &std::fclose);
  if (run == nullptr) {
    why = "cannot make a scratch file for the sort: " + error_text(errno);
    return false;
  }
  std::FILE* f = run.get();
  bool ok = put_lines(sorted_lines(batch_, pool_), pool_, [f](std::string_view piece) {
    return std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
  });
  if (!ok || std::fflush(f) != 0) {
    why = "cannot write the scratch file " + name + ": " + error_text(errno);
    return false;
  }
  std::vector<std::string>().swap(batch_);
  held_ = 0;
  runs_.push_back(std::move(run));
  return true;
}

bool TagSorter::write(const PutText& put, std::string& why) {
  std::vector<std::string_view> held = sorted_lines(batch_, pool_);
  if (runs_.empty()) return put_lines(held, pool_, put);
  std::vector<std::unique_ptr<SortedSource>> sources;
  sources.push_back(std::make_unique<HeldLines>(held));
  for (auto& run : runs_) sources.push_back(std::make_unique<ScratchRun>(run.get()));
  bool read_failed = false;
  bool ok = merge(sources, put, read_failed);
  if (read_failed) why = "cannot read a scratch file of the sort again: " + error_text(errno);
  return ok && !read_failed;
}

}  // namespace qz
