// The answers already made from one view of the index, kept for the next
// request that asks the same: a page or a JSON answer depends only on the
// view and the target, so it is made once per index. Shared by every
// serving thread (a reader-writer lock); bounded in bytes: when a new
// answer would pass the bound, the cache is emptied first. Easy to break:
// an answer kept must never be changed after it is put.
#pragma once

#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "serve/http_server.h"

namespace qz {

/// Answers by target, up to a number of bytes.
class AnswerCache {
 public:
  /// A cache that holds at most budget bytes of bodies.
  explicit AnswerCache(std::size_t budget) : budget_(budget) {}
  /// The answer kept for key, or nullptr.
  std::shared_ptr<const HttpResponse> get(const std::string& key) const;
  /// Keeps answer for key (an answer larger than a quarter of the budget is
  /// not kept).
  void put(const std::string& key, std::shared_ptr<const HttpResponse> answer);

 private:
  mutable std::shared_mutex mutex_;  ///< readers share it, put() takes it alone
  std::unordered_map<std::string, std::shared_ptr<const HttpResponse>> answers_;  ///< by target
  std::size_t bytes_ = 0;            ///< keys and bodies kept
  std::size_t budget_;               ///< most bytes kept
};

}  // namespace qz
