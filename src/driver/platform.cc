/*
 * Moves bytes in large blocks between files or memory and the rest of the program. On input,
 * TextStream pulls blocks from a ByteSource, and refill() alone loads and strips them. On output,
 * OutStream fills buf_; for a sink that writes in the background, it swaps the full buffer with
 * spare_, and a nonzero pending_ marks spare_ as the writer thread's. Failures stay in flags until
 * a flush reports them, so call finish() before the stream is destroyed, or the last bytes are
 * dropped.
 */
#include "driver/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qz {

void exit_run(int status) { throw ExitRequest{status}; }

FileSource::~FileSource() {
  if (file_ != nullptr) std::fclose(file_);
}

// A short read still returns its bytes; an error or the end shows only in a call that gets none,
// where ferror() tells the two apart.
long FileSource::read_block(char* buf, std::size_t n) {
  std::size_t got = std::fread(buf, 1, n, file_);
  if (got > 0) return static_cast<long>(got);
  return std::ferror(file_) ? -1 : 0;
}

long MemorySource::read_block(char* buf, std::size_t n) {
  std::size_t limit = data_.size();
  // With 10 bytes and fail_after_ 4, the first large read gives 4 bytes and the next -1. With
  // fail_after_ 10 or more, the data end normally with 0.
  if (fail_after_ >= 0 && static_cast<std::size_t>(fail_after_) < limit)
    limit = static_cast<std::size_t>(fail_after_);
  if (pos_ >= limit) return (fail_after_ >= 0 && pos_ < data_.size()) ? -1 : 0;
  std::size_t take = std::min(n, limit - pos_);
  std::memcpy(buf, data_.data() + pos_, take);
  pos_ += take;
  return static_cast<long>(take);
}

FileSink::~FileSink() {
  if (file_ != nullptr && owned_) std::fclose(file_);
}

bool FileSink::write_block(const char* buf, std::size_t n) {
  return std::fwrite(buf, 1, n, file_) == n;
}

bool FileSink::finish() {
  // The error flag of the file is sticky, so this also catches a write that failed earlier.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (owned_) {
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
  }
  return ok;
}

bool StringSink::write_block(const char* buf, std::size_t n) {
  // A block is taken whole or not at all: with a limit of 10 and 8 bytes held, 3 more are refused
  // and the string stays at 8.
  if (fail_after_ >= 0 && out_->size() + n > static_cast<std::size_t>(fail_after_)) return false;
  out_->append(buf, n);
  return true;
}

// One byte is kept free in front of the data so that unget() always has
// room, also right after a new block has been loaded.
std::unique_ptr<char[]> BlockPool::take() {
  if (spare_.empty()) return std::make_unique_for_overwrite<char[]>(TextStream::kBlock + 1);
  std::unique_ptr<char[]> block = std::move(spare_.back());
  spare_.pop_back();
  return block;
}

void BlockPool::give(std::unique_ptr<char[]> block) { spare_.push_back(std::move(block)); }

// All three pointers start equal, so the first get() goes to refill() and sync() has nothing to
// hand over.
TextStream::TextStream(std::unique_ptr<ByteSource> src, BlockPool* pool)
    : src_(std::move(src)),
      pool_(pool),
      buf_(pool != nullptr ? pool->take() : std::make_unique_for_overwrite<char[]>(kBlock + 1)),
      cur_(buf_.get() + 1),
      end_(cur_),
      mark_(cur_) {}

TextStream::~TextStream() {
  if (pool_ != nullptr) {
    // give() may have to grow its vector, and an exception must not leave a destructor. The pool
    // has to outlive the stream.
    try {
      pool_->give(std::move(buf_));
    } catch (const std::bad_alloc&) {
      // The block is simply freed.
    }
  }
}

int TextStream::refill() {
  sync();  // the consumer sees the old block before it is replaced
  // A block of nothing but CRs comes out empty, so reading goes on until a character is left or
  // done_ is set.
  while (!done_) {
    char* data = buf_.get() + 1;
    long got = src_->read_block(data, kBlock);
    if (got < 0) {
      failed_ = true;
      done_ = true;
      break;
    }
    if (got == 0) {
      done_ = true;
      break;
    }
    char* stop = data + got;
    // Ctrl-Z ends the data: nothing from it on is ever delivered.
    if (char* z = static_cast<char*>(std::memchr(data, 26, static_cast<std::size_t>(got)))) {
      stop = z;
      done_ = true;
    }
    // Every CR is dropped wherever it stands; compact in place.
    char* w = static_cast<char*>(std::memchr(data, '\r', static_cast<std::size_t>(stop - data)));
    if (w != nullptr) {
      // Bytes before the first CR stay where they are; from there w trails r, so "a\r\nb" becomes
      // "a\nb".
      for (char* r = w; r != stop; ++r) {
        if (*r != '\r') *w++ = *r;
      }
      stop = w;
    }
    cur_ = mark_ = data;
    end_ = stop;
    if (cur_ != end_) return static_cast<unsigned char>(*cur_++);
  }
  // Equal pointers send every later get() back here, where done_ keeps the source from being read
  // again.
  cur_ = end_ = mark_ = buf_.get() + 1;
  return kEnd;
}

// A last line without LF still counts: "a\nb" gives "a", then "b", then false. A line longer than
// the buffered data is put together piece by piece.
bool TextStream::read_line(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    // A line cut short by a read failure is not handed on as a name.
    if (!fill()) return any && !failed_;
    any = true;
    const char* nl = static_cast<const char*>(
        std::memchr(cur_, '\n', static_cast<std::size_t>(end_ - cur_)));
    if (nl != nullptr) {
      line.append(cur_, static_cast<std::size_t>(nl - cur_));
      cur_ = const_cast<char*>(nl + 1);
      return true;
    }
    line.append(cur_, static_cast<std::size_t>(end_ - cur_));
    cur_ = end_;
  }
}

namespace {

// Two digits at a time: "00" to "99".
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

}  // namespace

// Digits are built from the right in tmp, then copied behind the padding. For -1234 and width 7,
// the loop stores "34", the rest "12", then the sign, and two spaces go in front. No NUL is added.
char* format_int(char* p, long long v, int width) {
  char tmp[24];
  char* end = tmp + sizeof tmp;
  char* d = end;
  // Negating as unsigned keeps the smallest long long from overflowing.
  unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
  while (mag >= 100) {
    std::size_t pair = static_cast<std::size_t>(mag % 100) * 2;
    mag /= 100;
    d -= 2;
    d[0] = kDigitPairs.text[pair];
    d[1] = kDigitPairs.text[pair + 1];
  }
  if (mag >= 10) {
    d -= 2;
    d[0] = kDigitPairs.text[mag * 2];
    d[1] = kDigitPairs.text[mag * 2 + 1];
  } else {
    *--d = static_cast<char>('0' + mag);
  }
  if (v < 0) *--d = '-';
  long len = end - d;
  for (long pad = width - len; pad > 0; --pad) *p++ = ' ';
  while (d != end) *p++ = *d++;
  return p;
}

OutStream::OutStream(ByteSink* sink) : sink_(sink), buf_(kBuffer) {
  if (sink_->writes_in_background()) {
    spare_.resize(kBuffer);
    try {
      writer_ = std::thread(&OutStream::writer_loop, this);
      background_ = true;
    } catch (const std::system_error&) {
      // No thread to be had (a process near its limits): write in the
      // foreground instead.
    }
  }
}

OutStream::~OutStream() {
  if (background_) {
    {
      // Setting stop_ under the lock keeps the writer from missing the wake-up. A block already
      // handed over is still written, since the writer ends only when pending_ is 0.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }
}

void OutStream::writer_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || pending_ != 0; });
    if (pending_ == 0) return;  // stopped with nothing left to write
    std::size_t n = pending_;
    // Unlocked during the write, so the stream can fill buf_ meanwhile; pending_ stays nonzero
    // until spare_ is free again.
    lock.unlock();
    bool written = sink_->write_block(spare_.data(), n);
    lock.lock();
    if (!written) writer_failed_ = true;
    pending_ = 0;
    changed_.notify_all();
  }
}

void OutStream::wait_for_writer() {
  if (!background_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return pending_ == 0; });
  if (writer_failed_) ok_ = false;
}

void OutStream::report_failure() {
  if (!ok_ && hook_ != nullptr) {
    // Cleared before the call, so a hook that flushes this stream or throws is not called again.
    FailHook hook = hook_;
    hook_ = nullptr;  // report once
    hook(hook_context_);
  }
}

void OutStream::flush_buffer() {
  if (background_) {
    // The swap needs an idle writer. Waiting here also brings in the failure of the previous
    // block.
    wait_for_writer();
    if (ok_ && pos_ != 0) {
      buf_.swap(spare_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = pos_;
      }
      changed_.notify_all();
    }
  } else if (pos_ != 0 && ok_ && !sink_->write_block(buf_.data(), pos_)) {
    ok_ = false;
  }
  // Reset even after a failure: later bytes are discarded, but the buffer has room again and
  // write_slow() and fill() still come to an end.
  pos_ = 0;
  report_failure();
}

void OutStream::write_slow(const char* s, std::size_t n) {
  while (n > 0) {
    if (pos_ == buf_.size()) flush_buffer();
    std::size_t take = std::min(n, buf_.size() - pos_);
    std::memcpy(buf_.data() + pos_, s, take);
    pos_ += take;
    s += take;
    n -= take;
  }
}

void OutStream::fill(char c, std::size_t count) {
  while (count > 0) {
    if (pos_ == buf_.size()) flush_buffer();
    std::size_t take = std::min(count, buf_.size() - pos_);
    std::memset(buf_.data() + pos_, c, take);
    pos_ += take;
    count -= take;
  }
}

void OutStream::put_int(long long v, int width) {
  // A 64-bit number takes at most 20 characters, sign included.
  std::size_t room = static_cast<std::size_t>(width > 20 ? width : 20) + 4;
  char* p = reserve(room);
  commit(static_cast<std::size_t>(format_int(p, v, width) - p));
}

// 0x1F gives "001F", while 0x12345 keeps all five digits.
void OutStream::put_hex4(unsigned v) {
  static const char kDigits[] = "0123456789ABCDEF";
  char tmp[16];
  char* end = tmp + sizeof tmp;
  char* p = end;
  do {
    *--p = kDigits[v & 15u];
    v >>= 4;
  } while (v != 0);
  while (end - p < 4) *--p = '0';
  write(p, static_cast<std::size_t>(end - p));
}

bool OutStream::flush() {
  flush_buffer();
  // flush_buffer() only hands the last block to the writer; its result is known after this second
  // wait.
  wait_for_writer();
  report_failure();
  return ok_;
}

bool OutStream::finish() {
  flush();
  // The sink is finished even when a write has failed, so that an owned file is closed.
  if (!sink_->finish() && ok_) {
    ok_ = false;
    report_failure();
  }
  return ok_;
}

void MemoryFileSystem::add(const std::string& name, std::string data, long fail_after) {
  files_[name] = {std::move(data), fail_after};
}

void MemoryFileSystem::limit_writes(const std::string& name, long limit) {
  write_limits_[name] = limit;
}

std::unique_ptr<ByteSource> MemoryFileSystem::open_read(const std::string& name) {
  auto it = files_.find(name);
  if (it == files_.end()) return nullptr;
  return std::make_unique<MemorySource>(it->second.first, it->second.second);
}

std::unique_ptr<ByteSink> MemoryFileSystem::open_write(const std::string& name) {
  if (name.empty()) return nullptr;
  auto limit = write_limits_.find(name);
  // Map entries do not move, so the sink's pointer stays good while other files are added.
  std::string* target = &written[name];
  target->clear();
  return std::make_unique<StringSink>(target, limit == write_limits_.end() ? -1 : limit->second);
}

std::string host_path(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

namespace {

bool is_directory(const std::string& path) {
  // With an error code, a missing path yields false instead of an exception, so new files can be
  // created.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::unique_ptr<ByteSource> RealFileSystem::open_read(const std::string& name) {
  std::string path = host_path(name);
  if (path.empty() || is_directory(path)) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  // Our own blocks are the buffer; the C library's would only copy twice.
  std::setvbuf(f, nullptr, _IONBF, 0);
  return std::make_unique<FileSource>(f);
}

bool RealFileSystem::same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  bool same = std::filesystem::equivalent(host_path(a), host_path(b), ec);
  return !ec && same;
}

std::unique_ptr<ByteSink> RealFileSystem::open_write(const std::string& name) {
  std::string path = host_path(name);
  if (path.empty() || is_directory(path)) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return nullptr;
  // Unbuffered, so a failed write shows in write_block() rather than at closing.
  std::setvbuf(f, nullptr, _IONBF, 0);
  return std::make_unique<FileSink>(f, true);
}

}  // namespace qz
