#include "base/text_stream.h"

#include <cstring>
#include <new>

#include "base/text_mode.h"

namespace qz {

std::unique_ptr<char[]> BlockPool::take() {
  if (spare_.empty()) return std::make_unique_for_overwrite<char[]>(TextStream::kBlock + TextStream::kReadSlack);
  std::unique_ptr<char[]> block = std::move(spare_.back());
  spare_.pop_back();
  return block;
}

void BlockPool::give(std::unique_ptr<char[]> block) { spare_.push_back(std::move(block)); }

TextStream::TextStream(std::unique_ptr<ByteSource> src, BlockPool* pool)
    : src_(std::move(src)),
      pool_(pool),
      buf_(pool != nullptr ? pool->take() : std::make_unique_for_overwrite<char[]>(kBlock + kReadSlack)),
      cur_(buf_.get()),
      end_(cur_),
      mark_(cur_) {}

TextStream::~TextStream() {
  if (pool_ != nullptr) {
    try {
      pool_->give(std::move(buf_));
    } catch (const std::bad_alloc&) {
      // The block is simply freed.
    }
  }
}

int TextStream::refill() {
  // The consumer sees the old block before it is replaced: the places of
  // tokens waiting for their line number (run/process_file.cc) point into it.
  sync();
  ++loads_;
  while (!done_) {
    char* data = buf_.get();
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
    // Ctrl-Z ends the data (nothing from it on is ever delivered) and every
    // CR is dropped.
    cur_ = mark_ = data;
    end_ = data + apply_text_mode(data, static_cast<std::size_t>(got), done_);
    if (cur_ != end_) return static_cast<unsigned char>(*cur_++);
  }
  cur_ = end_ = mark_ = buf_.get();
  return kEnd;
}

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

}  // namespace qz
