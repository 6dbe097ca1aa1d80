// A progress line on a terminal: what a companion is doing, shown on
// standard error when the work has taken more than a second, rewritten in
// place and cleared at the end. It is also the sink for the run's
// messages, so that a message never lands on the same line: the progress
// line is cleared first. Any thread may show progress or write a message;
// one mutex keeps each write whole. Easy to break: nothing may be shown
// when standard error is no terminal (a log file would fill with it).
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "base/byte_io.h"

namespace qz {

/// The progress line of one program, before the messages to err.
class ProgressLine final : public ByteSink {
 public:
  /// Writes to err as program; shows nothing unless on, and nothing before
  /// delay has passed since it was made.
  ProgressLine(ByteSink& err, std::string_view program, bool on,
               std::chrono::milliseconds delay = std::chrono::seconds(1));
  /// The least time between two lines shown.
  static constexpr std::chrono::milliseconds kEvery{100};
  /// Shows "PROGRAM: what" in place of the line shown before (skipped when
  /// the last was shown less than kEvery ago).
  void show(std::string_view what);
  /// Clears the line shown, if any.
  void clear();
  /// A message: the line is cleared first.
  bool write_block(const char* buf, std::size_t n) override;
  /// Clears the line, then finishes err.
  bool finish() override;

 private:
  /// Clears the line; mutex_ is held.
  void clear_locked();

  ByteSink& err_;
  std::string program_;
  bool on_;
  std::chrono::steady_clock::time_point due_;
  bool shown_ = false;
  std::mutex mutex_;
};

}  // namespace qz
