/*
 * Redraws one status text in place with a carriage return and an erase code, and wipes it before
 * passing messages to the same sink.
 */
#include "companion/progress_line.h"

namespace qz {

ProgressLine::ProgressLine(ByteSink& err, std::string_view program, bool on, std::chrono::milliseconds delay)
    : err_(err), program_(program), on_(on), due_(std::chrono::steady_clock::now() + delay) {}

void ProgressLine::show(std::string_view what) {
  if (!on_) return;
  auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  // One deadline serves both waits: first the initial delay, then kEvery after each line shown.
  if (now < due_) return;
  std::string line("\r");
  // Erasing to the line's end removes the tail of a longer earlier text.
  line.append(program_).append(": ").append(what).append("\x1b[K");
  err_.write_block(line.data(), line.size());
  shown_ = true;
  // A terminal shows a few lines a second at most; more would only cost.
  due_ = now + kEvery;
}

void ProgressLine::clear_locked() {
  if (!shown_) return;
  err_.write_block("\r\x1b[K", 4);
  shown_ = false;
}

void ProgressLine::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  clear_locked();
}

bool ProgressLine::write_block(const char* buf, std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Calling clear() here would lock the non-recursive mutex_ twice.
  clear_locked();
  return err_.write_block(buf, n);
}

bool ProgressLine::finish() {
  clear();
  return err_.finish();
}

}  // namespace qz
