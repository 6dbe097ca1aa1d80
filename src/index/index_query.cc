#include "index/index_query.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "base/file_system.h"
#include "base/mapped_file.h"
#include "base/name_match.h"
#include "base/parallel.h"
#include "base/text_mode.h"

namespace qz {

namespace {

// Files whose lines are read side by side.
constexpr unsigned kReadersSideBySide = 8;
// The first read of a file asks for this much; later reads double it.
constexpr std::size_t kFirstRead = std::size_t{1} << 16;

char ascii_fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_fold(c);
  return out;
}

// True when name matches the search.
bool matches(const NameSearch& search, const std::string& folded_text, std::string_view name) {
  switch (search.how) {
    case NameMatch::kExact:
      return search.ignore_case ? folded(name) == folded_text : name == std::string_view(search.text);
    case NameMatch::kPrefix:
      return search.ignore_case ? folded(name).starts_with(folded_text) : name.starts_with(search.text);
    case NameMatch::kSubstring:
      return search.ignore_case ? folded(name).find(folded_text) != std::string::npos
                                : name.find(search.text) != std::string_view::npos;
    case NameMatch::kPattern:
      return name_matches(search.text, std::string(name));
  }
  return false;
}

// Reads a regular file from its start until it holds line `last` (or a
// Ctrl-Z ends it); false when it cannot be read.
bool read_up_to_line(const std::string& path, uint64_t size, LineNumber last, std::string& data) {
  std::unique_ptr<ByteSource> source = RealFileSystem().open_read(path);
  if (source == nullptr) return false;
  LineNumber line_ends = 0;
  std::size_t have = 0;
  data.resize(std::min<std::size_t>(static_cast<std::size_t>(size) + 1, kFirstRead));
  for (;;) {
    long got = source->read_block(data.data() + have, data.size() - have);
    if (got < 0) return false;
    if (got == 0) break;
    line_ends += std::count(data.data() + have, data.data() + have + got, '\n');
    have += static_cast<std::size_t>(got);
    if (line_ends >= last || std::memchr(data.data(), kTextEnd, have) != nullptr) break;
    if (have == data.size()) data.resize(data.size() * 2);
  }
  data.resize(have);
  return true;
}

// True when the open file is the one the index saw, as far as its status
// tells.
bool as_indexed(const FileStatus& now, const FileRecord& rec) {
  return now.identity.device == rec.device && now.identity.inode == rec.inode && now.size == rec.size &&
         now.mtime_ns == rec.mtime_ns;
}

// The wanted lines (sorted, each once) of an unchanged file, by its line
// starts: the groups of lines that hold them, a run of neighbouring groups
// in one read. False when the file changed, cannot be read or does not fit
// its starts: the caller then reads it from its start.
bool read_by_starts(IndexedLines& fl) {
  const std::vector<uint32_t>& starts = fl.starts;
  ReadAtFile file;
  if (fl.record == nullptr || starts.size() < 2 || fl.wanted.empty() || fl.wanted.front() < 1 ||
      !file.open(fl.path)) {
    return false;
  }
  const FileStatus& now = file.status();
  if (!now.identity.regular || !as_indexed(now, *fl.record) || now.size != starts.back()) return false;
  const std::size_t groups = starts.size() - 1;
  auto group_of = [](LineNumber line) { return static_cast<std::size_t>((line - 1) / kLineGroup); };
  std::vector<std::string> texts;
  texts.reserve(fl.wanted.size());
  std::string bytes;
  for (std::size_t k = 0; k < fl.wanted.size();) {
    const std::size_t first = group_of(fl.wanted[k]);
    std::size_t last = first, end = k + 1;
    while (end < fl.wanted.size() && group_of(fl.wanted[end]) <= last + 1) last = group_of(fl.wanted[end++]);
    if (last >= groups) return false;
    // From the line end before the first group on (a group's bytes must
    // begin a line), to the end of the last.
    const std::size_t before = first == 0 ? 0 : 1;
    bytes.resize(starts[last + 1] - starts[first] + before);
    if (!file.read_at(starts[first] - before, bytes.size(), bytes.data())) return false;
    if (before == 1 && bytes[0] != '\n') return false;
    auto line = static_cast<LineNumber>(first * kLineGroup + 1);
    std::size_t at = before;
    for (; k < end; ++k) {
      for (; line < fl.wanted[k]; ++line) {
        const void* nl = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
        if (nl == nullptr) return false;
        at = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
      }
      if (at >= bytes.size() && line > 1) return false;  // past the last line end: no such line
      std::size_t nl = bytes.find('\n', at);
      texts.push_back(text_as_read(std::string_view(bytes).substr(at, (nl == std::string::npos ? bytes.size() : nl) - at)));
    }
  }
  fl.texts = std::move(texts);
  fl.state = TextState::kFresh;
  return true;
}

// Reads one file's wanted lines.
void read_one(IndexedLines& fl) {
  std::sort(fl.wanted.begin(), fl.wanted.end());
  fl.wanted.erase(std::unique(fl.wanted.begin(), fl.wanted.end()), fl.wanted.end());
  fl.texts.clear();
  if (read_by_starts(fl)) return;
  std::optional<FileStatus> now = file_status(fl.path);
  const FileRecord* rec = fl.record;
  bool changed = rec == nullptr || !now || !as_indexed(*now, *rec);
  // Only a regular file is read again: a pipe or a device gave its data to
  // the run once. Read, not mapped: thousands of small files mapped side by
  // side would wait on each other in the system's map lock.
  std::string data;
  if (fl.wanted.empty() || !now || !now->identity.regular ||
      !read_up_to_line(fl.path, now->size, fl.wanted.back(), data)) {
    fl.state = TextState::kUnreadable;
    return;
  }
  fl.texts = lines_of_bytes(data, fl.wanted);
  if (fl.texts.size() < fl.wanted.size()) changed = true;
  fl.state = changed ? TextState::kChanged : TextState::kFresh;
}

// The order of places in one file.
bool by_line_and_column(const KeptPlace& a, const KeptPlace& b) {
  if (a.line != b.line) return a.line < b.line;
  if (a.column != b.column) return a.column < b.column;
  return a.listing < b.listing;
}

}  // namespace

std::vector<std::string> lines_of_bytes(std::string_view raw, const std::vector<LineNumber>& lines) {
  std::vector<std::string> out;
  // The lines as the run read them.
  const std::string read = text_as_read(raw);
  std::string_view bytes = read;
  LineNumber at_line = 1;
  std::size_t at = 0;
  for (LineNumber want : lines) {
    while (at_line < want) {
      const void* nl = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
      if (nl == nullptr) return out;
      at = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
      ++at_line;
    }
    if (at >= bytes.size() && at_line > 1) return out;  // past the last line end: no such line
    std::size_t nl = bytes.find('\n', at);
    out.emplace_back(bytes.substr(at, nl == std::string_view::npos ? bytes.size() - at : nl - at));
  }
  return out;
}

void read_indexed_lines(std::vector<IndexedLines>& files, WorkerPool* pool) {
  if (pool != nullptr) {
    pool->share_out(files.size(), [&](std::size_t i) { read_one(files[i]); });
    return;
  }
  auto worth = static_cast<unsigned>(std::min<std::size_t>(kReadersSideBySide, files.size() / kFilesPerReader));
  WorkerPool own(worker_count(files.size(), std::max(1u, worth)));
  own.share_out(files.size(), [&](std::size_t i) { read_one(files[i]); });
}


// One generation of the index. The reader's lazy loads and block checks
// are not safe to share, so answers take turns on it.
struct KeptIndex::Generation {
  std::mutex mutex;
  IndexReader reader;
  std::optional<FileStatus> manifest;  // the manifest's file as opened
  // File names to (pack, number), made on first use.
  std::unordered_map<std::string, std::pair<std::size_t, uint32_t>> files;
  bool files_made = false;
};

bool KeptIndex::open(const std::string& folder, std::string* why) {
  std::string found = folder, up;
  if (folder.empty() && !find_index_folder(kIndexFolder, &found, &up)) {
    if (why != nullptr) *why = "no index here or above (make one with qz-index)";
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    folder_ = found;
  }
  std::shared_ptr<Generation> g = open_generation(why);
  if (g == nullptr) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  tree_ = tree_from_here(found, g->reader.manifest().tree);
  current_ = std::move(g);
  return true;
}

std::shared_ptr<KeptIndex::Generation> KeptIndex::open_generation(std::string* why) const {
  auto g = std::make_shared<Generation>();
  std::string folder = this->folder();
  // The manifest's status before the open: a manifest renamed over it
  // after this is seen by the next refresh().
  g->manifest = file_status(folder + "/" + kManifestName);
  if (!g->reader.open(folder, why)) return nullptr;
  return g;
}

bool KeptIndex::refresh(std::string* why, bool* changed) {
  if (changed != nullptr) *changed = false;
  std::shared_ptr<Generation> held = current();
  std::optional<FileStatus> now = file_status(folder() + "/" + kManifestName);
  if (held != nullptr && now && held->manifest && *now == *held->manifest) return true;
  std::shared_ptr<Generation> g = open_generation(why);
  if (g == nullptr) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  current_ = std::move(g);
  if (changed != nullptr) *changed = true;
  return true;
}

std::shared_ptr<KeptIndex::Generation> KeptIndex::current() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return current_;
}

std::shared_ptr<KeptIndex::Generation> KeptIndex::held(std::string* why) const {
  std::shared_ptr<Generation> g = current();
  if (g == nullptr && why != nullptr) *why = "no index is open";
  return g;
}

std::string KeptIndex::folder() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return folder_;
}

std::string KeptIndex::tree() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return tree_;
}

uint64_t KeptIndex::generation() const {
  std::shared_ptr<Generation> g = current();
  return g == nullptr ? 0 : g->reader.manifest().generation;
}

std::string KeptIndex::source_path(std::string_view file) const { return path_in_tree(tree(), file); }

namespace {

// Keeps the places of set; gives each its kind.
bool keep_place(PlaceSet set, char letter, Kind& kind) {
  if (!kind_of_letter(letter, kind)) kind = Kind::kOther;
  switch (set) {
    case PlaceSet::kAll:
      return true;
    case PlaceSet::kDefinitions:
      return is_definition(kind);
    case PlaceSet::kDeclarations:
      return is_declaration(kind);
  }
  return false;
}

// The place p of identifier name, as an answer gives it.
KeptPlace kept_place(const std::string& tree, std::string_view name, std::string_view file, const IndexPlace& p,
                     Kind kind) {
  KeptPlace k;
  k.name = std::string(name);
  k.file = std::string(file);
  k.path = path_in_tree(tree, file);
  k.line = p.file_line;
  k.column = p.column;
  k.listing = p.listing;
  k.letter = p.kind;
  k.kind = kind;
  return k;
}

// Gives each file of slot (its (pack, file) to its place in files) the line
// starts its pack keeps; false with the reason.
bool add_line_starts(IndexReader& reader, std::vector<IndexedLines>& files,
                     const std::map<std::pair<std::size_t, uint32_t>, std::size_t>& slot, std::string* why) {
  std::vector<std::pair<std::size_t, uint32_t>> which(files.size());
  for (const auto& [file, at] : slot) which[at] = file;
  std::vector<std::vector<uint32_t>> starts;
  if (!reader.line_starts(which, starts, why)) return false;
  for (std::size_t i = 0; i < files.size(); ++i) files[i].starts = std::move(starts[i]);
  return true;
}

// Fills in the texts of places, each file read once; false with the reason.
bool add_texts(IndexReader& reader, std::vector<KeptPlace>& out, std::size_t from,
               const std::vector<std::pair<std::size_t, uint32_t>>& file_of, std::string* why) {
  std::vector<IndexedLines> files;
  std::map<std::pair<std::size_t, uint32_t>, std::size_t> slot;
  std::vector<std::size_t> slot_of(out.size() - from);
  for (std::size_t k = from; k < out.size(); ++k) {
    auto [it, added] = slot.try_emplace(file_of[k - from], files.size());
    if (added) {
      IndexedLines fl;
      fl.path = out[k].path;
      fl.record = &reader.file(file_of[k - from].first, file_of[k - from].second);
      files.push_back(std::move(fl));
    }
    slot_of[k - from] = it->second;
    files[it->second].wanted.push_back(out[k].line);
  }
  if (!add_line_starts(reader, files, slot, why)) return false;
  read_indexed_lines(files, reader.pool(files.size(), kFilesPerReader));
  for (std::size_t k = from; k < out.size(); ++k) {
    const IndexedLines& fl = files[slot_of[k - from]];
    auto at = static_cast<std::size_t>(std::lower_bound(fl.wanted.begin(), fl.wanted.end(), out[k].line) -
                                       fl.wanted.begin());
    out[k].state = fl.state;
    if (at < fl.texts.size()) {
      out[k].text = fl.texts[at];
    } else if (fl.state == TextState::kFresh) {
      out[k].state = TextState::kChanged;
    }
  }
  return true;
}

}  // namespace

bool KeptIndex::places(std::string_view name, PlaceSet set, bool with_text, std::vector<KeptPlace>& out,
                       std::string* why) {
  out.clear();
  std::shared_ptr<Generation> g = held(why);
  if (g == nullptr) return false;
  std::lock_guard<std::mutex> hold(g->mutex);
  std::vector<IndexPlace> found;
  std::function<bool(char)> kept;
  if (set != PlaceSet::kAll) {
    kept = [set](char letter) {
      Kind kind;
      return keep_place(set, letter, kind);
    };
  }
  if (!g->reader.find(name, found, why, set != PlaceSet::kAll, kept, set == PlaceSet::kDefinitions)) return false;
  std::string tree = this->tree();
  std::vector<std::pair<std::size_t, uint32_t>> file_of;
  for (const IndexPlace& p : found) {
    Kind kind;
    if (!keep_place(set, p.kind, kind)) continue;
    out.push_back(kept_place(tree, name, p.file, p, kind));
    file_of.emplace_back(p.pack, p.file_index);
  }
  if (with_text && !add_texts(g->reader, out, 0, file_of, why)) {
    out.clear();
    return false;
  }
  return true;
}

bool KeptIndex::definitions(std::string_view name, std::vector<KeptPlace>& out, std::string* why) {
  return places(name, PlaceSet::kDefinitions, true, out, why);
}

bool KeptIndex::names(const NameSearch& search, NameList& out, std::string* why) {
  out = NameList();
  std::shared_ptr<Generation> g = held(why);
  if (g == nullptr) return false;
  std::lock_guard<std::mutex> hold(g->mutex);
  if (search.how == NameMatch::kPrefix && !search.ignore_case) {
    return g->reader.names_with_prefix(search.text, search.limit, out.names, &out.incomplete, why);
  }
  std::string folded_text = folded(search.text);
  if (!g->reader.names_where([&](std::string_view n) { return matches(search, folded_text, n); }, search.limit,
                             out.names, &out.incomplete, why)) {
    out = NameList();
    return false;
  }
  return true;
}

bool KeptIndex::file_places(std::string_view file, PlaceSet set, bool with_text, std::vector<KeptPlace>& out,
                            std::string* why) {
  out.clear();
  std::shared_ptr<Generation> g = held(why);
  if (g == nullptr) return false;
  std::lock_guard<std::mutex> hold(g->mutex);
  std::string tree = this->tree();
  // A path from here is taken back to the index's own name of the file.
  std::string name(file);
  if (!tree.empty() && name.starts_with(tree) && !host_path(name.substr(tree.size())).starts_with('/')) {
    name = name.substr(tree.size());
  }
  std::vector<std::pair<std::size_t, uint32_t>> file_of;
  bool ok = g->reader.each_place_in_file(
      name,
      [&](std::string_view id, const IndexPlace& p) {
        Kind kind;
        if (!keep_place(set, p.kind, kind)) return;
        out.push_back(kept_place(tree, id, name, p, kind));
        file_of.emplace_back(p.pack, p.file_index);
      },
      why);
  if (!ok) {
    out.clear();
    return false;
  }
  if (with_text && !add_texts(g->reader, out, 0, file_of, why)) {
    out.clear();
    return false;
  }
  // The same file may stand in several packs (a header each includes): its
  // places are kept once, at their first listing.
  std::sort(out.begin(), out.end(), by_line_and_column);
  out.erase(std::unique(out.begin(), out.end(),
                        [](const KeptPlace& a, const KeptPlace& b) {
                          return a.line == b.line && a.column == b.column && a.name == b.name;
                        }),
            out.end());
  return true;
}

bool KeptIndex::files(std::vector<KeptFile>& out, std::string* why) {
  out.clear();
  std::shared_ptr<Generation> g = held(why);
  if (g == nullptr) return false;
  std::lock_guard<std::mutex> hold(g->mutex);
  std::string tree = this->tree();
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t p = 0; p < g->reader.pack_count(); ++p) {
    const std::vector<FileRecord>* files = g->reader.pack_files(p, why);
    const std::vector<UnitRecord>* units = g->reader.pack_units(p, why);
    if (files == nullptr || units == nullptr) {
      out.clear();
      return false;
    }
    for (const FileRecord& f : *files) {
      if (!f.opened || !seen.try_emplace(f.name, out.size()).second) continue;
      out.push_back({f.name, path_in_tree(tree, f.name), f.size, false});
    }
    for (const UnitRecord& u : *units) {
      auto it = seen.find(u.name);
      if (it != seen.end()) out[it->second].top_level = true;
    }
  }
  return true;
}

bool KeptIndex::holds_file(std::string_view file) {
  std::shared_ptr<Generation> g = current();
  if (g == nullptr) return false;
  std::lock_guard<std::mutex> hold(g->mutex);
  if (!g->files_made) {
    for (std::size_t p = 0; p < g->reader.pack_count(); ++p) {
      const std::vector<FileRecord>* files = g->reader.pack_files(p, nullptr);
      if (files == nullptr) return false;
      for (uint32_t i = 0; i < files->size(); ++i) {
        if ((*files)[i].opened) g->files.try_emplace((*files)[i].name, p, i);
      }
    }
    g->files_made = true;
  }
  std::string tree = this->tree();
  std::string name(file);
  if (g->files.count(name) != 0) return true;
  return !tree.empty() && name.starts_with(tree) && g->files.count(name.substr(tree.size())) != 0;
}

}  // namespace qz
