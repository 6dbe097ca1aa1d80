/*
 * Cuts a byte stream into messages and frames the ones sent out. next() gathers header lines
 * through read_line() up to a blank one, then takes the announced number of body bytes through
 * read_bytes(). Both work on buffer_, where at_ marks the first unused byte, and call fill() only
 * when nothing unread is left. Bytes read past one message stay there for the next call, so one
 * reader must serve a source throughout.
 */
#include "lsp/framing.h"

#include <algorithm>
#include <charconv>

#include "base/name_match.h"

namespace qz {

namespace {

// A header line longer than this is not a header of this protocol.
constexpr std::size_t kHeaderLineLimit = 8192;
// Nor is a header block of more lines than this.
constexpr int kHeaderLinesLimit = 64;
constexpr std::size_t kReadBlock = 64 * 1024;

// The value of a Content-Length line, if line is one that holds a number.
bool content_length(std::string_view line, std::size_t& value) {
  // Must stay in lower case, as only the line's letters are folded before comparing.
  constexpr std::string_view kName = "content-length:";
  if (line.size() < kName.size()) return false;
  for (std::size_t i = 0; i < kName.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  line.remove_prefix(kName.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty()) return false;
  // The number must take up the whole rest: "12x", "-5" and a value too big for size_t all fail.
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  return ec == std::errc() && end == line.data() + line.size();
}

}  // namespace

bool MessageReader::fill() {
  if (at_ > 0) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  std::size_t had = buffer_.size();
  buffer_.resize(had + kReadBlock);
  long got = source_.read_block(buffer_.data() + had, kReadBlock);
  // Shrinks to what arrived; at the end or on a failed read the added block goes again.
  buffer_.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
  return got > 0;
}

bool MessageReader::read_line(std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  for (;;) {
    std::size_t nl = buffer_.find('\n', at_);
    std::size_t end = nl == std::string::npos ? buffer_.size() : nl;
    // With 8190 bytes held and 10 more before the newline, room is 2: two are appended, eight are
    // passed over and the line is marked too long.
    std::size_t room = kHeaderLineLimit - std::min(kHeaderLineLimit, line.size());
    std::size_t take = std::min(end - at_, room);
    line.append(buffer_, at_, take);
    if (end - at_ > take) too_long = true;
    if (nl != std::string::npos) {
      at_ = nl + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // Marks the whole buffer as used, so fill() drops it and a line without end does not make it
    // grow.
    at_ = buffer_.size();
    if (!fill()) return !line.empty() && false;
  }
}

bool MessageReader::read_bytes(std::size_t n, std::string* out) {
  while (n > 0) {
    if (at_ == buffer_.size() && !fill()) return false;
    std::size_t take = std::min(n, buffer_.size() - at_);
    if (out != nullptr) out->append(buffer_, at_, take);
    at_ += take;
    n -= take;
  }
  return true;
}

Framed MessageReader::next(std::string& body) {
  body.clear();
  std::string line;
  bool too_long = false, any = false, have_length = false, broken = false;
  std::size_t length = 0;
  for (int lines = 0;; ++lines) {
    if (!read_line(line, too_long)) return any ? Framed::kCut : Framed::kEnd;
    if (line.empty()) {
      if (!any) continue;  // blank lines between messages are passed over
      break;
    }
    any = true;
    if (too_long || lines >= kHeaderLinesLimit) broken = true;
    std::size_t value = 0;
    if (content_length(line, value)) {
      have_length = true;
      length = value;
    } else if (line.find(':') == std::string::npos) {
      broken = true;
    }
  }
  if (!have_length || broken) return Framed::kBroken;
  // Checked before reserve(), so a huge length claimed in a header never sizes the allocation.
  if (length > max_body_) return read_bytes(length, nullptr) ? Framed::kTooLarge : Framed::kCut;
  body.reserve(length);
  return read_bytes(length, &body) ? Framed::kMessage : Framed::kCut;
}

bool write_message(ByteSink& out, std::string_view body) {
  // The header and the body apart: a long answer is not copied again.
  std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return out.write_block(header.data(), header.size()) && out.write_block(body.data(), body.size());
}

}  // namespace qz
