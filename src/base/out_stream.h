// The buffered output stream, written by a thread of its own for slow sinks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/byte_io.h"

namespace qz {

/// A buffered byte writer. A failed write is remembered and handed to the
/// failure hook at the next flush of a buffer, so it is reported as soon as
/// it is known. For a sink that asks for it, full buffers are written by a
/// thread of the stream's own while the next one fills.
class OutStream {
 public:
  /// Called once, with its context, after a write of the sink has failed.
  using FailHook = void (*)(void* context);
  static constexpr std::size_t kBuffer = 1 << 18;  ///< bytes buffered before a write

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
    if (pos_ == buf_.size()) flush_buffer();
    buf_[pos_++] = c;
  }
  /// Appends n bytes.
  void write(const char* s, std::size_t n) {
    if (n <= buf_.size() - pos_) {
      std::char_traits<char>::copy(buf_.data() + pos_, s, n);
      pos_ += n;
      return;
    }
    write_slow(s, n);
  }
  /// Appends a string.
  void write(std::string_view s) { write(s.data(), s.size()); }
  /// Room for n more bytes (n at most kBuffer) to be filled and commit()ed.
  char* reserve(std::size_t n) {
    if (n > buf_.size() - pos_) flush_buffer();
    return buf_.data() + pos_;
  }
  /// Takes the n bytes written at reserve()'s pointer.
  void commit(std::size_t n) { pos_ += n; }
  /// Appends count copies of c.
  void fill(char c, std::size_t count);
  /// Appends v in decimal, right-aligned in at least width columns ("%*d").
  void put_int(long long v, int width = 0);
  /// Appends v as at least four upper-case hex digits ("%04X").
  void put_hex4(unsigned v);
  /// Writes the buffer to the sink; false if any write has failed.
  bool flush();
  /// Flushes and finishes the sink; false if anything failed.
  bool finish();
  /// True while no write has failed.
  bool ok() const { return ok_; }
  /// Stops calling the failure hook (used while a run is ending).
  void disarm() { hook_ = nullptr; }

 private:
  /// Hands the filled bytes to the sink or the writer, then reports a failure.
  void flush_buffer();
  /// write() for bytes that do not fit in the room left: buffer by buffer.
  void write_slow(const char* s, std::size_t n);
  /// Waits until the writer has written its block and takes over its failure.
  void wait_for_writer();
  /// The writer thread: writes each block handed to it until stopped.
  void writer_loop();
  /// Calls the failure hook once, after the first failed write.
  void report_failure();

  /// Where the bytes go; not owned.
  ByteSink* sink_;
  /// The buffer being filled, kBuffer bytes.
  std::vector<char> buf_;
  /// Bytes filled in buf_.
  std::size_t pos_ = 0;
  /// No write has failed yet.
  bool ok_ = true;
  /// Called at the first failure; nullptr once called or disarmed.
  FailHook hook_ = nullptr;
  /// Handed to hook_.
  void* hook_context_ = nullptr;

  // The background writer: `spare_` holds `pending_` bytes being written.
  /// Full buffers are written by the writer thread.
  bool background_ = false;
  /// The block the writer thread writes, swapped with buf_.
  std::vector<char> spare_;
  /// Bytes of spare_ still to be written; 0 while the writer is idle.
  std::size_t pending_ = 0;
  /// A write by the writer thread failed.
  bool writer_failed_ = false;
  /// Asks the writer thread to end.
  bool stop_ = false;
  /// Guards pending_, writer_failed_ and stop_.
  std::mutex mutex_;
  /// Signalled when pending_ or stop_ changes.
  std::condition_variable changed_;
  /// The writer thread, when background_.
  std::thread writer_;
};

/// Writes v in decimal at p, right-aligned in at least width columns (as
/// "%*d"); p needs room for max(width, 20) bytes. Returns the end.
char* format_int(char* p, long long v, int width);

}  // namespace qz
