#include "base/file_system.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qz {

std::string host_path(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

namespace {

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::unique_ptr<ByteSource> RealFileSystem::open_read(const std::string& name) {
  std::string path = host_path(name);
  if (path.empty() || is_directory(path)) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  // Our own blocks are the buffer; the C library's would only copy twice.
  std::setvbuf(f, nullptr, _IONBF, 0);
  return std::make_unique<FileSource>(f);
}

bool RealFileSystem::same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  bool same = std::filesystem::equivalent(host_path(a), host_path(b), ec);
  return !ec && same;
}

std::unique_ptr<ByteSink> RealFileSystem::open_write(const std::string& name) {
  std::string path = host_path(name);
  if (path.empty() || is_directory(path)) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return nullptr;
  std::setvbuf(f, nullptr, _IONBF, 0);
  return std::make_unique<FileSink>(f, true);
}

}  // namespace qz
