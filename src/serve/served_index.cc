/*
 * Opens an index as a view with a sorted table of the files that may be served, and replaces that
 * view when the manifest's status changes. A request calls current(), which compares the status on
 * disk with the one the view was opened under and opens a new view if they differ.
 * ServedIndex::open() must have succeeded first, since current() uses the view without a null
 * check. Lookups in a view take its mutex, as they share one reader.
 */
#include "serve/served_index.h"

#include <algorithm>

#include "index/index_format.h"
#include "serve/url_path.h"

namespace qz {

std::shared_ptr<IndexView> IndexView::open(const std::string& folder, const std::string& root, std::string* why) {
  std::shared_ptr<IndexView> view(new IndexView());
  view->root_ = root;
  view->real_root_ = real_path(root);
  if (view->real_root_.empty()) {
    *why = "cannot find the folder " + root;
    return nullptr;
  }
  // The status before the open: an update between the two is seen at the
  // next request and opened then.
  std::optional<FileStatus> status = file_status(folder + "/" + kManifestName);
  if (status) view->manifest_status_ = *status;
  if (!view->reader_.open(folder, why)) return nullptr;
  const Manifest& m = view->reader_.manifest();
  view->generation_ = m.generation;
  view->reading_ = static_cast<Reading>(m.reading);
  view->lines_ = view->reader_.line_end() - 1;
  for (std::size_t p = 0; p < m.packs.size(); ++p) {
    const std::vector<FileRecord>* records = view->reader_.pack_files(p, why);
    if (records == nullptr) return nullptr;
    for (const FileRecord& r : *records) {
      if (!r.opened || !r.regular) continue;
      std::string name = served_name(r.name);
      if (!is_plain_relative(name)) continue;  // outside the folder: never served
      view->files_.push_back({std::move(name), r.name, r.size});
    }
  }
  std::sort(view->files_.begin(), view->files_.end(),
            [](const ServedFile& a, const ServedFile& b) { return a.name < b.name; });
  // Two spellings can give one served name: "./a.c" and "a.c" both become "a.c", and one entry is
  // left. unique only sees neighbours, so the sort has to come first.
  view->files_.erase(std::unique(view->files_.begin(), view->files_.end(),
                                 [](const ServedFile& a, const ServedFile& b) { return a.name == b.name; }),
                     view->files_.end());
  // The keys are views into the strings of files_, so this has to follow the sort and the erase,
  // and files_ must not change afterwards.
  for (std::size_t i = 0; i < view->files_.size(); ++i) view->by_name_.emplace(view->files_[i].name, i);
  return view;
}

bool IndexView::find(std::string_view name, std::vector<IndexPlace>& places, std::string* why) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return reader_.find(name, places, why);
}

bool IndexView::names_with_prefix(std::string_view prefix, std::size_t limit, std::vector<std::string>& names,
                                  bool* more, std::string* why) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return reader_.names_with_prefix(prefix, limit, names, more, why);
}

const ServedFile* IndexView::served(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &files_[it->second];
}

bool ServedIndex::open(std::string* why) {
  std::shared_ptr<IndexView> view = IndexView::open(folder_, root_, why);
  if (view == nullptr) return false;
  put(std::move(view));
  return true;
}

std::shared_ptr<const IndexView> ServedIndex::now() const {
  std::lock_guard<std::mutex> hold(view_mutex_);
  return view_;
}

void ServedIndex::put(std::shared_ptr<const IndexView> view) {
  std::lock_guard<std::mutex> hold(view_mutex_);
  view_.swap(view);
  // The old view, if this was its last holder, goes when `view` does:
  // after the lock is let go.
}

std::shared_ptr<const IndexView> ServedIndex::current(std::string* why) {
  std::shared_ptr<const IndexView> view = now();
  std::optional<FileStatus> status = file_status(folder_ + "/" + kManifestName);
  // With no manifest to be found, the view at hand goes on answering.
  if (!status || *status == view->manifest_status()) return view;
  std::lock_guard<std::mutex> hold(reopen_);
  view = now();  // another thread may have opened it meanwhile
  // A thread that waited for the lock finds the new view already in place and returns it.
  // failed_status_ is read and written only under reopen_.
  if (*status == view->manifest_status() || *status == failed_status_) return view;
  std::string reason;
  std::shared_ptr<IndexView> fresh = IndexView::open(folder_, root_, &reason);
  if (fresh == nullptr) {
    // Later calls that see this same status return above, so the reason is told once; a manifest
    // with another status is tried again.
    failed_status_ = *status;
    if (why != nullptr) *why = reason;
    return view;
  }
  put(fresh);
  return fresh;
}

}  // namespace qz
