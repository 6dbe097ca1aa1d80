#include "base/out_stream.h"

#include <algorithm>
#include <cstring>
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
    FailHook hook = hook_;
    hook_ = nullptr;  // report once
    hook(hook_context_);  // may throw ExitRequest (run/run.cc, listing/pages.cc)
  }
}

void OutStream::flush_buffer() {
  if (background_) {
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
