#include "run/pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "base/cores.h"
#include "base/exit.h"
#include "base/huge_memory.h"
#include "base/names_file.h"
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
// How far the bound on output ahead shrinks before freed memory is given back.
constexpr std::size_t kReleaseStep = std::size_t{32} << 20;

}  // namespace

// Takes the full chunks of one unit: queued for the ordered stage, or, when
// the calling thread produces the units itself, written at once.
class Pipeline::HandOff final : public ChunkSink {
 public:
  HandOff(Pipeline& pipeline, Unit* unit) : pipeline_(pipeline), unit_(unit) {}

  std::unique_ptr<Chunk> hand_over(std::unique_ptr<Chunk> full) override {
    Pipeline& p = pipeline_;
    if (unit_ == nullptr) {
      write_failed = true;  // stays so only if the write throws
      p.write_chunk(*full, p.unit_base_, nullptr);
      write_failed = false;
      full->clear();
      return full;
    }
    return p.queue_->push_chunk(*unit_, std::move(full));
  }

  void wait_for_turn() override {
    if (unit_ != nullptr) pipeline_.queue_->wait_for_turn(*unit_);
  }

  bool write_failed = false;  ///< a write of the ordered stage threw in hand_over

 private:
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
  std::size_t window = kUnitsAhead + kUnitsAheadPerWorker * static_cast<std::size_t>(wanted_);
  queue_ = std::make_unique<UnitQueue>(window, run.threading.head_bytes, [this] { return ahead_bound(); });
  threads_.reserve(wanted_);
  std::size_t count = wanted_ == 0 ? 1 : wanted_;
  for (std::size_t i = 0; i < count; ++i) {
    auto w = std::make_unique<UnitWorker>();
    w->run = &run;
    w->settings = &run.settings;
    w->fs = &run.fs;
    w->track_segments = run.line_map != nullptr;
    w->note_occurrences = run.occurrences != nullptr && !run.settings.listing_only;
    w->recorder = run.recorder.get();
    w->symbols = &run.symbols;
    w->layout.alloc_line_buffer(run.settings, run.console);
    workers_.push_back(std::move(w));
  }
}

Pipeline::~Pipeline() {
  queue_->stop();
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
      return {NextName::kError, names_open_error(s.names_file_name) + "\n"};
    }
    names_file_ = std::make_unique<TextStream>(std::move(source));
  }
  if (names_file_ == nullptr) return {};
  std::string line;
  if (next_name(*names_file_, line)) {
    last_top_name_ = line;
    return {NextName::kFile, std::move(line)};
  }
  bool failed = names_file_->failed();
  names_file_.reset();
  if (failed) return {NextName::kError, std::string(1, '\n').append(names_read_error(s.names_file_name)).append("\n")};
  return {};
}

std::unique_ptr<Pipeline::Unit> Pipeline::error_unit(const std::string& message) {
  auto unit = std::make_unique<Unit>();
  unit->is_error = true;
  unit->chunks.push_back(queue_->spare_chunk());
  unit->chunks.back()->records.add(RecordKind::kConsole, message.data(), message.size());
  unit->done = true;
  unit->fatal = std::make_exception_ptr(ExitRequest{1});
  return unit;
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

void Pipeline::begin_unit(const Unit& unit) {
  if (!unit.is_error) run_.top_file_name = unit.name;
  unit_base_ = run_.numbers.listing_line;
}

void Pipeline::write_chunk(Chunk& chunk, LineNumber base, const ListingText* text) {
  if (chunk.top_unopened) run_.top_file_unopened = true;
  for (const SegmentStart& seg : chunk.segments) run_.line_map->open_segment(base + seg.line, seg.name, seg.file_line);
  // The occurrences first: a sink that lays the lines out as they reach the
  // output sink then holds the identifiers of each line before the line.
  if (run_.occurrences != nullptr) chunk.occurrences.deliver(*run_.occurrences, run_.line_map, base);
  if (text != nullptr) {
    write_listing_text(run_.pages, *text);
  } else {
    run_.numbers.replay(chunk.records.data(), chunk.records.size());
  }
  if (chunk.tokens == nullptr) return;
  // The identifiers' lines count from where the unit began: known only now.
  TokenBatch* tokens = chunk.tokens;
  chunk.tokens = nullptr;
  tokens->base = base;
  run_.recorder->submit(tokens);
}

void Pipeline::prepare(TextRing::Job& job, std::unique_ptr<Chunk> chunk) {
  // Where the chunk's lines begin is all this stage works out; the text is
  // made on another thread, and the place after it comes from the counts
  // the layout kept.
  job.chunk = std::move(chunk);
  job.base = unit_base_;
  job.place = run_.numbers.place();
  job.style = run_.numbers.style();
  job.failure = nullptr;
  run_.numbers.move_to(job.chunk->tally.after(job.place));
}

void Pipeline::write_job(TextRing& ring, TextRing::Job& job) {
  if (job.failure) std::rethrow_exception(job.failure);
  write_chunk(*job.chunk, job.base, &job.text);
  job.chunk->clear();
  queue_->give_back(std::move(job.chunk));
  ring.pop();
  release_when_bound_shrinks();
}

void Pipeline::write_ring(TextRing& ring) {
  while (!ring.empty()) write_job(ring, ring.wait_oldest());
}

bool Pipeline::produce(UnitWorker& worker, Unit& unit) {
  HandOff sink(*this, &unit);
  worker.sink = &sink;
  std::exception_ptr fatal;
  try {
    process_unit(worker, unit.name);
  } catch (const QueueStopped&) {
    return false;
  } catch (...) {
    fatal = std::current_exception();
  }
  if (worker.chunk != nullptr) worker.chunk->end_at(worker.layout);
  queue_->finish_unit(unit, std::move(worker.chunk), fatal);
  return true;
}

Pipeline::Unit* Pipeline::take_unit(UnitWorker& worker) {
  // Whatever the unit needs is made before its name is taken, and the unit
  // is queued last, so that a failure leaves nothing half-queued; a failure
  // ends the input at its place, once the units before it are written
  // (keeping the exception allocates nothing).
  std::unique_ptr<Unit> unit;
  try {
    if (worker.chunk == nullptr) worker.chunk = queue_->spare_chunk();
    unit = std::make_unique<Unit>();
  } catch (...) {
    queue_->end_input(nullptr, std::current_exception());
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(names_mutex_);
  try {
    NextName next = take_name();
    if (next.kind != NextName::kFile) {
      queue_->end_input(next.kind == NextName::kError ? error_unit(next.text) : nullptr, nullptr);
      return nullptr;
    }
    unit->name = std::move(next.text);
    Unit* queued = nullptr;
    return queue_->push_unit(std::move(unit), queued) ? queued : nullptr;
  } catch (...) {
    queue_->end_input(nullptr, std::current_exception());
    return nullptr;
  }
}

void Pipeline::work(UnitWorker& worker) {
  while (queue_->wait_for_window()) {
    Unit* unit = take_unit(worker);
    if (unit == nullptr || !produce(worker, *unit)) return;
  }
}

void Pipeline::write_all_here() {
  UnitWorker& worker = *workers_.front();
  for (;;) {
    NextName next = take_name();
    if (next.kind == NextName::kEnd) break;
    if (next.kind == NextName::kError) {
      std::unique_ptr<Unit> unit = error_unit(next.text);
      write_chunk(*unit->chunks.front(), unit_base_, nullptr);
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
      if (!sink.write_failed && worker.chunk != nullptr) write_chunk(*worker.chunk, unit_base_, nullptr);
      throw;
    }
    write_chunk(*worker.chunk, unit_base_, nullptr);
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
    write_all_queued();
    // The texts were made on the pool's threads, whose heaps keep what
    // they freed; the table grows on through the report.
    release_free_memory();
  }
}

namespace {

// The pool's helpers make the ring's texts for as long as the ordered stage
// runs; however it ends, the ring is closed and the helpers have left it
// before it goes.
class TextMakers {
 public:
  TextMakers(WorkerPool& pool, TextRing& ring) : pool_(pool), ring_(ring), job_{&ring} {
    pool_.begin_round(kPieces, job_);
  }
  ~TextMakers() {
    ring_.close();
    pool_.abandon_round();
  }
  TextMakers(const TextMakers&) = delete;
  TextMakers& operator=(const TextMakers&) = delete;

 private:
  // One piece for each thread a run's pool may have; a piece lasts until
  // the ring closes, and the pieces left over end at once.
  static constexpr std::size_t kPieces = kRunPoolThreads;
  struct Help {
    TextRing* ring;
    void operator()(std::size_t) const { ring->help(); }
  };
  WorkerPool& pool_;
  TextRing& ring_;
  Help job_;
};

}  // namespace

void Pipeline::write_all_queued() {
  auto ring = std::make_unique<TextRing>();
  TextMakers makers(run_.pool, *ring);
  UnitQueue::Taken taken;
  for (;;) {
    // What is made is written before this stage waits for more.
    while (TextRing::Job* job = ring->made_oldest()) write_job(*ring, *job);
    try {
      queue_->take(taken);
    } catch (...) {
      // The failure that ended the input comes after everything before it.
      write_ring(*ring);
      throw;
    }
    if (taken.kind == UnitQueue::Taken::kEnd) break;
    if (taken.begins_unit) begin_unit(*taken.unit);
    if (taken.kind == UnitQueue::Taken::kChunk) {
      if (ring->full()) write_job(*ring, ring->wait_oldest());
      prepare(ring->next_free(), std::move(taken.chunk));
      ring->queue();
      continue;
    }
    if (taken.unit->fatal) {
      write_ring(*ring);
      std::rethrow_exception(taken.unit->fatal);
    }
    queue_->pop_unit();
  }
  write_ring(*ring);
}

}  // namespace qz
