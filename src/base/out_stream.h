// The buffered output stream, written by a thread of its own for slow sinks.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/byte_io.h"

namespace qz {

/// A buffered byte writer. A failed write is remembered and handed to the
/// failure hook at the next flush of a buffer after it is known, so it is
/// reported as soon as it is known. For a sink that asks for it, full
/// buffers are queued to a thread of the stream's own, which writes them in
/// order while the next ones fill.
class OutStream {
 public:
  /// Called once, with its context, after a write of the sink has failed.
  using FailHook = void (*)(void* context);
  static constexpr std::size_t kBuffer = 1 << 18;  ///< bytes buffered before a write
  static constexpr std::size_t kBuffers = 8;       ///< buffers a stream with a writer fills at most

  /// Writes to sink, which the stream does not own.
  explicit OutStream(ByteSink* sink);
  /// Stops and joins the writer thread; does not flush.
  ~OutStream();
  /// Not copyable: the stream owns its buffers and writer thread.
  OutStream(const OutStream&) = delete;
  /// Not assignable, for the same reason.
  OutStream& operator=(const OutStream&) = delete;

  /// Sets the function called when a write of the sink fails.
  void set_fail_hook(FailHook hook, void* context) {
    hook_ = hook;
    hook_context_ = context;
  }
  /// Appends one byte.
  void put(char c) {
    if (pos_ == kBuffer) flush_buffer();
    buf_[pos_++] = c;
  }
  /// Appends n bytes.
  void write(const char* s, std::size_t n) {
    if (n <= kBuffer - pos_) {
      std::char_traits<char>::copy(buf_.get() + pos_, s, n);
      pos_ += n;
      return;
    }
    write_slow(s, n);
  }
  /// Appends a string.
  void write(std::string_view s) { write(s.data(), s.size()); }
  /// Room for n more bytes (n at most kBuffer) to be filled and commit()ed.
  char* reserve(std::size_t n) {
    if (n > kBuffer - pos_) flush_buffer();
    return buf_.get() + pos_;
  }
  /// Takes the n bytes written at reserve()'s pointer.
  void commit(std::size_t n) { pos_ += n; }
  /// Appends count copies of c.
  void fill(char c, std::size_t count);
  /// Appends v in decimal, right-aligned in at least width columns ("%*d").
  void put_int(long long v, int width = 0);
  /// Appends v as at least four upper-case hex digits ("%04X").
  void put_hex4(unsigned v);
  /// Writes everything buffered and queued to the sink; false if any write
  /// has failed.
  bool flush();
  /// Flushes and finishes the sink; false if anything failed.
  bool finish();
  /// True while no write is known to have failed.
  bool ok() const { return ok_; }
  /// Stops calling the failure hook (used while a run is ending).
  void disarm() { hook_ = nullptr; }

 private:
  /// A buffer of kBuffer bytes.
  using Buffer = std::unique_ptr<char[]>;
  /// A full buffer waiting for the writer thread.
  struct Queued {
    Buffer data;           ///< the bytes
    std::size_t size = 0;  ///< bytes of data to write
  };

  /// Hands the filled bytes to the sink or the writer, then reports a failure.
  void flush_buffer();
  /// write() for bytes that do not fit in the room left: buffer by buffer.
  void write_slow(const char* s, std::size_t n);
  /// Queues buf_ to the writer and takes an empty buffer in its place.
  void queue_buffer();
  /// Takes over a failure of the writer thread (the lock held).
  void take_writer_failure() {
    if (writer_failed_) ok_ = false;
  }
  /// Waits until the writer has written everything queued; takes over its failure.
  void wait_for_writer();
  /// The writer thread: writes each queued buffer in order until stopped.
  void writer_loop();
  /// Calls the failure hook once, after the first failed write.
  void report_failure();

  /// Where the bytes go; not owned.
  ByteSink* sink_;
  /// The buffer being filled, kBuffer bytes.
  Buffer buf_;
  /// Bytes filled in buf_.
  std::size_t pos_ = 0;
  /// No write is known to have failed.
  bool ok_ = true;
  /// Called at the first failure; nullptr once called or disarmed.
  FailHook hook_ = nullptr;
  /// Handed to hook_.
  void* hook_context_ = nullptr;

  // The background writer. The filling thread owns buf_; a queued buffer
  // belongs to the writer until it is written and put back in free_.
  /// Full buffers are written by the writer thread.
  bool background_ = false;
  /// Buffers made so far, at most kBuffers (the one filling among them);
  /// only the filling thread reads or changes it.
  std::size_t made_ = 1;
  /// Full buffers in the order they are to be written, a ring from
  /// queue_[head_]; the front one stays here while the writer writes it.
  std::array<Queued, kBuffers> queue_;
  /// Where the ring begins.
  std::size_t head_ = 0;
  /// Buffers in the ring.
  std::size_t queued_count_ = 0;
  /// Written buffers, ready to be filled again.
  std::vector<Buffer> free_;
  /// A write by the writer thread failed; nothing queued is written after it.
  bool writer_failed_ = false;
  /// Asks the writer thread to end.
  bool stop_ = false;
  /// Guards queue_, free_ and the state of the background writer.
  std::mutex mutex_;
  /// Wakes the writer: a buffer was queued, or stop_.
  std::condition_variable queued_;
  /// Wakes the filling thread: a buffer was written.
  std::condition_variable written_;
  /// The writer thread, when background_.
  std::thread writer_;
};

/// Writes v in decimal at p, right-aligned in at least width columns (as
/// "%*d"); p needs room for max(width, 20) bytes. Returns the end.
char* format_int(char* p, long long v, int width);

}  // namespace qz
