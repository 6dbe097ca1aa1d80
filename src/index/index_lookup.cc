#include "index/index_lookup.h"

#include <algorithm>

#include "base/file_system.h"
#include "base/mapped_file.h"
#include "base/name_match.h"
#include "base/parallel.h"
#include "companion/tool_io.h"

namespace qz {

bool IndexReader::pack_failed(std::size_t p, const std::string& reason, std::string* why) const {
  if (why != nullptr) *why = "the index pack " + shown_path(packs_[p].name) + " is " + reason;
  return false;
}

bool IndexReader::open(const std::string& folder, std::string* why, bool verify, bool lazy) {
  folder_ = folder;
  verify_ = verify;
  lazy_ = lazy;
  pack_bytes_.clear();
  from_bytes_ = false;
  std::string path = folder + "/" + kManifestName;
  // An update renames a new manifest over the old one and then removes the
  // packs of two generations back: a lookup that read a manifest just
  // before may find a pack gone, and reads the new manifest.
  for (int attempt = 0;; ++attempt) {
    std::string reason;
    if (!manifest_map_.open(path, &reason)) {
      if (why != nullptr) *why = "cannot read the index " + shown_path(path) + ": " + reason;
      return false;
    }
    if (!read_manifest(manifest_map_.bytes(), manifest_, &reason, verify) ||
        !manifest_container_.open(manifest_map_.bytes(), FileKind::kManifest, &reason, verify,
                                  [this](uint64_t at, std::size_t n, char* out) {
                                    return manifest_map_.read_at(at, n, out);
                                  })) {
      if (why != nullptr) *why = "the index " + shown_path(path) + " is " + reason;
      return false;
    }
    if (open_packs(why)) return true;
    if (attempt == 3) return false;
  }
}

bool IndexReader::open_bytes(std::string_view manifest, const std::vector<std::string_view>& packs,
                             std::string* why, bool verify) {
  std::string reason;
  verify_ = verify;
  lazy_ = false;
  pack_bytes_ = packs;
  manifest_bytes_ = manifest;
  from_bytes_ = true;
  if (!read_manifest(manifest, manifest_, &reason, verify) ||
      !manifest_container_.open(manifest, FileKind::kManifest, &reason, verify)) {
    if (why != nullptr) *why = "the index manifest is " + reason;
    return false;
  }
  return open_packs(why);
}

bool IndexReader::open_packs(std::string* why) {
  // A reader that opens every pack now may be held long: it keeps its own
  // copy of the filters, whatever becomes of the manifest's file.
  filters_.clear();
  if (!lazy_ && !manifest_.packs.empty()) {
    filters_at_ = manifest_.packs.front().filter_at;
    const PackEntry& last = manifest_.packs.back();
    uint64_t end = last.definitions_filter_at + last.definitions_filter_size;
    std::string reason;
    if (!manifest_container_.read_checked(manifest_container_bytes().data() + filters_at_,
                                          static_cast<std::size_t>(end - filters_at_), filters_, &reason)) {
      if (why != nullptr) *why = "the index " + shown_path(folder_ + "/" + kManifestName) + " is " + reason;
      return false;
    }
  }
  packs_.clear();
  packs_.resize(manifest_.packs.size());
  for (std::size_t p = 0; p < packs_.size(); ++p) {
    packs_[p].name = folder_ + "/" + manifest_.packs[p].file;
    if (!lazy_ && !open_pack(p, why)) return false;
  }
  return true;
}

bool IndexReader::open_pack(std::size_t p, std::string* why) {
  Pack& pack = packs_[p];
  if (pack.opened) return true;
  std::string reason;
  std::string_view data;
  ContainerReader::Fetch fetch;
  if (from_bytes_) {
    if (p >= pack_bytes_.size()) return pack_failed(p, "missing", why);
    data = pack_bytes_[p];
  } else {
    if (!pack.map.open(pack.name, &reason)) {
      if (why != nullptr) *why = "cannot read the index pack " + shown_path(pack.name) + ": " + reason;
      return false;
    }
    data = pack.map.bytes();
    const MappedFile* map = &pack.map;
    fetch = [map](uint64_t at, std::size_t n, char* out) { return map->read_at(at, n, out); };
  }
  if (!pack.reader.open(data, &reason, verify_, std::move(fetch))) return pack_failed(p, reason, why);
  // A lookup of a few milliseconds reads with pread alone: no faults, no
  // pages to take down at the end.
  if (lazy_) pack.reader.read_apart();
  if (verify_ && pack.reader.header_checksum() != manifest_.packs[p].header_checksum) {
    return pack_failed(p, "not the one the manifest names (replaced or damaged)", why);
  }
  pack.opened = true;
  return true;
}

void IndexReader::let_go(std::size_t p) {
  packs_[p].reader.release();
  if (!lazy_) packs_[p].map.drop_resident();
}

bool IndexReader::may_hold(std::size_t p, uint64_t h, bool defined, bool& maybe, std::string* why) {
  const PackEntry& e = manifest_.packs[p];
  uint64_t at = defined ? e.definitions_filter_at : e.filter_at;
  uint64_t size = defined ? e.definitions_filter_size : e.filter_size;
  // Read apart from the mapping (pread): the manifest's pages are never
  // touched after the open, so a manifest cut short under a long-lived
  // reader gives a reason, not a fault.
  const std::size_t offset = static_cast<std::size_t>(at) + filter_block_at(h, static_cast<std::size_t>(size));
  if (!filters_.empty()) {
    maybe = filter_may_hold(std::string_view(filters_).substr(offset - filters_at_, kFilterBlockBytes), h);
    return true;
  }
  const char* block = manifest_container_bytes().data() + offset;
  std::string reason, bytes;
  if (!manifest_container_.read_checked(block, kFilterBlockBytes, bytes, &reason)) {
    if (why != nullptr) *why = "the index " + shown_path(folder_ + "/" + kManifestName) + " is " + reason;
    return false;
  }
  maybe = filter_may_hold(bytes, h);
  return true;
}

LineNumber IndexReader::line_end() const {
  if (manifest_.packs.empty()) return 1;
  const PackEntry& last = manifest_.packs.back();
  return last.base + last.line_end;
}

namespace {

// Packs a lookup asks of one thread: each costs a few tenths of a
// millisecond, a thread about a tenth to start.
constexpr std::size_t kPacksPerThread = 8;
// Threads a lookup asks its packs on, at most.
constexpr unsigned kLookupThreads = 8;

}  // namespace

// What one pack gave a question: its places (or lines' starts), or why not.
struct IndexReader::PackAnswer {
  std::vector<Place> places;
  bool ok = true;
  std::string why;
};

WorkerPool* IndexReader::pool(std::size_t pieces, std::size_t per_thread) {
  const unsigned want = worker_count(pieces / per_thread, kLookupThreads);
  if (want < 2) return nullptr;
  // Made as large as the work asks; a later step that asks for more makes
  // it again, larger.
  if (pool_ == nullptr || pool_threads_ < want) {
    pool_.reset();
    pool_ = std::make_unique<WorkerPool>(want);
    pool_threads_ = want;
  }
  return pool_.get();
}

template <typename Ask>
std::vector<IndexReader::PackAnswer> IndexReader::ask_packs(std::size_t count, Ask ask) {
  std::vector<PackAnswer> answers(count);
  WorkerPool* side_by_side = pool(count, kPacksPerThread);
  if (side_by_side == nullptr) {
    for (std::size_t k = 0; k < count; ++k) ask(k, answers[k]);
  } else {
    side_by_side->share_out(count, [&](std::size_t k) { ask(k, answers[k]); });
  }
  return answers;
}

bool IndexReader::find(std::string_view name, std::vector<IndexPlace>& places, std::string* why, bool definitions,
                       const std::function<bool(char)>& keep, bool defined) {
  // The manifest's copy of each pack's filter first: a pack that lacks the
  // name is never opened.
  const uint64_t h = hash_bytes(name);
  std::vector<std::size_t> asked;
  for (std::size_t p = 0; p < packs_.size(); ++p) {
    bool maybe = true;
    if (!may_hold(p, h, definitions && defined, maybe, why)) return false;
    if (maybe) asked.push_back(p);
  }
  // Each pack is read by one thread: a pack's reader is its own.
  std::vector<PackAnswer> answers = ask_packs(asked.size(), [&](std::size_t k, PackAnswer& a) {
    const std::size_t p = asked[k];
    if (!open_pack(p, &a.why)) {
      a.ok = false;
      return;
    }
    std::string reason;
    PackReader& r = packs_[p].reader;
    a.ok = r.find(name, a.places, &reason, definitions, true);
    if (keep) std::erase_if(a.places, [&](const Place& f) { return !keep(f.kind); });
    // Only the records of the files answered with are read.
    for (std::size_t i = 0; a.ok && i < a.places.size(); ++i) a.ok = r.load_file(a.places[i].file, &reason);
    if (r.take_touched()) let_go(p);
    if (a.ok && !a.places.empty() && static_cast<LineNumber>(r.line_end()) != manifest_.packs[p].line_end) {
      a.ok = false;
      reason = "damaged (its length is not the manifest's)";
    }
    if (!a.ok) pack_failed(p, reason, &a.why);
  });
  for (std::size_t k = 0; k < asked.size(); ++k) {
    if (!answers[k].ok) {
      if (why != nullptr) *why = answers[k].why;
      return false;
    }
    for (const Place& f : answers[k].places) places.push_back(place_of(asked[k], f));
  }
  return true;
}

IndexPlace IndexReader::place_of(std::size_t p, const Place& f) const {
  IndexPlace ip;
  ip.file = packs_[p].reader.file(f.file).name;
  ip.file_line = f.file_line;
  ip.column = f.column;
  ip.listing = manifest_.packs[p].base + f.recorded_line;
  ip.kind = f.kind;
  ip.pack = p;
  ip.file_index = f.file;
  return ip;
}

const std::vector<FileRecord>* IndexReader::pack_files(std::size_t pack, std::string* why) {
  if (!open_pack(pack, why)) return nullptr;
  std::string reason;
  bool ok = packs_[pack].reader.load_tables(&reason);
  let_go(pack);
  if (!ok) {
    pack_failed(pack, reason, why);
    return nullptr;
  }
  return &packs_[pack].reader.files();
}

bool IndexReader::line_starts(const std::vector<std::pair<std::size_t, uint32_t>>& files,
                              std::vector<std::vector<uint32_t>>& out, std::string* why) {
  out.assign(files.size(), {});
  // The files by pack, each pack read by one thread.
  std::vector<std::vector<std::size_t>> of_pack(packs_.size());
  std::vector<std::size_t> asked;
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::size_t p = files[k].first;
    if (p >= packs_.size() || !packs_[p].opened) {
      if (why != nullptr) *why = "no pack was opened for a file's line starts";
      return false;
    }
    if (of_pack[p].empty()) asked.push_back(p);
    of_pack[p].push_back(k);
  }
  std::vector<PackAnswer> answers = ask_packs(asked.size(), [&](std::size_t n, PackAnswer& a) {
    const std::size_t p = asked[n];
    std::string reason;
    for (std::size_t i = 0; a.ok && i < of_pack[p].size(); ++i) {
      std::size_t k = of_pack[p][i];
      a.ok = packs_[p].reader.line_starts(files[k].second, out[k], &reason);
    }
    // What was read is let go once a pack, not once a file.
    if (packs_[p].reader.take_touched()) let_go(p);
    if (!a.ok) pack_failed(p, reason, &a.why);
  });
  for (const PackAnswer& a : answers) {
    if (!a.ok) {
      if (why != nullptr) *why = a.why;
      return false;
    }
  }
  return true;
}

const std::vector<UnitRecord>* IndexReader::pack_units(std::size_t pack, std::string* why) {
  if (pack_files(pack, why) == nullptr) return nullptr;
  return &packs_[pack].reader.units();
}

bool IndexReader::names_with_prefix(std::string_view prefix, std::size_t limit, std::vector<std::string>& names,
                                    bool* more, std::string* why) {
  // Each pack gives its first limit + 1 names: the first limit of all the
  // packs together are among them, and one more tells that others exist.
  std::vector<std::string_view> of_pack;
  for (std::size_t p = 0; p < packs_.size(); ++p) {
    of_pack.clear();
    if (!open_pack(p, why)) return false;
    std::string reason;
    bool ok = packs_[p].reader.names_with_prefix(prefix, limit == 0 ? 0 : limit + 1, of_pack, &reason);
    if (packs_[p].reader.take_touched()) let_go(p);
    if (!ok) return pack_failed(p, reason, why);
    for (std::string_view n : of_pack) names.emplace_back(n);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (more != nullptr) *more = limit != 0 && names.size() > limit;
  if (limit != 0 && names.size() > limit) names.resize(limit);
  return true;
}

bool IndexReader::each_place_in_file(std::string_view file,
                                     const std::function<void(std::string_view, const IndexPlace&)>& take,
                                     std::string* why) {
  for (std::size_t p = 0; p < packs_.size(); ++p) {
    const std::vector<FileRecord>* files = pack_files(p, why);
    if (files == nullptr) return false;
    auto it = std::find_if(files->begin(), files->end(), [&](const FileRecord& f) { return f.name == file; });
    if (it == files->end()) continue;
    auto wanted = static_cast<uint32_t>(it - files->begin());
    std::string reason;
    bool ok = packs_[p].reader.each_name(
        [&](std::string_view name, const std::vector<Place>& places) {
          for (const Place& f : places) {
            if (f.file == wanted) take(name, place_of(p, f));
          }
        },
        &reason);
    let_go(p);
    if (!ok) return pack_failed(p, reason, why);
  }
  return true;
}

bool IndexReader::locate(LineNumber n, IndexPlace& place, std::string* why) {
  if (why != nullptr) why->clear();
  const std::vector<PackEntry>& packs = manifest_.packs;
  auto after = std::upper_bound(packs.begin(), packs.end(), n,
                                [](LineNumber v, const PackEntry& e) { return v <= e.base; });
  if (after == packs.begin()) return false;
  auto p = static_cast<std::size_t>(after - packs.begin() - 1);
  LineNumber relative = n - packs[p].base;
  if (relative >= packs[p].line_end) return false;
  if (!open_pack(p, why)) return false;
  PackReader& r = packs_[p].reader;
  std::string reason;
  bool ok = r.load_places_tables(&reason);
  uint32_t file = 0;
  LineNumber line = 0;
  bool found = ok && locate_in(r.segments(), r.line_end(), relative, file, line);
  if (found) ok = r.load_file(file, &reason);
  let_go(p);
  if (!ok) return pack_failed(p, reason, why);
  if (!found) return false;
  place.file = r.file(file).name;
  place.file_line = line;
  place.column = 0;
  place.listing = n;
  place.pack = p;
  place.file_index = file;
  return true;
}

bool IndexReader::names_matching(const std::string& pattern, std::vector<std::string>& names, std::string* why) {
  std::string name;
  return names_where(
      [&](std::string_view n) {
        name.assign(n);
        return name_matches(pattern, name);
      },
      0, names, nullptr, why);
}

bool IndexReader::names_where(const std::function<bool(std::string_view)>& match, std::size_t limit,
                              std::vector<std::string>& names, bool* more, std::string* why) {
  // Only the names that match are copied, and no more than limit of them
  // are kept between packs: a search of a tree's millions of names holds
  // what it answers, not every name.
  bool over = false;
  std::vector<std::string_view> of_pack;
  for (std::size_t p = 0; p < packs_.size(); ++p) {
    of_pack.clear();
    if (!open_pack(p, why)) return false;
    std::string reason;
    if (!packs_[p].reader.names(of_pack, &reason)) {
      let_go(p);
      return pack_failed(p, reason, why);
    }
    for (std::string_view n : of_pack) {
      if (match(n)) names.emplace_back(n);
    }
    let_go(p);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (limit != 0 && names.size() > limit) {
      names.resize(limit);
      over = true;
    }
  }
  if (more != nullptr) *more = over;
  return true;
}

namespace {

// The parts of a path between slashes, empty ones and "." left out.
std::vector<std::string> path_parts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = slash + 1;
  }
  return parts;
}

}  // namespace

std::string path_in_tree(const std::string& tree, std::string_view name) {
  std::string path = host_path(std::string(name));
  return path.starts_with('/') ? path : tree + path;
}

std::string tree_from_here(const std::string& folder, const std::string& manifest_tree) {
  std::string base = host_path(folder);
  std::string rel = host_path(manifest_tree);
  bool absolute = rel.starts_with('/');
  std::vector<std::string> parts;
  if (absolute) {
    parts = path_parts(rel);
  } else {
    absolute = base.starts_with('/');
    parts = path_parts(base);
    for (std::string& p : path_parts(rel)) {
      if (p == ".." && !parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (p == ".." && parts.empty() && absolute) {
        continue;  // the parent of the root is the root
      } else {
        parts.push_back(std::move(p));
      }
    }
  }
  std::string out = absolute ? "/" : "";
  for (const std::string& p : parts) out += p + "/";
  // A tree at or below the current folder is shown from here.
  if (absolute) {
    std::string here = working_folder();
    if (!here.empty() && !here.ends_with('/')) here += '/';
    if (!here.empty() && out.starts_with(here)) out = out.substr(here.size());
  }
  return out;
}

std::string tree_to_record(const std::string& folder) {
  std::string path = host_path(folder);
  std::vector<std::string> parts = path_parts(path);
  bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end();
  if (path.starts_with('/') || climbs || parts.empty()) {
    std::string here = working_folder();
    if (parts.empty() && !path.starts_with('/')) return ".";
    return here.empty() ? here : (here.ends_with('/') ? here : here + "/");
  }
  std::string up;
  for (std::size_t i = 0; i < parts.size(); ++i) up += i == 0 ? ".." : "/..";
  return up;
}

bool find_index_folder(const std::string& name, std::string* found, std::string* up) {
  std::string prefix;
  for (int depth = 0; depth < 256; ++depth) {
    std::string candidate = prefix + name;
    std::optional<FileStatus> st = file_status(candidate + "/" + kManifestName);
    if (st && st->identity.regular) {
      *found = candidate;
      *up = prefix;
      return true;
    }
    // Stop at the root: its parent is itself.
    std::optional<FileStatus> here = file_status(prefix.empty() ? "." : prefix);
    std::optional<FileStatus> parent = file_status(prefix + "..");
    if (!here || !parent || here->identity == parent->identity) return false;
    prefix += "../";
  }
  return false;
}

}  // namespace qz
