#include "run/pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "base/cores.h"
#include "base/exit.h"
#include "base/huge_memory.h"
#include "run/run_state.h"

namespace qz {

namespace {

// Most worker threads, unless the limit of open files allows fewer: each
// may hold as many files open as includes nest (kMaxIncludeDepth), and a
// file that cannot be opened is reported, so workers must never run out.
constexpr unsigned kMostWorkers = 12;
// Open files kept for the run's own files (standard streams, the list file,
// the Names file, the calling thread's own unit).
constexpr unsigned long kOwnFiles = 16;
// Units taken ahead of the one written, at most: this many, and this many
// more for each worker.
constexpr std::size_t kUnitsAhead = 64;
constexpr std::size_t kUnitsAheadPerWorker = 32;
// Written chunks kept for reuse.
constexpr std::size_t kSpareChunks = 24;
// How far the bound on output ahead shrinks before freed memory is given back.
constexpr std::size_t kReleaseStep = std::size_t{32} << 20;

// Thrown inside a worker to leave a unit when the pipeline stops.
struct Stopped {};

}  // namespace

struct Pipeline::Unit {
  std::string name;                           ///< the top-level file
  bool is_error = false;                      ///< an error of the input, no file
  std::deque<std::unique_ptr<Chunk>> chunks;  ///< produced, not yet written
  std::size_t bytes = 0;                      ///< footprint of chunks
  bool done = false;                          ///< the last chunk is in chunks
  std::exception_ptr fatal;                   ///< what ended the run in it
  bool waiting = false;                       ///< its worker waits for room
  std::condition_variable room;               ///< wakes its worker
};

// Takes the full chunks of one unit: queued for the ordered stage, or, when
// the calling thread produces the units itself, written at once.
class Pipeline::HandOff final : public ChunkSink {
 public:
  HandOff(Pipeline& pipeline, Unit* unit) : pipeline_(pipeline), unit_(unit) {}

  std::unique_ptr<Chunk> hand_over(std::unique_ptr<Chunk> full) override {
    Pipeline& p = pipeline_;
    if (unit_ == nullptr) {
      write_failed = true;  // stays so only if the write throws
      p.write_chunk(*full);
      write_failed = false;
      full->clear();
      return full;
    }
    std::unique_lock<std::mutex> lock(p.mutex_);
    if (p.stop_) throw Stopped{};
    std::size_t bytes = full->footprint();
    unit_->chunks.push_back(std::move(full));
    unit_->bytes += bytes;
    p.buffered_ += bytes;
    bool head = p.units_.front().get() == unit_;
    if (head && p.writer_waiting_) p.writer_wake_.notify_one();
    // The unit being written waits only for its own chunks, which the
    // ordered stage is taking; units ahead wait for all of them.
    for (;;) {
      head = p.units_.front().get() == unit_;
      if (p.stop_ || (head ? unit_->bytes <= p.run_.threading.head_bytes : p.buffered_ <= p.ahead_bound())) break;
      sleep(lock);
    }
    if (p.stop_) throw Stopped{};
    return p.spare_chunk();
  }

  void wait_for_turn() override {
    if (unit_ == nullptr) return;
    Pipeline& p = pipeline_;
    std::unique_lock<std::mutex> lock(p.mutex_);
    while (!p.stop_ && p.units_.front().get() != unit_) sleep(lock);
    if (p.stop_) throw Stopped{};
  }

  bool write_failed = false;  ///< a write of the ordered stage threw in hand_over

 private:
  // Sleeps until the ordered stage, or the end of the pipeline, wakes the
  // unit's worker.
  void sleep(std::unique_lock<std::mutex>& lock) {
    unit_->waiting = true;
    ++pipeline_.room_waiting_;
    unit_->room.wait(lock);
    --pipeline_.room_waiting_;
    unit_->waiting = false;
  }

  Pipeline& pipeline_;
  Unit* unit_;
};

Pipeline::Pipeline(Run& run, std::vector<std::string> names, std::string last_arg)
    : run_(run), names_(std::move(names)), last_top_name_(std::move(last_arg)) {
  unsigned workers = run.threading.workers;
  unsigned cores = usable_cores();
  wanted_ = workers != 0 ? workers : (cores < kMostWorkers ? cores : kMostWorkers);
  unsigned long files = open_file_limit();
  unsigned long fit = files > kOwnFiles ? (files - kOwnFiles) / kMaxIncludeDepth : 0;
  if (wanted_ > fit) wanted_ = fit > 1 ? static_cast<unsigned>(fit) : 1;
  // One worker: the calling thread does it all, with nothing to hand over.
  if (wanted_ == 1) wanted_ = 0;
  window_ = kUnitsAhead + kUnitsAheadPerWorker * static_cast<std::size_t>(wanted_);
  spare_.reserve(kSpareChunks);
  threads_.reserve(wanted_);
  std::size_t count = wanted_ == 0 ? 1 : wanted_;
  for (std::size_t i = 0; i < count; ++i) {
    auto w = std::make_unique<UnitWorker>();
    w->run = &run;
    w->settings = &run.settings;
    w->fs = &run.fs;
    w->track_segments = run.line_map != nullptr;
    w->recorder = run.recorder.get();
    w->symbols = &run.symbols;
    w->layout.alloc_line_buffer(run.settings, run.console);
    workers_.push_back(std::move(w));
  }
}

Pipeline::~Pipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  for (std::unique_ptr<Unit>& unit : units_) unit->room.notify_all();
  window_wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

Pipeline::NextName Pipeline::take_name() {
  if (next_name_ < names_.size()) return {NextName::kFile, names_[next_name_++]};
  const Settings& s = run_.settings;
  if (!s.use_names_file) return {};
  if (!names_opened_) {
    names_opened_ = true;
    std::unique_ptr<ByteSource> source = run_.fs.open_read(s.names_file_name);
    if (source != nullptr && run_.is_own_output(*source)) source.reset();
    if (source == nullptr) {
      return {NextName::kError, "ERROR: Unable to open Names file - " + s.names_file_name + "\n"};
    }
    names_file_ = std::make_unique<TextStream>(std::move(source));
  }
  if (names_file_ == nullptr) return {};
  std::string line;
  if (names_file_->read_line(line)) {
    // A name is a C string: a NUL byte in the line ends it.
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    last_top_name_ = line;
    return {NextName::kFile, std::move(line)};
  }
  bool failed = names_file_->failed();
  names_file_.reset();
  if (failed) return {NextName::kError, "\nERROR: Error while reading Names file - " + s.names_file_name + "\n"};
  return {};
}

std::unique_ptr<Pipeline::Unit> Pipeline::error_unit(const std::string& message) {
  auto unit = std::make_unique<Unit>();
  unit->is_error = true;
  unit->chunks.push_back(spare_chunk());
  unit->chunks.back()->records.add(RecordKind::kConsole, message.data(), message.size());
  unit->done = true;
  unit->fatal = std::make_exception_ptr(ExitRequest{1});
  return unit;
}

std::unique_ptr<Chunk> Pipeline::spare_chunk() {
  if (spare_.empty()) return std::make_unique<Chunk>();
  std::unique_ptr<Chunk> c = std::move(spare_.back());
  spare_.pop_back();
  return c;
}

std::size_t Pipeline::ahead_bound() const {
  const Threading& t = run_.threading;
  if (run_.recorder == nullptr) return t.ahead_bytes;
  // Files far ahead keep the workers busy through a run of large files,
  // but the table grows to the most memory at the end of the run: what the
  // output ahead may hold shrinks as the table grows.
  std::size_t table = run_.symbols.bytes_held();
  std::size_t room = t.memory_budget > table ? t.memory_budget - table : 0;
  return std::min(t.ahead_bytes, std::max(room, Threading::kLeastAhead));
}

void Pipeline::release_when_bound_shrinks() {
  // Output once held far ahead stays with the heap when freed; as the table
  // grows and the bound shrinks, that memory is given back, so that the
  // table and the output ahead stay within the budget.
  std::size_t bound = ahead_bound();
  if (bound + kReleaseStep <= released_at_) {
    release_free_memory();
    released_at_ = bound;
  } else if (bound > released_at_) {
    released_at_ = bound;
  }
}

void Pipeline::wake_ahead() {
  for (std::unique_ptr<Unit>& unit : units_) {
    if (unit->waiting) unit->room.notify_one();
  }
}

void Pipeline::begin_unit(const Unit& unit) {
  if (!unit.is_error) run_.top_file_name = unit.name;
  unit_base_ = run_.numbers.listing_line;
}

void Pipeline::write_chunk(Chunk& chunk) {
  if (chunk.top_unopened) run_.top_file_unopened = true;
  for (const SegmentStart& seg : chunk.segments)
    run_.line_map->open_segment(unit_base_ + seg.line, seg.name, seg.file_line);
  run_.numbers.replay(chunk.records.data(), chunk.records.size());
  if (chunk.tokens == nullptr) return;
  // The identifiers' lines count from where the unit began: known only now.
  TokenBatch* tokens = chunk.tokens;
  chunk.tokens = nullptr;
  tokens->base = unit_base_;
  run_.recorder->submit(tokens);
}

bool Pipeline::produce(UnitWorker& worker, Unit& unit) {
  HandOff sink(*this, &unit);
  worker.sink = &sink;
  std::exception_ptr fatal;
  try {
    process_unit(worker, unit.name);
  } catch (const Stopped&) {
    return false;
  } catch (...) {
    fatal = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (worker.chunk != nullptr) {
    std::size_t bytes = worker.chunk->footprint();
    try {
      unit.chunks.push_back(std::move(worker.chunk));
      unit.bytes += bytes;
      buffered_ += bytes;
    } catch (const std::bad_alloc&) {
      // No room to queue the last chunk: the unit ends the run there, out
      // of memory, whatever it was to end with.
      worker.chunk.reset();
      fatal = std::current_exception();
    }
  }
  unit.done = true;
  unit.fatal = fatal;
  if (writer_waiting_ && units_.front().get() == &unit) writer_wake_.notify_one();
  return true;
}

void Pipeline::work(UnitWorker& worker) {
  for (;;) {
    Unit* unit = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stop_ && !input_done_ && units_taken_ - units_written_ >= window_) {
        ++window_waiting_;
        window_wake_.wait(lock);
        --window_waiting_;
      }
      if (stop_ || input_done_) return;
      try {
        // Whatever the unit needs is made before its name is taken, and the
        // unit is queued last, so that a failure leaves nothing half-queued.
        if (worker.chunk == nullptr) worker.chunk = spare_chunk();
        auto unit_made = std::make_unique<Unit>();
        NextName next = take_name();
        if (next.kind == NextName::kFile) {
          unit_made->name = std::move(next.text);
          units_.push_back(std::move(unit_made));
        } else {
          input_done_ = true;
          if (next.kind == NextName::kError) units_.push_back(error_unit(next.text));
        }
      } catch (...) {
        // A failure of taking the input (memory) ends the run at its place,
        // once the units before it are written. Keeping the exception
        // allocates nothing.
        input_done_ = true;
        input_fatal_ = std::current_exception();
      }
      if (input_done_) {
        if (writer_waiting_) writer_wake_.notify_one();
        window_wake_.notify_all();
        return;
      }
      ++units_taken_;
      unit = units_.back().get();
    }
    if (!produce(worker, *unit)) return;
  }
}

void Pipeline::write_all_here() {
  UnitWorker& worker = *workers_.front();
  for (;;) {
    NextName next = take_name();
    if (next.kind == NextName::kEnd) break;
    if (next.kind == NextName::kError) {
      std::unique_ptr<Unit> unit = error_unit(next.text);
      write_chunk(*unit->chunks.front());
      std::rethrow_exception(unit->fatal);
    }
    Unit unit;
    unit.name = std::move(next.text);
    begin_unit(unit);
    HandOff sink(*this, nullptr);
    worker.sink = &sink;
    if (worker.chunk == nullptr) worker.chunk = std::make_unique<Chunk>();
    try {
      process_unit(worker, unit.name);
    } catch (...) {
      // What the unit laid out before its end is written, unless writing
      // it is what failed.
      if (!sink.write_failed && worker.chunk != nullptr) write_chunk(*worker.chunk);
      throw;
    }
    write_chunk(*worker.chunk);
    worker.chunk->clear();
  }
}

void Pipeline::write_all() {
  for (unsigned i = 0; i < wanted_; ++i) {
    UnitWorker* worker = workers_[i].get();
    try {
      threads_.emplace_back([this, worker] { work(*worker); });
    } catch (const std::system_error&) {
      break;  // fewer workers, or none: this thread does the work
    }
  }
  if (threads_.empty()) {
    write_all_here();
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (units_.empty()) {
        if (input_fatal_) std::rethrow_exception(input_fatal_);
        if (input_done_) break;
      } else {
        Unit& unit = *units_.front();
        if (!unit.chunks.empty()) {
          std::unique_ptr<Chunk> chunk = std::move(unit.chunks.front());
          unit.chunks.pop_front();
          std::size_t bytes = chunk->footprint();
          unit.bytes -= bytes;
          std::size_t before = buffered_;
          buffered_ -= bytes;
          bool begin = !unit_begun_;
          unit_begun_ = true;
          // Waiting workers are woken when the room is well below the bound,
          // so that each wake-up lets them go on for a while.
          if (room_waiting_ > 0) {
            if (unit.waiting && unit.bytes <= run_.threading.head_bytes / 2) unit.room.notify_one();
            std::size_t half = ahead_bound() / 2;
            if (before > half && buffered_ <= half) wake_ahead();
          }
          lock.unlock();
          if (begin) begin_unit(unit);
          write_chunk(*chunk);
          chunk->clear();
          release_when_bound_shrinks();
          lock.lock();
          if (spare_.size() < kSpareChunks) spare_.push_back(std::move(chunk));
          continue;
        }
        if (unit.done) {
          if (!unit_begun_) begin_unit(unit);
          if (unit.fatal) std::rethrow_exception(unit.fatal);
          units_.pop_front();
          ++units_written_;
          unit_begun_ = false;
          // Workers waiting to take a unit go on when a quarter of the
          // window is free; the worker of the next unit may wait for room
          // that it has now.
          if (window_waiting_ > 0 && units_taken_ - units_written_ == window_ - window_ / 4)
            window_wake_.notify_all();
          if (!units_.empty() && units_.front()->waiting) units_.front()->room.notify_one();
          continue;
        }
      }
      writer_waiting_ = true;
      writer_wake_.wait(lock);
      writer_waiting_ = false;
    }
  }
}

}  // namespace qz
