#include "base/out_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace qz {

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

char* format_int(char* p, long long v, int width) {
  char tmp[24];
  char* end = tmp + sizeof tmp;
  char* d = end;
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

OutStream::OutStream(ByteSink* sink)
    : sink_(sink), buf_(std::make_unique_for_overwrite<char[]>(kBuffer)) {
  if (sink_->writes_in_background()) {
    // Room for every buffer up front: the writer hands buffers back
    // without allocating.
    free_.reserve(kBuffers);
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
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queued_.notify_one();
    }
    writer_.join();
  }
}

void OutStream::writer_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Woken without a flag of its own: a notify that finds nobody waiting
    // costs no system call, and the condition is checked again here.
    while (queued_count_ == 0 && !stop_) queued_.wait(lock);
    if (queued_count_ == 0) return;  // stopped with nothing left to write
    Queued& front = queue_[head_];
    // After a failed write nothing more is written: the bytes that follow
    // it would stand in the wrong place.
    bool skip = writer_failed_;
    lock.unlock();
    bool written = skip || sink_->write_block(front.data.get(), front.size);
    lock.lock();
    if (!written) writer_failed_ = true;
    free_.push_back(std::move(front.data));
    head_ = (head_ + 1) % kBuffers;
    --queued_count_;
    written_.notify_one();
  }
}

void OutStream::queue_buffer() {
  // A new buffer is made, until there are kBuffers, only when none
  // waits in free_. Where memory is short the stream goes on with the
  // buffers it has (at worst one, which is written before it is filled
  // again): a flush never fails for want of memory, not even one made
  // while a run ends.
  Buffer next;
  if (made_ < kBuffers) {
    bool none_free;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      none_free = free_.empty();
    }
    if (none_free) {
      try {
        next = std::make_unique_for_overwrite<char[]>(kBuffer);
        ++made_;
      } catch (const std::bad_alloc&) {
        made_ = kBuffers;  // make no more
      }
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The ring has a slot for every buffer there is.
  Queued& slot = queue_[(head_ + queued_count_) % kBuffers];
  slot.data = std::move(buf_);
  slot.size = pos_;
  ++queued_count_;
  queued_.notify_one();
  if (!next) {
    while (free_.empty()) written_.wait(lock);
    next = std::move(free_.back());
    free_.pop_back();
  }
  take_writer_failure();
  buf_ = std::move(next);
}

void OutStream::wait_for_writer() {
  if (!background_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  while (queued_count_ != 0) written_.wait(lock);
  take_writer_failure();
}

void OutStream::report_failure() {
  if (!ok_ && hook_ != nullptr) {
    FailHook hook = hook_;
    hook_ = nullptr;  // report once
    hook(hook_context_);  // may throw ExitRequest (run/run.cc, listing/pages.cc)
  }
}

void OutStream::flush_buffer() {
  if (background_) {
    if (ok_ && pos_ != 0) {
      queue_buffer();
    } else if (ok_) {
      std::lock_guard<std::mutex> lock(mutex_);
      take_writer_failure();
    }
  } else if (pos_ != 0 && ok_ && !sink_->write_block(buf_.get(), pos_)) {
    ok_ = false;
  }
  pos_ = 0;
  report_failure();
}

void OutStream::write_slow(const char* s, std::size_t n) {
  while (n > 0) {
    if (pos_ == kBuffer) flush_buffer();
    std::size_t take = std::min(n, kBuffer - pos_);
    std::memcpy(buf_.get() + pos_, s, take);
    pos_ += take;
    s += take;
    n -= take;
  }
}

void OutStream::fill(char c, std::size_t count) {
  while (count > 0) {
    if (pos_ == kBuffer) flush_buffer();
    std::size_t take = std::min(count, kBuffer - pos_);
    std::memset(buf_.get() + pos_, c, take);
    pos_ += take;
    count -= take;
  }
}

void OutStream::put_int(long long v, int width) {
  std::size_t room = static_cast<std::size_t>(width > 20 ? width : 20) + 4;
  char* p = reserve(room);
  commit(static_cast<std::size_t>(format_int(p, v, width) - p));
}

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
  wait_for_writer();
  report_failure();
  return ok_;
}

bool OutStream::finish() {
  flush();
  if (!sink_->finish() && ok_) {
    ok_ = false;
    report_failure();
  }
  return ok_;
}

}  // namespace qz
