// Reading a kept index: its manifest and packs mapped, identifiers found by
// binary search in each pack, listing numbers found by the packs' bases,
// and the paths of the indexed tree as seen from the current folder.
//
// Threads: an IndexReader is used by one thread at a time (KeptIndex in
// index_query.h shares one between threads); a lookup asks its packs side
// by side on a pool of its own, each pack read by one thread alone.
//
// Easy to break: file names are the indexing run's, relative to the tree
// the index was made in; open them through path_in_tree(tree_from_here()).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_number.h"
#include "base/mapped_file.h"
#include "base/parallel.h"
#include "index/index_format.h"

namespace qz {

/// One place found in the index.
struct IndexPlace {
  std::string_view file;     ///< the file, named as the run opened it
  LineNumber file_line = 0;  ///< the line of the identifier's first character in that file
  uint32_t column = 0;       ///< 1-based byte column of that character (0 for a listing number)
  LineNumber listing = 0;    ///< the listing number the report gives it
  char kind = '?';           ///< its kind letter
  std::size_t pack = 0;      ///< the pack it came from
  uint32_t file_index = 0;   ///< the file's number in that pack
};

/// An index opened for lookups. Every damage found is a reason, never a crash.
class IndexReader {
 public:
  /// Opens the index in folder: the manifest, then each pack it names.
  /// When an update replaced a pack between the two, the manifest is read
  /// again. False with the reason (naming the file) in *why. With lazy, a
  /// pack is opened only when a question needs it (a lookup that lasts
  /// milliseconds); a reader held long opens them all at once, so that an
  /// update that removes them later does not take them away.
  bool open(const std::string& folder, std::string* why, bool verify = true, bool lazy = false);
  /// Opens an index held in memory (the fuzz target): a manifest and its
  /// packs' bytes, by the names the manifest gives.
  bool open_bytes(std::string_view manifest, const std::vector<std::string_view>& packs,
                  std::string* why, bool verify = true);
  /// Appends every place of identifier name, in listing order (with
  /// definitions, its definitions and declarations only, read from the
  /// packs' definitions tables); false with the reason.
  /// With keep, only the places whose kind letter it keeps (their files
  /// alone are read); with defined (and definitions), only definitions
  /// are wanted, so only the packs where the name has one are read.
  bool find(std::string_view name, std::vector<IndexPlace>& places, std::string* why, bool definitions = false,
            const std::function<bool(char)>& keep = {}, bool defined = false);
  /// The file and line of listing number n; false with *why empty when the
  /// listing has no such line, with the reason when the index is damaged.
  bool locate(LineNumber n, IndexPlace& place, std::string* why);
  /// Every identifier of the index that matches the shell pattern, sorted,
  /// each once; false with the reason.
  bool names_matching(const std::string& pattern, std::vector<std::string>& names, std::string* why);
  /// Every identifier of the index for which match is true, sorted, each
  /// once, at most limit of them (0: no bound); *more tells whether others
  /// were left out. Only the names that match are held.
  bool names_where(const std::function<bool(std::string_view)>& match, std::size_t limit,
                   std::vector<std::string>& names, bool* more, std::string* why);
  /// The identifiers that begin with prefix, sorted, each once, at most
  /// limit of them (0: no bound); *more tells whether others were left out.
  bool names_with_prefix(std::string_view prefix, std::size_t limit, std::vector<std::string>& names, bool* more,
                         std::string* why);
  /// Calls take(name, place) for every place of every identifier in the
  /// packs that hold a file named file, by name then listing order; false
  /// with the reason.
  bool each_place_in_file(std::string_view file,
                          const std::function<void(std::string_view, const IndexPlace&)>& take, std::string* why);
  /// Number of packs.
  std::size_t pack_count() const { return packs_.size(); }
  /// The files of pack p, its tables read; nullptr with the reason.
  const std::vector<FileRecord>* pack_files(std::size_t pack, std::string* why);
  /// For each (pack, file) of files (a pack a lookup opened), the line
  /// starts the pack keeps of the file (PackReader::line_starts); false with
  /// the reason.
  bool line_starts(const std::vector<std::pair<std::size_t, uint32_t>>& files,
                   std::vector<std::vector<uint32_t>>& out, std::string* why);
  /// The top-level files of pack p, its tables read; nullptr with the reason.
  const std::vector<UnitRecord>* pack_units(std::size_t pack, std::string* why);
  /// The file as the pack's run found it (read by the lookup that gave it).
  const FileRecord& file(std::size_t pack, uint32_t index) const { return packs_[pack].reader.file(index); }
  /// The path of pack p, for messages.
  const std::string& pack_name(std::size_t pack) const { return packs_[pack].name; }
  /// How the index was made.
  const Manifest& manifest() const { return manifest_; }
  /// One past the last listing number.
  LineNumber line_end() const;
  /// The reader's threads for work of `pieces` pieces, each worth a thread
  /// from per_thread of them on; nullptr when one thread is worth more.
  /// Made once, so that a lookup's steps share their threads.
  WorkerPool* pool(std::size_t pieces, std::size_t per_thread);

 private:
  /// What one pack gave a question.
  struct PackAnswer;
  /// Calls ask(k, answer) for k in [0, count) on pool() when there are
  /// enough of them; the answers in order.
  template <typename Ask>
  std::vector<PackAnswer> ask_packs(std::size_t count, Ask ask);
  /// One pack, mapped.
  struct Pack {
    MappedFile map;      ///< its file
    PackReader reader;   ///< read from the map
    std::string name;    ///< its path, for messages
    bool opened = false; ///< reader is open on it
  };
  /// Names the packs of manifest_, and opens them unless lazy_.
  bool open_packs(std::string* why);
  /// Opens pack p (from folder_ or from pack_bytes_) unless it is open.
  bool open_pack(std::size_t p, std::string* why);
  /// Sets maybe to whether pack p may hold the name of hash h (from the
  /// manifest's copy of its filter; with defined, of its filter of the
  /// names it defines); false with the reason.
  bool may_hold(std::size_t p, uint64_t h, bool defined, bool& maybe, std::string* why);
  /// The manifest's bytes.
  std::string_view manifest_container_bytes() const {
    return from_bytes_ ? manifest_bytes_ : manifest_map_.bytes();
  }
  /// Lets go of what pack p read for a question: its copies, and its
  /// mapped pages (they stay cached by the system).
  void let_go(std::size_t p);
  /// The place f of pack p, as a lookup gives it.
  IndexPlace place_of(std::size_t p, const Place& f) const;
  /// The reason a pack gives, with its name.
  bool pack_failed(std::size_t p, const std::string& reason, std::string* why) const;
  /// The manifest's file.
  MappedFile manifest_map_;
  /// The manifest.
  Manifest manifest_;
  /// The packs, in listing order.
  std::vector<Pack> packs_;
  /// The folder.
  std::string folder_;
  /// The manifest as a container, for the blocks of the packs' filters.
  ContainerReader manifest_container_;
  /// The manifest's bytes, when opened from bytes.
  std::string_view manifest_bytes_;
  /// The packs' bytes, when opened from bytes.
  std::vector<std::string_view> pack_bytes_;
  /// Opened from bytes, not from a folder.
  bool from_bytes_ = false;
  /// Checksums compared.
  bool verify_ = true;
  /// Packs opened when needed.
  bool lazy_ = false;
  /// The packs' filters, copied from the manifest when the packs are
  /// opened at once; empty: read from the manifest's file when asked.
  std::string filters_;
  /// Where filters_ begins in the manifest's file.
  uint64_t filters_at_ = 0;
  /// The threads of pool(), made at its first use.
  std::unique_ptr<WorkerPool> pool_;
  /// Its threads, the caller of a round counted.
  unsigned pool_threads_ = 0;
};

/// The path of file `name` (as an index names it) from the current folder,
/// where tree is the indexed tree from here ("" or ending in '/'): an
/// absolute name as it is, a relative one below the tree.
std::string path_in_tree(const std::string& tree, std::string_view name);

/// The indexed tree as reached from the current folder ("" for the current
/// folder, else ending in '/'), from the index folder as reached from here
/// and the manifest's tree (a path from the index folder, or absolute),
/// joined by their names alone.
std::string tree_from_here(const std::string& folder, const std::string& manifest_tree);

/// What a new index records as its tree (the current folder) for an index
/// folder named folder from here: the way back up from it ("..", "../.."),
/// or the current folder's absolute path when folder is absolute or climbs.
std::string tree_to_record(const std::string& folder);

/// Looks for the index folder named name in start and the folders above it;
/// on success sets *found to it and *up to the path from start to the folder
/// the index was made in ("" or "../../"). False when there is none.
bool find_index_folder(const std::string& name, std::string* found, std::string* up);

}  // namespace qz
