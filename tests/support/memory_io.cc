/*
 * Serves reads from strings and collects writes in strings, with failures at chosen byte offsets.
 * A reader gets its own copy of the data, while a writer appends straight into `written`, so the
 * file system must outlive it. Written text is not readable through open_read, but both sides draw
 * identities from one table.
 */
#include "support/memory_io.h"

#include <algorithm>
#include <cstring>

namespace qz {

long MemorySource::read_block(char* buf, std::size_t n) {
  std::size_t limit = data_.size();
  if (fail_after_ >= 0 && static_cast<std::size_t>(fail_after_) < limit)
    limit = static_cast<std::size_t>(fail_after_);
  // With 5 bytes and fail_after_ 3, the first large read gives 3 bytes and the next -1; with
  // fail_after_ 5 the end is a plain 0.
  if (pos_ >= limit) return (fail_after_ >= 0 && pos_ < data_.size()) ? -1 : 0;
  std::size_t take = std::min(n, limit - pos_);
  std::memcpy(buf, data_.data() + pos_, take);
  pos_ += take;
  return static_cast<long>(take);
}

bool StringSink::write_block(const char* buf, std::size_t n) {
  // A block that would pass the limit is refused whole, and bytes already in the string count.
  if (fail_after_ >= 0 && out_->size() + n > static_cast<std::size_t>(fail_after_)) return false;
  out_->append(buf, n);
  return true;
}

FileIdentity MemoryFileSystem::identity_of(const std::string& name) {
  // emplace keeps an existing number, and since no entry is erased, size + 1 is always unused.
  auto it = inodes_.emplace(name, inodes_.size() + 1).first;
  return FileIdentity{1, it->second, true};
}

void MemoryFileSystem::add(const std::string& name, std::string data, long fail_after) {
  files_[name] = {std::move(data), fail_after};
  identity_of(name);
}

std::optional<FileIdentity> MemoryFileSystem::identity(const std::string& name) {
  // Checked first because identity_of would create the name.
  if (inodes_.count(name) == 0) return std::nullopt;
  return identity_of(name);
}

void MemoryFileSystem::limit_writes(const std::string& name, long limit) {
  write_limits_[name] = limit;
}

std::unique_ptr<ByteSource> MemoryFileSystem::open_read(const std::string& name) {
  auto it = files_.find(name);
  if (it == files_.end()) return nullptr;
  return std::make_unique<MemorySource>(it->second.first, it->second.second, identity_of(name));
}

std::unique_ptr<ByteSink> MemoryFileSystem::open_write(const std::string& name) {
  if (name.empty()) return nullptr;
  auto limit = write_limits_.find(name);
  // Map elements stay put, so this pointer survives later insertions.
  std::string* target = &written[name];
  target->clear();
  return std::make_unique<StringSink>(target, limit == write_limits_.end() ? -1 : limit->second,
                                      identity_of(name));
}

}  // namespace qz
