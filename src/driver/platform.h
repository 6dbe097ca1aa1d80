// The small platform layer that qz runs on: block readers with the text-mode
// rule, buffered writers that report failure, file opening and the run's exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qz {

/// Thrown to end a run with a status; caught where the run began.
struct ExitRequest {
  int status;  ///< exit status of the run
};

/// Ends the run with the given status (the platform's exit service).
[[noreturn]] void exit_run(int status);

/// A source of bytes read in blocks.
class ByteSource {
 public:
  /// Virtual, so that sources are deleted through the base.
  virtual ~ByteSource() = default;
  /// Reads up to n bytes into buf: the count read, 0 at the end, -1 on failure.
  virtual long read_block(char* buf, std::size_t n) = 0;
};

/// A sink of bytes written in blocks.
class ByteSink {
 public:
  /// Virtual, so that sinks are deleted through the base.
  virtual ~ByteSink() = default;
  /// Writes all n bytes; false on failure.
  virtual bool write_block(const char* buf, std::size_t n) = 0;
  /// Finishes the sink (flushes and closes a file); false on failure.
  virtual bool finish() { return true; }
  /// True when writes are slow enough (system calls) to be worth doing on a
  /// thread of their own while the next block is filled.
  virtual bool writes_in_background() const { return false; }
};

/// Reads a file opened with the C library; owns and closes it.
class FileSource final : public ByteSource {
 public:
  /// Takes ownership of an open file.
  explicit FileSource(std::FILE* f) : file_(f) {}
  /// Closes the file.
  ~FileSource() override;
  /// Not copyable: the file is closed once.
  FileSource(const FileSource&) = delete;
  /// Not assignable, for the same reason.
  FileSource& operator=(const FileSource&) = delete;
  /// Reads with fread: the count, 0 at the end, -1 on a read error.
  long read_block(char* buf, std::size_t n) override;

 private:
  /// The open file.
  std::FILE* file_;
};

/// Reads bytes held in memory (for tests and in-memory runs).
class MemorySource final : public ByteSource {
 public:
  /// Serves the given bytes; fail_after >= 0 makes reads fail past that offset.
  explicit MemorySource(std::string data, long fail_after = -1)
      : data_(std::move(data)), fail_after_(fail_after) {}
  /// Copies out the next bytes; -1 once the failing offset is reached.
  long read_block(char* buf, std::size_t n) override;

 private:
  /// The bytes served.
  std::string data_;
  /// Offset of the next byte to serve.
  std::size_t pos_ = 0;
  /// Reads fail from this offset on when it lies inside data_; -1 for never.
  long fail_after_;
};

/// Writes to a C library file; closes it in finish() unless it is borrowed.
class FileSink final : public ByteSink {
 public:
  /// Wraps f; owned files are closed by finish().
  FileSink(std::FILE* f, bool owned) : file_(f), owned_(owned) {}
  /// Closes an owned file that finish() has not closed.
  ~FileSink() override;
  /// Not copyable: an owned file is closed once.
  FileSink(const FileSink&) = delete;
  /// Not assignable, for the same reason.
  FileSink& operator=(const FileSink&) = delete;
  /// Writes with fwrite; false when not every byte was written.
  bool write_block(const char* buf, std::size_t n) override;
  /// Flushes, and closes an owned file; false if either failed.
  bool finish() override;
  /// True: file writes are system calls, worth the writer thread.
  bool writes_in_background() const override { return true; }

 private:
  /// The file written; nullptr once finish() has closed it.
  std::FILE* file_;
  /// finish() and the destructor close file_.
  bool owned_;
};

/// Collects written bytes in a string (for tests and in-memory runs).
class StringSink final : public ByteSink {
 public:
  /// Appends to *out; fails once more than fail_after bytes are asked for.
  explicit StringSink(std::string* out, long fail_after = -1)
      : out_(out), fail_after_(fail_after) {}
  /// Appends the bytes; false if the total would pass fail_after.
  bool write_block(const char* buf, std::size_t n) override;

 private:
  /// The string the bytes are appended to.
  std::string* out_;
  /// Most bytes the string may hold; -1 for no limit.
  long fail_after_;
};

/// Spare read buffers, so that a run over many files neither allocates nor
/// clears a block for each of them.
class BlockPool {
 public:
  /// A buffer of TextStream::kBlock + 1 bytes, not cleared.
  std::unique_ptr<char[]> take();
  /// Takes back a buffer for later use.
  void give(std::unique_ptr<char[]> block);

 private:
  /// Buffers given back and not yet taken again.
  std::vector<std::unique_ptr<char[]>> spare_;
};

/// A text-mode input stream: CR bytes dropped, a Ctrl-Z ends the data,
/// one character of pushback. Reads its source in large blocks.
///
/// A consumer may be attached that is handed every character read, once and
/// in order, in runs: whenever sync() is called and before a new block
/// replaces the buffer. A character pushed back is not handed on until it is
/// read again.
class TextStream {
 public:
  static constexpr int kEnd = -1;                 ///< value of get() at the end or on failure
  static constexpr std::size_t kBlock = 1 << 17;  ///< bytes read per block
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
  /// Pushes back the character just read, so the next get() returns it.
  void unget(int c) { *--cur_ = static_cast<char>(c); }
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
  /// One byte of room for unget() in front, then a block of data.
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
};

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

/// Opens files for a run; tests replace it with an in-memory one.
class FileSystem {
 public:
  /// Virtual, so that file systems are deleted through the base.
  virtual ~FileSystem() = default;
  /// Opens a file for reading in text mode; nullptr when it cannot be opened.
  virtual std::unique_ptr<ByteSource> open_read(const std::string& name) = 0;
  /// Creates or empties a file for writing; nullptr when it cannot be created.
  virtual std::unique_ptr<ByteSink> open_write(const std::string& name) = 0;
  /// True when both names lead to the same existing file.
  virtual bool same_file(const std::string& a, const std::string& b) { return a == b; }
};

/// The real file system. Every backslash in a name is read as '/', and a
/// directory is a file that cannot be opened.
class RealFileSystem final : public FileSystem {
 public:
  /// Opens the host path, unbuffered; nullptr for a directory or on failure.
  std::unique_ptr<ByteSource> open_read(const std::string& name) override;
  /// Creates the host path, unbuffered; nullptr for a directory or on failure.
  std::unique_ptr<ByteSink> open_write(const std::string& name) override;
  /// True when both host paths lead to one existing file.
  bool same_file(const std::string& a, const std::string& b) override;
};

/// Files held in memory, for tests and fuzzing: names are looked up exactly
/// as given; written files are kept in `written`.
class MemoryFileSystem final : public FileSystem {
 public:
  /// Adds or replaces a readable file; fail_after >= 0 makes reads fail there.
  void add(const std::string& name, std::string data, long fail_after = -1);
  /// Makes writes to name fail once more than limit bytes have been written.
  void limit_writes(const std::string& name, long limit);
  /// A reader of the file's data; nullptr for a name not added.
  std::unique_ptr<ByteSource> open_read(const std::string& name) override;
  /// Empties written[name] and writes there; nullptr for an empty name.
  std::unique_ptr<ByteSink> open_write(const std::string& name) override;

  std::map<std::string, std::string> written;  ///< contents of written files

 private:
  /// Readable files: name to data and fail_after.
  std::map<std::string, std::pair<std::string, long>> files_;
  /// For each name, the bytes its writes may reach before failing.
  std::map<std::string, long> write_limits_;
};

/// The name as a POSIX path: every backslash replaced by '/'.
std::string host_path(const std::string& name);

}  // namespace qz
