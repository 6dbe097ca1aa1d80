#include "index/index_build.h"
#include "index/index_lookup.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/cores.h"
#include "base/file_system.h"
#include "base/file_replace.h"
#include "base/mapped_file.h"
#include "base/names_file.h"
#include "base/options.h"
#include "base/out_stream.h"
#include "base/parallel.h"
#include "base/text_stream.h"
#include "run/line_map.h"
#include "run/occurrences.h"
#include "run/run.h"
#include "scan/tokens.h"
#include "kinds/kinds.h"
#include "kinds/kinds_files.h"
#include "companion/args.h"
#include "companion/progress_line.h"
#include "companion/tool_io.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-index";


// The files a run opens (and the names it tries in vain), each once, with
// what they were when opened and the hash of the bytes it read. Shared by
// the run's workers.
class RecordingFileSystem final : public FileSystem {
 public:
  // Names are opened below tree (the indexed tree from here).
  explicit RecordingFileSystem(std::string tree) : tree_(std::move(tree)) {}

  std::unique_ptr<ByteSource> open_read(const std::string& name) override {
    std::string path = path_in_tree(tree_, name);
    std::unique_ptr<ByteSource> source = real_.open_read(path);
    FileRecord rec;
    rec.name = name;
    if (source != nullptr) {
      rec.opened = true;
      std::optional<FileIdentity> id = source->identity();
      std::optional<FileStatus> st = file_status(path);
      if (id) {
        rec.device = id->device;
        rec.inode = id->inode;
        rec.regular = id->regular;
      }
      // The name's status must be the open file's, or the file was
      // replaced in between: an update then reads it again.
      if (st && id && st->identity == *id) {
        rec.size = st->size;
        rec.mtime_ns = st->mtime_ns;
        rec.ctime_ns = st->ctime_ns;
      } else {
        rec.stable = false;
      }
    }
    std::size_t at = note(rec);
    if (source == nullptr) return nullptr;
    return std::make_unique<HashingSource>(std::move(source), this, at);
  }
  std::unique_ptr<ByteSink> open_write(const std::string& name) override {
    return real_.open_write(path_in_tree(tree_, name));
  }
  std::optional<FileIdentity> identity(const std::string& name) override {
    return real_.identity(path_in_tree(tree_, name));
  }

  // Every file noted, in the order first opened.
  std::vector<FileRecord> take_files() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(files_);
  }

 private:
  // Hashes what passes through it; the hash is noted when it goes.
  class HashingSource final : public ByteSource {
   public:
    HashingSource(std::unique_ptr<ByteSource> source, RecordingFileSystem* owner, std::size_t at)
        : source_(std::move(source)), owner_(owner), at_(at), state_(XXH3_createState()) {
      if (state_ == nullptr) throw std::bad_alloc();
      XXH3_64bits_reset(state_);
    }
    ~HashingSource() override {
      owner_->hashed(at_, XXH3_64bits_digest(state_));
      XXH3_freeState(state_);
    }
    HashingSource(const HashingSource&) = delete;
    HashingSource& operator=(const HashingSource&) = delete;
    long read_block(char* buf, std::size_t n) override {
      long got = source_->read_block(buf, n);
      if (got > 0) XXH3_64bits_update(state_, buf, static_cast<std::size_t>(got));
      return got;
    }
    std::optional<FileIdentity> identity() const override { return source_->identity(); }

   private:
    std::unique_ptr<ByteSource> source_;
    RecordingFileSystem* owner_;
    std::size_t at_;
    XXH3_state_t* state_;
  };

  std::size_t note(const FileRecord& rec) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = index_.try_emplace(rec.name, files_.size());
    if (added) {
      files_.push_back(rec);
      files_.back().content_hash = 0;
      hash_seen_.push_back(false);
    } else {
      FileRecord& old = files_[it->second];
      if (old.opened != rec.opened || old.device != rec.device || old.inode != rec.inode ||
          old.size != rec.size || old.mtime_ns != rec.mtime_ns || old.ctime_ns != rec.ctime_ns || !rec.stable) {
        old.stable = false;
      }
    }
    return it->second;
  }

  void hashed(std::size_t at, uint64_t hash) {
    std::lock_guard<std::mutex> lock(mutex_);
    FileRecord& rec = files_[at];
    if (hash_seen_[at] && rec.content_hash != hash) rec.stable = false;
    rec.content_hash = hash;
    hash_seen_[at] = true;
  }

  RealFileSystem real_;
  std::string tree_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<FileRecord> files_;
  std::vector<bool> hash_seen_;
};

// The kind letter of the identifier whose first character stands at
// (line, column) of a file classified into kinds: the letter of a use when
// none starts there (a file that could not be read again has no tokens).
char place_kind(const FileKinds& kinds, uint32_t line, uint32_t column) {
  const KindToken* t = kinds.at(line, column);
  return kind_info(t == nullptr ? Kind::kOther : t->kind).letter;
}

// The identifiers of a pack's run, each numbered in the order first met:
// an open-addressed table of (hash, number) and the names one after
// another, so that the many lookups of a run allocate nothing.
class NameIds {
 public:
  NameIds() : slots_(1 << 12, 0) {}
  // The number of name, given one when new.
  uint32_t id_of(std::string_view name) {
    uint64_t h = XXH3_64bits(name.data(), name.size());
    auto tag = static_cast<uint32_t>(h >> 32);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
      uint64_t slot = slots_[i];
      if (slot == 0) {
        auto id = static_cast<uint32_t>(starts_.size());
        starts_.push_back(static_cast<uint32_t>(text_.size()));
        text_.append(name);
        slots_[i] = (static_cast<uint64_t>(tag) << 32) | (id + 1);
        if (starts_.size() * 2 > slots_.size()) grow();
        return id;
      }
      if (static_cast<uint32_t>(slot >> 32) == tag) {
        auto id = static_cast<uint32_t>(slot) - 1;
        if (this->name(id) == name) return id;
      }
    }
  }
  std::size_t size() const { return starts_.size(); }
  std::string_view name(uint32_t id) const {
    std::size_t end = id + 1 < starts_.size() ? starts_[id + 1] : text_.size();
    return std::string_view(text_).substr(starts_[id], end - starts_[id]);
  }

 private:
  void grow() {
    std::vector<uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    std::size_t mask = slots_.size() - 1;
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      std::string_view n = name(static_cast<uint32_t>(slot) - 1);
      uint64_t h = XXH3_64bits(n.data(), n.size());
      std::size_t i = static_cast<std::size_t>(h) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }
  std::vector<uint64_t> slots_;   // tag << 32 | number + 1; 0: empty
  std::vector<uint32_t> starts_;  // where each name begins in text_
  std::string text_;              // the names, one after another
};

// Keeps every occurrence of a pack's run with its place; encodes them by
// identifier when the run is over.
class PackSink final : public OccurrenceSink {
 public:
  void take(const Occurrence* occurrences, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      const Occurrence& o = occurrences[i];
      // A pack's run numbers its own lines from 1: they fit 32 bits, or
      // the pack is refused.
      if (o.listing_line > UINT32_MAX || o.file_line > UINT32_MAX || o.listing_line - o.shown_line > 255) {
        throw std::length_error("a pack's listing is too long for the index");
      }
      Raw& r = add_raw();
      r.name = ids_.id_of(o.name);
      r.recorded = static_cast<uint32_t>(o.listing_line);
      r.back = static_cast<uint8_t>(o.listing_line - o.shown_line);
      r.file = o.file;
      r.file_line = static_cast<uint32_t>(o.file_line);
      r.column = o.column;
      r.kind = '?';
      r.made = false;
    }
  }

  // Gives every place its kind: each file of names (the line map's) read
  // again through fs and classified, the files side by side on pool, each
  // piece writing the kinds of its own file's places only.
  // A call of a macro is classified by what the macro's #define says:
  // macros is the one the pack's files know, shared.
  void fill_kinds(FileSystem& fs, const std::vector<std::string>& names, Reading reading, WorkerPool& pool,
                  const MacroShapes* macros) {
    std::vector<std::size_t> start;
    std::vector<uint32_t> order = grouped(names.size(), [](const Raw& r) { return r.file; }, start);
    line_starts_.assign(names.size(), {});
    made_.assign(names.size(), {});
    pool.share_out(names.size(), [&](std::size_t f) {
      if (start[f] == start[f + 1]) return;
      std::string text, problem;
      FileKinds kinds;
      // A file that is not regular, or cannot be read again, has no kinds:
      // its places are uses, as a run's lookup finds them.
      if (read_source_text(fs, names[f], text, problem)) classify_text(text, kinds, reading, macros);
      keep_line_starts(f, text);
      for (std::size_t k = start[f]; k < start[f + 1]; ++k) {
        Raw& r = raw(order[k]);
        r.kind = place_kind(kinds, r.file_line, r.column);
      }
      for (const MadeName& m : kinds.made) {
        const KindToken& t = kinds.tokens[m.token];
        made_[f].push_back({m.name.substr(0, static_cast<std::size_t>(kTokenLimit)), t.line, t.column,
                            kind_info(m.kind).letter});
      }
    });
    add_made(order, start);
  }

  // The line starts of file f (of the line map) as the kinds' read found
  // them; empty when none were kept.
  std::vector<uint32_t> take_line_starts(std::size_t f) {
    return f < line_starts_.size() ? std::move(line_starts_[f]) : std::vector<uint32_t>();
  }

  // The identifiers, sorted, with their encoded places; files_of maps the
  // line map's file numbers to the pack's.
  // Each identifier's definitions and declarations are encoded apart too,
  // and whether it has a definition is kept (for the definitions' filter:
  // a macro used as a file-scope statement has thousands of declarations
  // and a few definitions, in a few packs).
  NameTable encode(const std::vector<uint32_t>& files_of, const std::vector<SegmentRecord>& segments,
                   LineNumber line_end) {
    std::vector<std::size_t> start;
    std::vector<uint32_t> order = grouped(ids_.size(), [](const Raw& r) { return r.name; }, start);
    std::vector<std::pair<std::string_view, uint32_t>> sorted;
    sorted.reserve(ids_.size());
    for (uint32_t id = 0; id < ids_.size(); ++id) sorted.emplace_back(ids_.name(id), id);
    std::sort(sorted.begin(), sorted.end());
    NameTable names;
    names.table.reserve((sorted.size() + 1) * 12);
    std::size_t name_bytes = 0;
    for (const auto& [name, id] : sorted) name_bytes += name.size();
    names.blob.reserve(name_bytes);
    names.places.reserve(count_ * 4);
    std::string bytes, definition_bytes;
    for (const auto& [name, id] : sorted) {
      bytes.clear();
      definition_bytes.clear();
      Place prev, prev_definition;
      bool defines = false;
      if (id < has_made_.size() && has_made_[id]) in_listing_order(order, start[id], start[id + 1]);
      for (std::size_t k = start[id]; k < start[id + 1]; ++k) {
        const Raw& r = raw(order[k]);
        Place p;
        p.recorded_line = r.recorded;
        p.shown_line = static_cast<LineNumber>(r.recorded) - r.back;
        p.column = r.column;
        p.file = files_of[r.file];
        p.file_line = r.file_line;
        p.kind = r.kind;
        uint32_t f = 0;
        LineNumber fl = 0;
        bool told = locate_in(segments, line_end, p.shown_line, f, fl) && f == p.file && fl == p.file_line;
        // A made name is no reference of the report: the definitions alone hold it.
        if (!r.made) {
          PlaceEncoder::put(bytes, p, prev, told);
          prev = p;
        }
        Kind kind = Kind::kOther;
        if (kind_of_letter(p.kind, kind) && (is_definition(kind) || is_declaration(kind))) {
          PlaceEncoder::put(definition_bytes, p, prev_definition, told);
          prev_definition = p;
          defines = defines || is_definition(kind);
        }
      }
      names.add(name, bytes, definition_bytes, defines);
    }
    blocks_.clear();
    count_ = 0;
    has_made_.clear();
    return names;
  }

 private:
  // One occurrence as kept until the run ends: 24 bytes.
  struct Raw {
    uint32_t name;       // the identifier's number in ids_
    uint32_t file;       // in the line map
    uint32_t column;
    uint32_t recorded;   // the listing number
    uint32_t file_line;
    uint8_t back;        // recorded less the shown line
    char kind;
    bool made;           // a name a macro call pastes together, at its argument's place
  };
  // A made name of a file, before it has its argument's listing number.
  struct Made {
    std::string name;
    uint32_t file_line;
    uint32_t column;
    char kind;
  };
  // A new occurrence at the end.
  Raw& add_raw() {
    if (count_ % kBlock == 0) blocks_.push_back(std::make_unique<Raw[]>(kBlock));
    Raw& r = blocks_.back()[count_ % kBlock];
    ++count_;
    return r;
  }
  // The names the files' macro calls paste together (made_, by file) become
  // places at their arguments' places, with the arguments' listing numbers;
  // one whose argument the run did not record is left out, as its
  // argument is. order and start group the occurrences by file.
  void add_made(const std::vector<uint32_t>& order, const std::vector<std::size_t>& start) {
    auto key = [](uint64_t line, uint32_t column) { return line << 32 | column; };
    std::unordered_map<uint64_t, uint32_t> at;  // a file's places: the first occurrence there
    for (std::size_t f = 0; f < made_.size(); ++f) {
      if (made_[f].empty()) continue;
      at.clear();
      for (std::size_t k = start[f]; k < start[f + 1]; ++k) {
        at.try_emplace(key(raw(order[k]).file_line, raw(order[k]).column), order[k]);
      }
      for (const Made& m : made_[f]) {
        auto it = at.find(key(m.file_line, m.column));
        if (it == at.end()) continue;
        const Raw arg = raw(it->second);
        Raw& r = add_raw();
        r = arg;
        r.name = ids_.id_of(m.name);
        r.kind = m.kind;
        r.made = true;
        if (has_made_.size() <= r.name) has_made_.resize(r.name + 1, false);
        has_made_[r.name] = true;
      }
    }
    made_.clear();
  }
  // Puts order[from, to) (one name's occurrences, the made ones last) in
  // listing order.
  void in_listing_order(std::vector<uint32_t>& order, std::size_t from, std::size_t to) {
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(to),
                     [&](uint32_t a, uint32_t b) {
                       const Raw& x = raw(a);
                       const Raw& y = raw(b);
                       return std::pair(x.recorded, x.column) < std::pair(y.recorded, y.column);
                     });
  }
  // Kept in blocks, so that growing never copies what is kept.
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  Raw& raw(std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  // The numbers of the occurrences grouped by key(raw) (below keys), in
  // their order within each group; group g is order[start[g]] up to
  // order[start[g + 1]].
  template <typename Key>
  std::vector<uint32_t> grouped(std::size_t keys, Key key, std::vector<std::size_t>& start) {
    start.assign(keys + 1, 0);
    for (std::size_t i = 0; i < count_; ++i) ++start[key(raw(i)) + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<uint32_t> order(count_);
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < count_; ++i) order[next[key(raw(i))]++] = static_cast<uint32_t>(i);
    return order;
  }
  // Keeps the line starts of file f's text (its places' lines are read
  // again by lookups); each piece writes its own file's entry only.
  void keep_line_starts(std::size_t f, std::string_view text) {
    if (!text.empty() && text.size() <= UINT32_MAX) line_starts_[f] = line_group_starts(text);
  }
  NameIds ids_;
  std::vector<std::vector<uint32_t>> line_starts_;  // by file of the line map
  std::vector<std::vector<Made>> made_;             // by file of the line map, until add_made
  std::vector<bool> has_made_;                      // by name: some of its places are made
  std::vector<std::unique_ptr<Raw[]>> blocks_;
  std::size_t count_ = 0;
};

}  // namespace

namespace {

// The macros a pack's files are classified with: those of the files its
// run read that are not top-level files of the build (headers it
// included), before the build's; the build's alone when there are none;
// without the build's, those of every file the run read.
const MacroShapes* pack_macros(RecordingFileSystem& fs, const std::vector<std::string>& names,
                               const std::vector<UnitName>& units, Reading reading, WorkerPool& pool,
                               BuildMacros* build, MacroShapes& own) {
  const MacroShapes* build_macros = build != nullptr ? &build->shapes() : nullptr;
  std::unordered_set<std::string_view> top;
  if (build_macros != nullptr) {
    for (const UnitName& u : units) top.insert(u.name);
  }
  std::vector<std::string> included;
  for (const std::string& n : names) {
    if (!top.contains(n)) included.push_back(n);
  }
  if (included.empty() && build_macros != nullptr) return build_macros;
  own.fall_back_on(build_macros);
  gather_run_macros(fs, included, reading, pool, own);
  return &own;
}

}  // namespace

// A call in one file of a macro #defined in another defines what the
// macro's body says, so the function-like macros of every top-level file
// of the build are gathered, on a pool of their own beside the packs'
// runs, and shared by the packs.
BuildMacros::BuildMacros(const IndexRecipe& recipe, const std::vector<UnitName>& units) {
  try {
    thread_ = std::thread([this, &recipe, &units] { gather(recipe, units); });
  } catch (const std::system_error&) {
    // No thread to be had: gathered here, before the packs.
    gather(recipe, units);
  }
}

BuildMacros::~BuildMacros() {
  if (thread_.joinable()) thread_.join();
}

void BuildMacros::gather(const IndexRecipe& recipe, const std::vector<UnitName>& units) {
  std::exception_ptr failure;
  try {
    RealFileSystem real;
    std::vector<std::string> paths;
    paths.reserve(units.size());
    // A .c file's macros serve the file itself, which knows them, and a
    // file that includes it, whose pack reads them from its included files.
    for (const UnitName& u : units) {
      if (!u.name.ends_with(".c")) paths.push_back(path_in_tree(recipe.tree, u.name));
    }
    WorkerPool pool(recipe.threads != 0 ? recipe.threads : usable_cores());
    gather_run_macros(real, paths, recipe.reading, pool, shapes_);
    std::string signature = shapes_.signature();
    digest_ = XXH3_64bits(signature.data(), signature.size());
  } catch (...) {
    failure = std::current_exception();
  }
  std::lock_guard<std::mutex> hold(mutex_);
  failure_ = failure;
  done_ = true;
  ended_.notify_all();
}

const MacroShapes& BuildMacros::shapes() {
  std::unique_lock<std::mutex> hold(mutex_);
  ended_.wait(hold, [this] { return done_; });
  if (failure_) std::rethrow_exception(failure_);
  return shapes_;
}

uint64_t BuildMacros::digest() {
  shapes();
  return digest_;
}

namespace {

// What the pack holds but its names: the files the recording saw (and any
// the run listed that it did not), the listing's segments, the units and
// the line starts a lookup may trust. files_of maps the run's file numbers
// to the pack's.
PackContents pack_contents(RecordingFileSystem& fs, const LineMap& map, const std::vector<UnitName>& units,
                           PackSink& sink, std::vector<uint32_t>& files_of) {
  PackContents c;
  c.files = fs.take_files();
  std::unordered_map<std::string, uint32_t> file_index;
  for (std::size_t i = 0; i < c.files.size(); ++i) file_index.emplace(c.files[i].name, static_cast<uint32_t>(i));
  for (const std::string& n : map.names()) {
    auto it = file_index.find(n);
    if (it == file_index.end()) {
      // A file the run listed but the recording never saw cannot be: note
      // it as a file whose state is unknown, so that an update reads it.
      FileRecord rec;
      rec.name = n;
      rec.opened = true;
      rec.stable = false;
      it = file_index.emplace(n, static_cast<uint32_t>(c.files.size())).first;
      c.files.push_back(rec);
    }
    files_of.push_back(it->second);
  }
  for (const LineSegment& s : map.segments()) c.segments.push_back({s.listing_line, s.file_line, files_of[s.file]});
  c.line_end = map.end();
  for (const UnitName& u : units) {
    UnitRecord r;
    r.name = u.name;
    r.from_names_file = u.from_names_file;
    auto it = file_index.find(u.name);
    r.opened = it != file_index.end() && c.files[it->second].opened;
    r.first_line = 1;
    c.units.push_back(r);
  }
  // A file's line starts are kept when its text is its bytes (no CR
  // dropped, no Ctrl-Z) as the record tells them, so that a lookup reads a
  // line at its offset.
  c.line_starts.resize(c.files.size());
  for (std::size_t f = 0; f < files_of.size(); ++f) {
    std::vector<uint32_t> starts = sink.take_line_starts(f);
    const FileRecord& rec = c.files[files_of[f]];
    if (!starts.empty() && rec.regular && rec.stable && starts.back() == rec.size) {
      c.line_starts[files_of[f]] = std::move(starts);
    }
  }
  return c;
}

}  // namespace

void build_pack(const IndexRecipe& recipe, PackBuilt& pack, unsigned workers, BuildMacros* build_macros) {
  RecordingFileSystem fs(recipe.tree);
  std::vector<std::string> args{"qz"};
  args.insert(args.end(), recipe.switches.begin(), recipe.switches.end());
  // The units are handed to the run as they are: a name that looks like a
  // switch, or holds a line end, is still a file.
  std::vector<std::string> names;
  for (const UnitName& u : pack.units) names.push_back(u.name);
  pack.console.clear();
  StringSink console(&pack.console);
  auto run = std::make_unique<Run>(fs, console);
  run->settings.reading = recipe.reading;
  LineMap map;
  PackSink sink;
  NullSink discard;
  run->unit_names = &names;
  run->line_map = &map;
  run->output_sink = &discard;
  run->occurrences = &sink;
  run->record_table = false;
  run->threading.workers = workers;
  // Packs are made side by side: each run gets its share of the memory a
  // run may hold ahead.
  run->threading.memory_budget =
      std::max(Threading::kLeastAhead * 2, run->threading.memory_budget / kPackMemoryShare);
  run->threading.ahead_bytes = std::max(Threading::kLeastAhead, run->threading.ahead_bytes / kPackMemoryShare);
  pack.status = run_qz(*run, args, console);
  if (pack.status != 0 && pack.status != 2) return;
  // Read again through the recording, so that a file changed since the run
  // read it is made again by the next update.
  run.reset();
  {
    WorkerPool pool(workers);
    MacroShapes own;
    const MacroShapes* macros = pack_macros(fs, map.names(), pack.units, recipe.reading, pool, build_macros, own);
    sink.fill_kinds(fs, map.names(), recipe.reading, pool, macros);
  }

  std::vector<uint32_t> files_of;
  PackContents c = pack_contents(fs, map, pack.units, sink, files_of);
  c.names = sink.encode(files_of, c.segments, c.line_end);
  pack.line_end = c.line_end;
  pack.bytes = write_pack(std::move(c));
}

bool read_units(const IndexRecipe& recipe, std::vector<UnitName>& units, std::string* why) {
  units.clear();
  for (const std::string& o : recipe.operands) units.push_back({o, false});
  if (recipe.names_file.empty()) return true;
  RealFileSystem fs;
  std::unique_ptr<ByteSource> source = fs.open_read(path_in_tree(recipe.tree, recipe.names_file));
  if (source == nullptr) {
    *why = names_open_error(recipe.names_file);
    return false;
  }
  TextStream stream(std::move(source));
  std::string line;
  while (next_name(stream, line)) units.push_back({line, true});
  if (stream.failed()) {
    *why = names_read_error(recipe.names_file);
    return false;
  }
  return true;
}

namespace {

std::string in_folder(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// True when the file a pack's run read is no longer what it read. A file
// whose modification time was put back (cp -p, rsync -t, tar x, touch -r)
// still has a new change time: when that, or a time close to the run that
// read it, leaves the question open, the bytes decide.
bool file_changed(const std::string& tree, const FileRecord& f, int64_t made_ns) {
  std::string path = path_in_tree(tree, f.name);
  std::optional<FileStatus> now = file_status(path);
  if (!f.opened) return now.has_value() && now->identity.regular;  // a name tried in vain may be there now
  if (!f.stable || !now || !f.regular) return true;
  if (now->identity.device != f.device || now->identity.inode != f.inode || now->size != f.size ||
      now->mtime_ns != f.mtime_ns) {
    return true;
  }
  const bool racy = f.mtime_ns >= made_ns - kRacyNs || f.ctime_ns >= made_ns - kRacyNs;
  if (now->ctime_ns == f.ctime_ns && !racy) return false;
  MappedFile m;
  if (!m.open(path, nullptr)) return true;
  return hash_bytes(m.bytes()) != f.content_hash;
}

// Splits units into packs by their sizes on disk.
std::vector<std::vector<UnitName>> plan_packs(const std::string& tree, const std::vector<UnitName>& units,
                                              uint64_t limit) {
  std::vector<std::vector<UnitName>> packs;
  uint64_t bytes = limit;
  for (const UnitName& u : units) {
    if (bytes >= limit || packs.back().size() >= kPackUnits) {
      packs.emplace_back();
      bytes = 0;
    }
    std::optional<FileStatus> st = file_status(path_in_tree(tree, u.name));
    bytes += st ? st->size : 0;
    packs.back().push_back(u);
  }
  return packs;
}

// The packs of the new unit list: each unit that the old index held in
// the same order keeps its pack; a unit new or moved joins the pack of the
// unit before it. Returns for each new pack the old pack it continues (or
// -1 for none) and its units.
struct PlannedPack {
  long old = -1;                // the old pack it continues
  bool dirty = false;           // its units changed: run again
  std::vector<UnitName> units;  // in order
};

std::vector<PlannedPack> plan_update(const std::vector<std::vector<UnitName>>& old_units,
                                     const std::vector<UnitName>& units) {
  // The k-th unit of a name (from the same place: command line or Names
  // file) in the new list matches the k-th of that name in the old one.
  struct Old {
    bool from_names_file;
    long pack;
    std::size_t position;
  };
  std::unordered_map<std::string_view, std::vector<Old>> old_of;
  std::size_t position = 0;
  std::vector<std::size_t> old_count(old_units.size(), 0);
  for (std::size_t p = 0; p < old_units.size(); ++p) {
    for (const UnitName& u : old_units[p]) old_of[u.name].push_back({u.from_names_file, static_cast<long>(p), position++});
    old_count[p] = old_units[p].size();
  }
  std::unordered_map<std::string_view, std::array<std::size_t, 2>> seen;
  std::vector<PlannedPack> plan;
  std::vector<std::size_t> kept(old_units.size(), 0);
  long last_position = -1;
  for (const UnitName& u : units) {
    std::size_t k = seen[u.name][u.from_names_file ? 1 : 0]++;
    long pack = -1;
    auto it = old_of.find(u.name);
    if (it != old_of.end()) {
      std::size_t j = 0;
      for (const Old& o : it->second) {
        if (o.from_names_file != u.from_names_file || j++ != k) continue;
        if (static_cast<long>(o.position) > last_position) {
          pack = o.pack;
          last_position = static_cast<long>(o.position);
        }
        break;
      }
    }
    if (pack >= 0 && (plan.empty() || plan.back().old != pack)) {
      plan.push_back({pack, false, {}});
    } else if (pack < 0) {
      if (plan.empty()) plan.push_back({-1, true, {}});
      plan.back().dirty = true;
    }
    if (pack >= 0) ++kept[static_cast<std::size_t>(pack)];
    plan.back().units.push_back(u);
  }
  // A pack that lost a unit, or was split, is run again.
  std::vector<std::size_t> parts(old_units.size(), 0);
  for (const PlannedPack& p : plan) {
    if (p.old >= 0) ++parts[static_cast<std::size_t>(p.old)];
  }
  for (PlannedPack& p : plan) {
    if (p.old < 0) continue;
    auto o = static_cast<std::size_t>(p.old);
    if (kept[o] != old_count[o] || parts[o] > 1) p.dirty = true;
  }
  return plan;
}

// Writes the messages of the packs' runs, in order.
void tell_console(ByteSink& err, const std::string& console) {
  if (!console.empty()) err.write_block(console.data(), console.size());
}

// Removes what the index folder holds that the manifests do not name: packs
// of older generations, and temporary files a crash left.
void clean_folder(const std::string& folder, const Manifest& now, const Manifest* before) {
  std::unordered_set<std::string> keep{kManifestName, "lock"};
  for (const PackEntry& p : now.packs) keep.insert(p.file);
  // A lookup that read the previous manifest may still open its packs.
  if (before != nullptr) {
    for (const PackEntry& p : before->packs) keep.insert(p.file);
  }
  for (const std::string& e : folder_entries(folder)) {
    if (keep.count(e) == 0 && (e.starts_with("pack-") || e.find(".tmp.") != std::string::npos)) {
      remove_file(in_folder(folder, e));
    }
  }
}

// The index before an update: its manifest and its packs, each pack's
// tables read.
struct OldIndex {
  Manifest manifest;
  std::vector<MappedFile> maps;
  std::vector<PackReader> packs;
};

// Reads the index of recipe.folder for an update and takes its recipe;
// returns -1, or the status to end with. A pack whose own tables are
// damaged cannot tell its units: the index is then made afresh.
int read_old_index(IndexRecipe& recipe, OldIndex& old, ByteSink& err) {
  std::string why;
  std::string manifest_path = in_folder(recipe.folder, kManifestName);
  MappedFile m;
  if (!m.open(manifest_path, &why)) {
    tell(err, kProgram, "cannot read the index " + shown_path(manifest_path) + ": " + why +
                            " (make one with qz-index FILE... or -fNAMES)");
    return 2;
  }
  if (!read_manifest(m.bytes(), old.manifest, &why)) {
    tell(err, kProgram, "the index " + shown_path(manifest_path) + " is " + why + ": make it afresh");
    return 2;
  }
  recipe.switches = old.manifest.switches;
  recipe.operands = old.manifest.operands;
  recipe.names_file = old.manifest.names_file;
  recipe.tree = tree_from_here(recipe.folder, old.manifest.tree);
  recipe.reading = static_cast<Reading>(old.manifest.reading);
  old.maps.resize(old.manifest.packs.size());
  old.packs.resize(old.manifest.packs.size());
  for (std::size_t p = 0; p < old.packs.size(); ++p) {
    std::string path = in_folder(recipe.folder, old.manifest.packs[p].file);
    if (!old.maps[p].open(path, &why)) {
      tell(err, kProgram, "cannot read the index pack " + shown_path(path) + ": " + why + " (make the index afresh)");
      return 2;
    }
    if (!old.packs[p].open(old.maps[p].bytes(), &why) || !old.packs[p].load_tables(&why)) {
      tell(err, kProgram, "the index pack " + shown_path(path) + " is " + why + ": the index is made afresh");
      old.manifest.packs.clear();
      old.packs.clear();
      break;
    }
  }
  return -1;
}

// The packs of an update: each old pack kept unless its units or files
// changed or one of its blocks is damaged; a pack made again is made in
// pieces of a quarter of a pack, side by side, so that an update after one
// edit waits for a quarter of a pack, not a whole one.
std::vector<PlannedPack> plan_for_update(const IndexRecipe& recipe, OldIndex& old,
                                         const std::vector<UnitName>& units, bool all_dirty, ByteSink& err) {
  std::vector<std::vector<UnitName>> old_units(old.packs.size());
  for (std::size_t p = 0; p < old.packs.size(); ++p) {
    for (const UnitRecord& u : old.packs[p].units()) old_units[p].push_back({u.name, u.from_names_file});
  }
  std::vector<PlannedPack> plan = plan_update(old_units, units);
  // The files of the tree's tens of thousands are looked at side by side.
  std::vector<char> changed(old.packs.size(), 0);
  std::vector<std::string> damage(old.packs.size());
  WorkerPool pool(worker_count(old.packs.size(), kCheckers));
  pool.share_out(old.packs.size(), [&](std::size_t p) {
    if (all_dirty) {
      changed[p] = 1;
      return;
    }
    for (const FileRecord& f : old.packs[p].files()) {
      if (file_changed(recipe.tree, f, old.manifest.made_ns)) {
        changed[p] = 1;
        return;
      }
    }
    if (!old.packs[p].check_all(&damage[p])) changed[p] = 1;
  });
  for (std::size_t p = 0; p < old.packs.size(); ++p) {
    if (!damage[p].empty()) {
      tell(err, kProgram, "the index pack " + shown_path(in_folder(recipe.folder, old.manifest.packs[p].file)) +
                              " is " + damage[p] + ": it is made afresh");
    }
  }
  std::vector<PlannedPack> split;
  for (PlannedPack& p : plan) {
    if (p.old >= 0 && changed[static_cast<std::size_t>(p.old)]) p.dirty = true;
    if (!p.dirty) {
      split.push_back(std::move(p));
      continue;
    }
    for (auto& u : plan_packs(recipe.tree, p.units, kPackSourceBytes / kUpdatePieces)) {
      split.push_back({-1, true, std::move(u)});
    }
  }
  return split;
}

// Makes the dirty packs of plan side by side (kPacksSideBySide at most,
// each run on its share of the cores) and writes each as soon as it is
// made, so that the packs are not all held at the end.
std::vector<PackBuilt> build_planned(const IndexRecipe& recipe, const std::vector<PlannedPack>& plan,
                                     const std::string& prefix, BuildMacros& macros, ByteSink& err) {
  std::vector<std::size_t> todo;
  for (std::size_t p = 0; p < plan.size(); ++p) {
    if (plan[p].dirty) todo.push_back(p);
  }
  std::vector<PackBuilt> built(plan.size());
  unsigned cores = recipe.threads != 0 ? recipe.threads : usable_cores();
  unsigned side_by_side = std::max(1u, std::min<unsigned>(kPacksSideBySide, cores / 2));
  if (todo.size() < side_by_side) side_by_side = static_cast<unsigned>(std::max<std::size_t>(1, todo.size()));
  unsigned workers = std::max(1u, cores / side_by_side);
  ProgressLine progress(err, kProgram, standard_error_is_terminal());
  std::atomic<std::size_t> done{0};
  WorkerPool packs_pool(side_by_side);
  packs_pool.share_out(todo.size(), [&](std::size_t t) {
    PackBuilt& b = built[todo[t]];
    b.units = plan[todo[t]].units;
    build_pack(recipe, b, workers, &macros);
    if (b.status == 0 || b.status == 2) {
      b.file = prefix + std::to_string(todo[t]);
      PackReader fresh;
      fresh.open(b.bytes, nullptr, false);
      fresh.load_tables(nullptr);
      b.header_checksum = fresh.header_checksum();
      std::string_view filter;
      if (fresh.filter(false, filter, nullptr)) b.filter = std::string(filter);
      if (fresh.filter(true, filter, nullptr)) b.definitions_filter = std::string(filter);
      for (const UnitRecord& u : fresh.units()) {
        if (!u.opened) b.unopened.push_back(u.name);
      }
      if (!write_file_atomically(in_folder(recipe.folder, b.file), b.bytes, &b.write_error)) {
        b.write_error = "cannot write " + shown_path(in_folder(recipe.folder, b.file)) + ": " + b.write_error;
      }
      b.bytes = std::string();
    }
    progress.show(std::to_string(++done) + " of " + std::to_string(todo.size()) + " packs");
  });
  progress.clear();
  return built;
}

// Tells the runs' messages in order; false (after telling why) when a run
// failed or a pack could not be written.
bool packs_built(const std::vector<PlannedPack>& plan, const std::vector<PackBuilt>& built, ByteSink& err) {
  for (std::size_t t = 0; t < plan.size(); ++t) {
    if (!plan[t].dirty) continue;
    tell_console(err, built[t].console);
    if (built[t].status != 0 && built[t].status != 2) {
      tell(err, kProgram, "the run of qz failed, so the index was not written");
      return false;
    }
  }
  for (std::size_t t = 0; t < plan.size(); ++t) {
    if (plan[t].dirty && !built[t].write_error.empty()) {
      tell(err, kProgram, built[t].write_error);
      return false;
    }
  }
  return true;
}

// The packs of the new manifest, in listing order: the packs made and the
// old packs kept, each based after the one before.
void list_packs(const std::vector<PlannedPack>& plan, const std::vector<PackBuilt>& built, OldIndex& old,
                Manifest& next) {
  LineNumber base = 0;
  for (std::size_t p = 0; p < plan.size(); ++p) {
    PackEntry e;
    if (plan[p].dirty) {
      e.file = built[p].file;
      e.header_checksum = built[p].header_checksum;
      e.line_end = built[p].line_end;
      e.filter = built[p].filter;
      e.definitions_filter = built[p].definitions_filter;
      next.unopened.insert(next.unopened.end(), built[p].unopened.begin(), built[p].unopened.end());
    } else {
      auto o = static_cast<std::size_t>(plan[p].old);
      for (const UnitRecord& u : old.packs[o].units()) {
        if (!u.opened) next.unopened.push_back(u.name);
      }
      e.file = old.manifest.packs[o].file;
      e.header_checksum = old.manifest.packs[o].header_checksum;
      e.line_end = old.manifest.packs[o].line_end;
      // Its filters as it holds them (every block checked by the update).
      std::string_view filter;
      if (old.packs[o].filter(false, filter, nullptr)) e.filter = std::string(filter);
      if (old.packs[o].filter(true, filter, nullptr)) e.definitions_filter = std::string(filter);
    }
    e.base = base;
    e.units = plan[p].units.size();
    base += e.line_end - 1;
    next.packs.push_back(e);
  }
}

// Takes the writer's lock of the index folder (made when missing: *made
// says so); false after telling why. An update of no index makes nothing,
// not even the lock.
bool lock_index(const IndexRecipe& recipe, bool update, FileLock& lock, bool* made, ByteSink& err) {
  std::string why;
  *made = !file_status(recipe.folder);
  if (update && !file_status(in_folder(recipe.folder, kManifestName))) {
    tell(err, kProgram, "no index at " + shown_path(recipe.folder) + " (make one with qz-index FILE...)");
    return false;
  }
  if (!make_folder(recipe.folder, &why)) {
    tell(err, kProgram, "cannot make the index folder " + shown_path(recipe.folder) + ": " + why);
    return false;
  }
  if (!lock.lock(in_folder(recipe.folder, "lock"), &why)) {
    tell(err, kProgram, why == "busy" ? "another qz-index is writing " + shown_path(recipe.folder) + " now"
                                      : "cannot lock " + shown_path(recipe.folder) + ": " + why);
    return false;
  }
  return true;
}

// A folder this build made: unless kept (a manifest was written), what is
// in it (the lock, packs of the failed build) and the folder go at the
// end, so a build that fails leaves the tree as it found it.
class FreshFolder {
 public:
  /// Watches folder when made is true.
  FreshFolder(std::string folder, bool made) : folder_(std::move(folder)), made_(made) {}
  /// Removes the folder unless kept.
  ~FreshFolder() {
    if (!made_) return;
    for (const std::string& name : folder_entries(folder_)) remove_file(in_folder(folder_, name));
    remove_empty_folder(folder_);
  }
  FreshFolder(const FreshFolder&) = delete;
  FreshFolder& operator=(const FreshFolder&) = delete;
  /// The build succeeded: the folder stays.
  void keep() { made_ = false; }

 private:
  std::string folder_;
  bool made_;
};

}  // namespace

int make_index(IndexRecipe recipe, bool update, ByteSink& err, bool stop_before_manifest) {
  // When the run that reads the files began: a file changed after it is
  // compared by its bytes at the next update.
  const int64_t started = now_ns();
  // Declared before the lock, so the lock is let go before its file is removed.
  bool made = false;
  std::unique_ptr<FreshFolder> fresh;
  FileLock lock;
  bool locked = lock_index(recipe, update, lock, &made, err);
  fresh = std::make_unique<FreshFolder>(recipe.folder, made);
  if (!locked) return 2;
  OldIndex old;
  if (update) {
    if (int status = read_old_index(recipe, old, err); status >= 0) return status;
  }
  std::vector<UnitName> units;
  std::string why;
  if (!read_units(recipe, units, &why)) {
    err.write_block("\n", 1);
    tell_console(err, why + "\n");
    return 2;
  }
  BuildMacros macros(recipe, units);
  std::vector<PlannedPack> plan;
  if (update) {
    // The kinds of every pack hang on the build's macros: when they
    // changed, every pack is classified again. The files are looked at
    // while the macros are gathered.
    plan = plan_for_update(recipe, old, units, false, err);
    if (macros.digest() != old.manifest.macros_digest) plan = plan_for_update(recipe, old, units, true, err);
  } else {
    for (auto& u : plan_packs(recipe.tree, units, kPackSourceBytes)) plan.push_back({-1, true, std::move(u)});
  }
  Manifest next;
  next.generation = update ? old.manifest.generation + 1 : 0;
  // Pack names are new in every generation; a fresh build is told apart by
  // its time.
  std::string prefix = "pack-" + std::to_string(next.generation) + "-" +
                       std::to_string(static_cast<uint64_t>(started) % 1000000007) + "-";
  std::vector<PackBuilt> built = build_planned(recipe, plan, prefix, macros, err);
  if (!packs_built(plan, built, err)) return 2;
  next.made_ns = started;
  next.switches = recipe.switches;
  next.operands = recipe.operands;
  next.names_file = recipe.names_file;
  next.tree = update ? old.manifest.tree : tree_to_record(recipe.folder);
  next.reading = static_cast<uint8_t>(recipe.reading);
  next.macros_digest = macros.digest();
  list_packs(plan, built, old, next);
  if (stop_before_manifest) {
    fresh->keep();
    return 0;
  }
  std::string manifest_path = in_folder(recipe.folder, kManifestName);
  if (!write_file_atomically(manifest_path, write_manifest(next), &why)) {
    tell(err, kProgram, "cannot write " + shown_path(manifest_path) + ": " + why);
    return 2;
  }
  fresh->keep();
  clean_folder(recipe.folder, next, update ? &old.manifest : nullptr);
  // A top-level file that could not be opened is missing from the answers:
  // the index is written for the others, and the status says so.
  for (const std::string& name : next.unopened) {
    std::string reason = RealFileSystem().unreadable_reason(path_in_tree(recipe.tree, name));
    tell(err, kProgram, "cannot read " + shown_path(name) + ": " + (reason.empty() ? "cannot be opened" : reason));
  }
  return next.unopened.empty() ? 0 : 2;
}

namespace {

constexpr std::string_view kIntro =
    "Usage: qz-index [-x FOLDER] [SWITCH]... [--] FILE...\n"
    "  or:  qz-index [-x FOLDER] [SWITCH]... -fNAMES [FILE]...\n"
    "  or:  qz-index [-x FOLDER] -u\n"
    "Runs qz over the FILEs and the files of the Names file NAMES with the same\n"
    "switches, and keeps every reference of its cross-reference, with its file,\n"
    "line and column, in an index that qz-where answers from in milliseconds.\n"
    "-u brings the index up to date: only the files that changed since it was\n"
    "made, and those new in the Names file, are read again.\n"
    "\n";

constexpr std::string_view kOutro =
    "\n"
    "Exit status: 0 when the index is written, 2 on an error.\n";

// The options of qz-index, each filling recipe, update or folder_given.
CommandLine index_line(IndexRecipe& recipe, bool& update, bool& folder_given, bool& reading_given) {
  return {kProgram, kIntro,
          {{'x', "index", true, "-x FOLDER, --index=FOLDER", "the index folder (default: .qz-index in this folder)",
            [&recipe, &folder_given](const std::string& value) {
              recipe.folder = value;
              folder_given = true;
              return refuse_empty(value, "empty index folder name");
            }},
           {'u', "update", false, "-u, --update", "bring the index up to date with its files",
            [&update](const std::string&) {
              update = true;
              return std::string();
            }},
           reading_option(recipe.reading, &reading_given),
           {'\0', "", false, "-i -is -il -p -t -w -r -f", "as for qz: they decide what is listed and recorded", {}},
           {'\0', "", false, "-o -q -s", "accepted and ignored: nothing but the index is written", {}},
           {'\0', "", false, "-l", "refused: a run without a report has no references", {}}},
          {"irtwfp", "oqs", "l", "a run without a report has no references"},
          kOutro};
}

}  // namespace

int qz_index(const std::vector<std::string>& args, ByteSink& out, ByteSink& err) {
  IndexRecipe recipe;
  bool update = false, folder_given = false, reading_given = false;
  CommandLine line = index_line(recipe, update, folder_given, reading_given);
  ReadArgs read;
  if (int status = read_args(args, line, read, err); status >= 0) return status;
  if (int status = answer_help_or_version(read, out, ClosedPipe::kStatus); status >= 0) return status;
  recipe.operands = read.operands;
  std::vector<std::string> run_args{"qz"};
  run_args.insert(run_args.end(), read.qz_switches.begin(), read.qz_switches.end());
  if (update) {
    if (run_args.size() > 1 || !recipe.operands.empty() || reading_given) {
      return usage_failure(err, kProgram, "-u takes no files nor switches: the index keeps its own");
    }
    // Without -x, the index of this folder or the nearest one above, as
    // qz-where finds it.
    std::string found, up;
    if (!folder_given && find_index_folder(kIndexFolder, &found, &up)) recipe.folder = found;
    return make_index(recipe, true, err);
  }
  Settings s;
  read_options(run_args, s);
  // The switches as one run takes them, whatever order and repeats they
  // were given in: toggles settled, the Names file kept apart.
  if (s.include_system) recipe.switches.push_back("-is");
  if (s.include_local) recipe.switches.push_back("-il");
  if (s.xref_reserved) recipe.switches.push_back("-r");
  recipe.switches.push_back("-t" + std::to_string(s.tab_width));
  recipe.switches.push_back("-w" + std::to_string(s.page_width));
  if (!s.include_path.empty()) recipe.switches.push_back("-p" + s.include_path);
  if (s.use_names_file) {
    if (s.names_file_name.empty()) return usage_failure(err, kProgram, "-f needs the name of a Names file");
    recipe.names_file = s.names_file_name;
  }
  if (recipe.operands.empty() && recipe.names_file.empty()) {
    return usage_failure(err, kProgram, "no source file (name one, or a Names file with -f)");
  }
  return make_index(recipe, false, err);
}

}  // namespace qz
