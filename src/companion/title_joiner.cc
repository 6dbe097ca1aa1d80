#include "companion/title_joiner.h"

#include <cstring>

#include "companion/tool_io.h"

namespace qz {

namespace {

// A title longer than this is no title that qz writes (its name is a path):
// it is handed on as it stands rather than held without bound.
constexpr std::size_t kLongestTitle = 1 << 16;

// True when line (a title from its form feed, up to a line end) ends as a
// title does: " Page " and the page number, right-aligned in four columns.
bool ends_title(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && line[line.size() - 1 - digits] >= '0' &&
         line[line.size() - 1 - digits] <= '9') {
    ++digits;
  }
  if (digits == 0) return false;
  std::string_view head = line.substr(0, line.size() - digits);
  while (head.ends_with(' ') && !head.ends_with(" Page ")) head.remove_suffix(1);
  return head.ends_with(" Page ");
}

bool is_control(unsigned char c) { return c < 32 || c == 127; }

}  // namespace

std::string shown_title(std::string_view title) {
  for (char c : title) {
    if (is_control(static_cast<unsigned char>(c))) return shown_path(title);
  }
  return std::string(title);
}

bool TitleJoiner::write_block(const char* buf, std::size_t n) {
  std::size_t at = 0;
  while (at < n) {
    if (in_title_) {
      std::size_t used = 0;
      if (!take_title_bytes(buf + at, n - at, used)) return false;
      at += used;
      continue;
    }
    // The next form feed that begins a line starts a title.
    std::size_t from = at;
    std::size_t title_at = n;
    while (from < n) {
      const void* ff = std::memchr(buf + from, '\f', n - from);
      if (ff == nullptr) break;
      std::size_t k = static_cast<std::size_t>(static_cast<const char*>(ff) - buf);
      if (k == 0 ? at_line_start_ : buf[k - 1] == '\n') {
        title_at = k;
        break;
      }
      from = k + 1;
    }
    if (title_at > at) {
      if (!next_.write_block(buf + at, title_at - at)) return false;
      at_line_start_ = buf[title_at - 1] == '\n';
    }
    at = title_at;
    if (at < n) {
      in_title_ = true;
      title_.clear();
    }
  }
  return true;
}

bool TitleJoiner::take_title_bytes(const char* buf, std::size_t n, std::size_t& used) {
  const void* nl = std::memchr(buf, '\n', n);
  if (nl == nullptr) {
    title_.append(buf, n);
    used = n;
    return title_.size() <= kLongestTitle || flush_title();
  }
  used = static_cast<std::size_t>(static_cast<const char*>(nl) - buf) + 1;
  title_.append(buf, used - 1);
  if (ends_title(title_) || title_.size() > kLongestTitle) {
    title_ += '\n';
    return flush_title();
  }
  title_ += '\n';  // a line end within the name
  return true;
}

bool TitleJoiner::flush_title() {
  in_title_ = false;
  std::string shown = "\f";
  bool ended = title_.ends_with('\n');
  std::string_view body(title_);
  body.remove_prefix(1);
  if (ended) body.remove_suffix(1);
  shown += shown_title(body);
  if (ended) shown += '\n';
  at_line_start_ = ended;
  title_.clear();
  return next_.write_block(shown.data(), shown.size());
}

bool TitleJoiner::finish() {
  if (in_title_ && !flush_title()) return false;
  return next_.finish();
}

}  // namespace qz
