// The index the server answers from, and its replacement when qz-index -u
// writes a new one. Every request takes the current view (a shared pointer)
// once and answers from it alone, so an answer never mixes two indexes; the
// view of an old index stays open until its last reader is done. Any serving
// thread calls current(); the reader inside a view is shared by them under
// its lock. Easy to break: a view is swapped in only whole and opened, never
// changed after (but for the answers it keeps, made from it alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/mapped_file.h"
#include "base/options.h"
#include "index/index_lookup.h"
#include "serve/answer_cache.h"

namespace qz {

/// Bytes of answers kept per view of the index.
inline constexpr std::size_t kAnswerBytes = std::size_t{64} << 20;

/// One file the server may show.
struct ServedFile {
  std::string name;     ///< as served: relative to the indexed folder, '/' between parts
  std::string opened;   ///< as the run opened it
  uint64_t size = 0;    ///< bytes, when the index was made
};

/// One opened index, never changed once made.
class IndexView {
 public:
  /// Opens the index in folder, made from root (the folder its relative
  /// names start from); nullptr with the reason.
  static std::shared_ptr<IndexView> open(const std::string& folder, const std::string& root, std::string* why);
  /// Every place of name, in listing order; false with the reason.
  bool find(std::string_view name, std::vector<IndexPlace>& places, std::string* why) const;
  /// The names starting with prefix, sorted, at most limit of them (*more
  /// tells whether others were left out); false with the reason.
  bool names_with_prefix(std::string_view prefix, std::size_t limit, std::vector<std::string>& names, bool* more,
                         std::string* why) const;
  /// The file served as name, or nullptr when the index holds no such file
  /// below its folder.
  const ServedFile* served(std::string_view name) const;
  /// The served files, sorted by name.
  const std::vector<ServedFile>& files() const { return files_; }
  /// The manifest's generation.
  uint64_t generation() const { return generation_; }
  /// The listing's numbered lines.
  uint64_t lines() const { return lines_; }
  /// The reading the index's runs read the sources in, so a page's kinds
  /// fall on the tokens the index holds.
  Reading reading() const { return reading_; }
  /// The folder the relative names start from.
  const std::string& root() const { return root_; }
  /// That folder's real path, every link resolved.
  const std::string& real_root() const { return real_root_; }
  /// The manifest's status when opened: a different one means a new index.
  const FileStatus& manifest_status() const { return manifest_status_; }
  /// The answers made from this view so far.
  AnswerCache& answers() const { return answers_; }

 private:
  /// Made by open() only.
  IndexView() = default;
  mutable std::mutex mutex_;     ///< the reader reads its tables on first use
  mutable IndexReader reader_;   ///< under mutex_
  std::vector<ServedFile> files_;  ///< the files shown, sorted by name
  std::unordered_map<std::string_view, std::size_t> by_name_;  ///< files_ by name
  std::string root_;             ///< the folder the relative names start from
  std::string real_root_;        ///< its real path
  uint64_t generation_ = 0;      ///< the manifest's generation
  uint64_t lines_ = 0;           ///< the listing's numbered lines
  Reading reading_ = Reading::kC;  ///< the reading the index was made in
  FileStatus manifest_status_;   ///< the manifest as it was when opened
  mutable AnswerCache answers_{kAnswerBytes};  ///< the answers made from this view
};

/// The current view of one index folder, swapped for a new one when the
/// manifest changes.
class ServedIndex {
 public:
  /// The index in folder, its relative names starting from root.
  ServedIndex(std::string folder, std::string root) : folder_(std::move(folder)), root_(std::move(root)) {}
  /// Opens the index; false with the reason.
  bool open(std::string* why);
  /// The view to answer from: the current one, or a new one when the
  /// manifest was replaced since. When the new index cannot be opened, the
  /// old view goes on answering and *why tells the reason once.
  std::shared_ptr<const IndexView> current(std::string* why);

 private:
  /// The view now, copied under its lock.
  std::shared_ptr<const IndexView> now() const;
  /// Puts view in place, under the lock.
  void put(std::shared_ptr<const IndexView> view);
  std::string folder_;  ///< the index folder
  std::string root_;    ///< the folder its relative names start from
  /// The view now; copied and replaced only under view_mutex_, held for
  /// no more than that copy.
  std::shared_ptr<const IndexView> view_;
  mutable std::mutex view_mutex_;  ///< guards view_
  std::mutex reopen_;                 ///< one thread opens a new index, the others wait for it
  FileStatus failed_status_;          ///< the manifest that could not be opened, not tried again
};

}  // namespace qz
