/*
 * Builds a site in a temporary folder next to its destination and puts it in place by renaming, so
 * the destination's name doesn't stand for a half-written site. The order is open(), which clears
 * leftovers and makes the folder, then write_file() for each file, then commit(), which flushes,
 * renames or swaps, and removes the folder replaced. Until commit() succeeds, temp_ belongs to the
 * object and its destructor deletes it. Before a leftover is deleted, its content must look like a
 * generated site as well as its name.
 */
#include "html/html_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "base/file_replace.h"

namespace qz {

namespace fs = std::filesystem;

namespace {

// The suffixes are appended to the path, so "site/" would otherwise put the temporary folder
// inside the site. "out//" becomes "out", while "/" stays as it is.
std::string without_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// "SITE.new-" and the like: what this process's folders beside path begin with.
std::string beside(const std::string& path, const char* what) { return path + "." + what + "-"; }

// A name beside path that nothing has yet: path.WHAT-PID-TAG.
std::string fresh_name(const std::string& path, const char* what) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    char tag[24];
    std::snprintf(tag, sizeof tag, "%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
    std::string name = beside(path, what) + std::to_string(process_id()) + "-" + tag;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as a name taken.
    if (!fs::exists(fs::symlink_status(name, ec))) return name;
  }
}

bool all_digits(std::string_view s) {
  // An empty string is refused, so "r-5.html" is no site file: the part before its dash has no
  // digits.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A name qz-html gives a file of a site: index.html, the assets and the
// data, lK.html, xK.html, dK.html, rE-P.html, sHEX.js, tK.js.
bool site_file_name(std::string_view n) {
  for (std::string_view fixed : {"index.html", "qz.css", "qz.js", "xref.js", "search.js", "files.js"}) {
    if (n == fixed) return true;
  }
  if (n == kSiteMarker) return true;
  if (n.size() > 6 && (n[0] == 'l' || n[0] == 'x' || n[0] == 'd' || n[0] == 'r') && n.ends_with(".html")) {
    // Takes off the letter and ".html", six characters in all: "r12-3.html" leaves "12-3", split
    // at the dash into "12" and "3".
    std::string_view mid = n.substr(1, n.size() - 6);
    std::size_t dash = mid.find('-');
    if (n[0] != 'r') return all_digits(mid);
    return dash != std::string_view::npos && all_digits(mid.substr(0, dash)) && all_digits(mid.substr(dash + 1));
  }
  if (n.size() > 4 && n[0] == 's' && n.ends_with(".js")) {
    return n.substr(1, n.size() - 4).find_first_not_of("0123456789abcdef") == std::string_view::npos;
  }
  if (n.size() > 4 && n[0] == 't' && n.ends_with(".js")) return all_digits(n.substr(1, n.size() - 4));
  return false;
}

// A folder qz-html made: its marker, or (made before sites had one) the
// files a site always has and nothing but the names of a site's files.
bool is_site_folder(const std::string& path) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(path + "/" + std::string(kSiteMarker), ec))) return true;
  bool script = false, data = false;
  for (const fs::directory_entry& e : fs::directory_iterator(path, ec)) {
    std::string name = e.path().filename().string();
    // One foreign name, subfolder or link is enough to refuse the folder, since a yes here lets
    // remove_leftovers() delete it whole.
    if (!site_file_name(name) || !e.is_regular_file(ec) || e.is_symlink(ec)) return false;
    script = script || name == "qz.js";
    data = data || name == "xref.js";
  }
  return !ec && script && data;
}

}  // namespace

SiteTarget look_at_site(const std::string& path) {
  std::error_code ec;
  // With a slash at its end, a link to a folder would be resolved and reported as the folder;
  // stripped, it is seen as a link.
  fs::file_status st = fs::symlink_status(without_trailing_slashes(path), ec);
  if (ec || !fs::exists(st)) return SiteTarget::kNone;
  if (fs::is_symlink(st)) return SiteTarget::kLink;
  if (!fs::is_directory(st)) return SiteTarget::kNotFolder;
  return is_site_folder(without_trailing_slashes(path)) ? SiteTarget::kSite : SiteTarget::kFolder;
}

OutputFolder::OutputFolder(std::string path) : path_(without_trailing_slashes(std::move(path))) {}

OutputFolder::~OutputFolder() {
  if (!temp_.empty() && !committed_) {
    std::error_code ec;
    fs::remove_all(temp_, ec);
  }
  release_folder_slot(signal_slot_);
}

bool OutputFolder::exists() const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path_, ec));
}

void OutputFolder::remove_leftovers() const {
  fs::path full(path_);
  fs::path parent = full.has_parent_path() ? full.parent_path() : fs::path(".");
  std::string leaf = full.filename().string();
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(parent, ec)) {
    std::string name = e.path().filename().string();
    for (const char* what : {"new", "old"}) {
      std::string start = beside(leaf, what);
      if (!name.starts_with(start)) continue;
      std::string rest = name.substr(start.size());
      std::size_t dash = rest.find('-');
      if (dash == std::string::npos || !all_digits(rest.substr(0, dash))) continue;
      // For "site.new-123-ab", rest is "123-ab" and the process number 123. While that process
      // runs, the folder may still be being written, so it stays.
      if (process_running(std::strtol(rest.substr(0, dash).c_str(), nullptr, 10))) continue;
      std::error_code ec2;
      if (e.is_directory(ec2) && !e.is_symlink(ec2) && is_site_folder(e.path().string())) fs::remove_all(e.path(), ec2);
    }
  }
}

bool OutputFolder::open(std::string& error) {
  remove_leftovers();
  temp_ = fresh_name(path_, "new");
  std::error_code ec;
  if (!fs::create_directory(temp_, ec)) {
    error = ec ? ec.message() : "it exists";
    // Nothing was created here, so the destructor must find no name to delete.
    temp_.clear();
    return false;
  }
  signal_slot_ = remove_folder_on_signal(temp_);
  // The marker goes in first, so that a folder cut short later is still recognised by
  // remove_leftovers().
  return write_file(kSiteMarker, "A site qz-html made: qz-html --replace may replace this folder.\n", error);
}

bool OutputFolder::write_file(std::string_view name, std::string_view bytes, std::string& error) {
  std::string full = temp_ + "/" + std::string(name);
  // The "x" makes fopen fail if the file exists, so each name can be written only once per folder.
  std::FILE* f = std::fopen(full.c_str(), "wbx");
  if (f == nullptr) {
    error = "cannot create " + full + ": " + error_text(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Kept before fclose, which may change errno. fclose also writes out what is still buffered, so
  // its failure counts as a write error.
  int e = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) error = "write error on " + full + ": " + error_text(e);
  return ok;
}

bool OutputFolder::swap_in(std::string& aside, std::string& error) {
  std::error_code ec;
  fs::perms mode = fs::status(path_, ec).permissions();
  if (!ec) fs::permissions(temp_, mode, ec);
  // The exchange leaves path_ present throughout. Where it fails, the two renames below do the
  // work, and path_ is missing for a moment between them.
  if (exchange_paths(temp_, path_)) {
    aside = temp_;  // the old folder now has the temporary name
    return true;
  }
  aside = fresh_name(path_, "old");
  fs::rename(path_, aside, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  fs::rename(temp_, path_, ec);
  if (ec) {
    error = ec.message();
    fs::rename(aside, path_, ec);  // the old folder back
    return false;
  }
  return true;
}

namespace {

// Removes the folder a replaced site had: its files side by side on the
// pool, since a large site's unlinks wait on the disk far more than on the
// processor, then whatever is left (a link is removed, never followed).
void remove_old_folder(const std::string& path, WorkerPool* pool) {
  std::error_code ec;
  if (pool != nullptr) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(path, ec)) {
      std::error_code ec2;
      if (e.symlink_status(ec2).type() != fs::file_type::directory) files.push_back(e.path());
    }
    constexpr std::size_t kChunk = 256;
    // 600 files make (600 + 255) / 256 = 3 chunks, the last holding files 512 to 599; no files
    // make none. Each chunk has its own error code because chunks may run at the same time.
    pool->share_out((files.size() + kChunk - 1) / kChunk, [&files](std::size_t c) {
      std::error_code ec3;
      for (std::size_t i = c * kChunk; i < std::min(files.size(), (c + 1) * kChunk); ++i) fs::remove(files[i], ec3);
    });
  }
  fs::remove_all(path, ec);
}

}  // namespace

bool OutputFolder::commit(bool replace, std::string& error, WorkerPool* pool) {
  std::string why;
  // Flushed before any rename, so that the final name is not given to files whose bytes have yet
  // to reach the disk.
  if (!sync_files_of(temp_, &why)) {
    error = "cannot flush the new folder to the disk: " + why;
    return false;
  }
  std::string aside;
  std::error_code ec;
  if (exists()) {
    if (!replace) {
      error = "it exists";
      return false;
    }
    if (!swap_in(aside, error)) return false;
  } else {
    fs::rename(temp_, path_, ec);
    if (ec) {
      error = ec.message();
      return false;
    }
  }
  // From here the destructor must leave temp_ alone: its folder has been moved to path_, or the
  // name now holds the old site.
  committed_ = true;
  fs::path full(path_);
  sync_folder(full.has_parent_path() ? full.parent_path().string() : std::string("."), nullptr);
  release_folder_slot(signal_slot_);
  if (!aside.empty()) remove_old_folder(aside, pool);
  return true;
}

}  // namespace qz
