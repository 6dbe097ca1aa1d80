// Sharing independent pieces of work out to a few threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qz {

/// Threads worth using for work split `pieces` ways: at most `most`, no more
/// than the machine's cores, and one when there is little to share.
inline unsigned worker_count(std::size_t pieces, unsigned most) {
  unsigned cores = std::thread::hardware_concurrency();
  unsigned n = cores < most ? cores : most;
  if (n == 0 || pieces < 2) n = 1;
  return n;
}

/// Calls job(i) for every i in [0, count) on `threads` threads, this one
/// among them, each taking the next piece in turn. The first exception a
/// job throws is thrown again here once every thread has ended.
template <typename Job>
void share_out(std::size_t count, unsigned threads, Job job) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto work = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) job(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: this one does the rest
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qz
