/*
 * Finds and stores answers under one lock; a caller's shared_ptr keeps its answer alive even after
 * put() clears the map.
 */
#include "serve/answer_cache.h"

#include <mutex>

namespace qz {

std::shared_ptr<const HttpResponse> AnswerCache::get(const std::string& key) const {
  std::shared_lock<std::shared_mutex> hold(mutex_);
  auto it = answers_.find(key);
  return it == answers_.end() ? nullptr : it->second;
}

void AnswerCache::put(const std::string& key, std::shared_ptr<const HttpResponse> answer) {
  std::size_t size = key.size() + answer->body.size();
  if (size > budget_ / 4) return;
  std::unique_lock<std::shared_mutex> hold(mutex_);
  if (bytes_ + size > budget_) {
    answers_.clear();
    bytes_ = 0;
  }
  // A key already present keeps its first answer, and bytes_ does not count it twice.
  if (answers_.emplace(key, std::move(answer)).second) bytes_ += size;
}

}  // namespace qz
