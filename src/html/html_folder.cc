#include "html/html_folder.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace qz {

namespace fs = std::filesystem;

namespace {

// A name beside path that nothing has yet: path + suffix + a random tag.
std::string fresh_name(const std::string& path, const char* suffix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    char tag[24];
    std::snprintf(tag, sizeof tag, "%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
    std::string name = path + suffix + tag;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(name, ec))) return name;
  }
}

std::string without_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

OutputFolder::~OutputFolder() {
  if (!temp_.empty() && !committed_) {
    std::error_code ec;
    fs::remove_all(temp_, ec);
  }
}

bool OutputFolder::exists() const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(without_trailing_slashes(path_), ec));
}

bool OutputFolder::open(std::string& error) {
  path_ = without_trailing_slashes(path_);
  temp_ = fresh_name(path_, ".new-");
  std::error_code ec;
  if (!fs::create_directory(temp_, ec)) {
    error = ec ? ec.message() : "it exists";
    temp_.clear();
    return false;
  }
  return true;
}

bool OutputFolder::write_file(std::string_view name, std::string_view bytes, std::string& error) {
  std::string full = temp_ + "/" + std::string(name);
  std::FILE* f = std::fopen(full.c_str(), "wb");
  if (f == nullptr) {
    error = "cannot create " + full;
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) error = "write error on " + full;
  return ok;
}

bool OutputFolder::commit(bool replace, std::string& error) {
  std::error_code ec;
  std::string aside;
  if (exists()) {
    if (!replace) {
      error = "it exists";
      return false;
    }
    aside = fresh_name(path_, ".old-");
    fs::rename(path_, aside, ec);
    if (ec) {
      error = ec.message();
      return false;
    }
  }
  fs::rename(temp_, path_, ec);
  if (ec) {
    error = ec.message();
    if (!aside.empty()) fs::rename(aside, path_, ec);  // the old folder back
    return false;
  }
  committed_ = true;
  if (!aside.empty()) fs::remove_all(aside, ec);
  return true;
}

}  // namespace qz
