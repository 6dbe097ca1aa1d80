// The text-mode input stream over a byte source, and its reusable read buffers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_io.h"

namespace qz {

/// Spare read buffers, so that a run over many files neither allocates nor
/// clears a block for each of them.
class BlockPool {
 public:
  /// A buffer of TextStream::kBlock bytes, not cleared.
  std::unique_ptr<char[]> take();
  /// Takes back a buffer for later use.
  void give(std::unique_ptr<char[]> block);

 private:
  /// Buffers given back and not yet taken again.
  std::vector<std::unique_ptr<char[]>> spare_;
};

/// A text-mode input stream: CR bytes dropped, a Ctrl-Z ends the data.
/// Reads its source in large blocks.
///
/// A consumer may be attached that is handed every character read, once and
/// in order, in runs: whenever sync() is called and before a new block
/// replaces the buffer.
class TextStream {
 public:
  static constexpr int kEnd = -1;                 ///< value of get() at the end or on failure
  static constexpr std::size_t kBlock = 1 << 17;  ///< bytes read per block
  /// Bytes after a block's kBlock that may be read, never delivered: a
  /// scanner copies short runs in fixed steps that may reach past the data.
  static constexpr std::size_t kReadSlack = 16;
  /// Takes each run of characters read, with the context given to set_consumer.
  using Consumer = void (*)(void* context, const char* run, std::size_t n);

  /// Reads from src, which the stream owns; its buffer comes from pool if given.
  explicit TextStream(std::unique_ptr<ByteSource> src, BlockPool* pool = nullptr);
  /// Gives the buffer back to the pool, if there is one.
  ~TextStream();
  /// Not copyable: the stream owns its source and buffer.
  TextStream(const TextStream&) = delete;
  /// Not assignable, for the same reason.
  TextStream& operator=(const TextStream&) = delete;

  /// The next character, 0 to 255, or kEnd when the data are over or failed.
  int get() {
    if (cur_ != end_) return static_cast<unsigned char>(*cur_++);
    return refill();
  }
  /// True when the source reported a read failure.
  bool failed() const { return failed_; }
  /// Reads one line (its LF removed) of any length; false at the end of the data.
  bool read_line(std::string& line);

  /// Attaches the consumer of the characters read.
  void set_consumer(Consumer consumer, void* context) {
    consumer_ = consumer;
    consumer_context_ = context;
  }
  /// Hands the characters read since the last hand-over to the consumer.
  void sync() {
    if (cur_ > mark_) {
      if (consumer_ != nullptr) consumer_(consumer_context_, mark_, static_cast<std::size_t>(cur_ - mark_));
      mark_ = cur_;
    }
  }

  /// Direct access for the scanner's bulk paths: the unread characters.
  const char* cur() const { return cur_; }
  /// One past the last buffered character.
  const char* end() const { return end_; }
  /// Marks the buffered characters up to p as read.
  void advance_to(const char* p) { cur_ = const_cast<char*>(p); }
  /// Times the buffer was loaded, or emptied at the end: its bytes at an
  /// address are the same while this count is.
  std::size_t loads() const { return loads_; }
  /// Loads the next block when the buffer is empty; false at the end.
  bool fill() {
    if (cur_ != end_) return true;
    int c = refill();
    if (c == kEnd) return false;
    --cur_;
    return true;
  }

 private:
  /// Hands on the old block, loads the next one; its first character or kEnd.
  int refill();

  /// Where the blocks are read from.
  std::unique_ptr<ByteSource> src_;
  /// Where the buffer goes back at the end; may be nullptr.
  BlockPool* pool_;
  /// The block of data.
  std::unique_ptr<char[]> buf_;
  /// The next character to read.
  char* cur_;
  /// One past the last character of the block.
  char* end_;
  /// The first character read but not yet handed to the consumer.
  char* mark_;
  /// Takes the characters read; nullptr for none.
  Consumer consumer_ = nullptr;
  /// Handed to the consumer with each run.
  void* consumer_context_ = nullptr;
  /// No more blocks: the source ended, failed or gave a Ctrl-Z.
  bool done_ = false;
  /// The source reported a read failure.
  bool failed_ = false;
  /// Calls of refill().
  std::size_t loads_ = 0;
};

}  // namespace qz
