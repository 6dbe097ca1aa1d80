/*
 * Keeps readable and written files in separate maps, so open_read does not find what open_write
 * produced, while both share one table of identities.
 */
#include "support/memory_io.h"

#include <algorithm>
#include <cstring>

namespace qz {

FileIdentity MemoryFileSystem::identity_of(const std::string& name) {
  // A known name keeps its number; names are never removed, so size() + 1 is unused: 1, 2, 3.
  auto it = inodes_.emplace(name, inodes_.size() + 1).first;
  return FileIdentity{1, it->second, true};
}

void MemoryFileSystem::add(const std::string& name, std::string data, long fail_after) {
  files_[name] = {std::move(data), fail_after};
  identity_of(name);
}

std::optional<FileIdentity> MemoryFileSystem::identity(const std::string& name) {
  // Tested first because identity_of would add an unknown name.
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
  // Looked up only at opening, so limit_writes must come earlier.
  auto limit = write_limits_.find(name);
  // Stays valid as other names are added, since map elements do not move.
  std::string* target = &written[name];
  target->clear();
  return std::make_unique<StringSink>(target, limit == write_limits_.end() ? -1 : limit->second,
                                      identity_of(name));
}

}  // namespace qz
