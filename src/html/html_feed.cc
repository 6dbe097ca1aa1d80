#include "html/html_feed.h"

#include <utility>

namespace qz {

namespace {

// Messages queued at most: four blocks of the stream's 256 KiB ahead.
constexpr std::size_t kQueued = 16;

}  // namespace

bool ListingPages::line(const PageLine& line) {
  if (over_) return true;
  switch (line.kind) {
    case PageLineKind::kTitle:
      flush_title();
      title_.assign(line.raw);
      title_page_ = line.page;
      has_title_ = true;
      break;
    case PageLineKind::kTitleGap:
      break;
    case PageLineKind::kNumbered:
      flush_title();
      site_.numbered_line(line.listing_line, line.file_line, line.text);
      break;
    case PageLineKind::kContinuation:
      flush_title();
      site_.continuation(line.text);
      break;
    default:
      // The report begins: its title is no page of the listing.
      has_title_ = false;
      end();
      break;
  }
  return true;
}

void ListingPages::end() {
  if (over_) return;
  flush_title();
  site_.listing_end();
  over_ = true;
}

void ListingPages::flush_title() {
  if (!has_title_) return;
  has_title_ = false;
  site_.page_start(title_page_, title_);
}

ListingFeed::ListingFeed(SiteWriter& site, const LineMap& map)
    : site_(site), map_(map), pages_(site), reader_(pages_), joiner_(reader_), thread_([this] { lay_out(); }) {}

ListingFeed::~ListingFeed() {
  if (thread_.joinable()) {
    if (!ended_) {
      auto m = std::make_unique<Message>();
      m->last = true;
      push(std::move(m));
    }
    thread_.join();
  }
}

std::unique_ptr<ListingFeed::Message> ListingFeed::message() {
  auto m = std::make_unique<Message>();
  // The last segment handed over may have been replaced since (a file
  // that gave no line), so it goes again.
  const std::vector<LineSegment>& segs = map_.segments();
  m->seg_at = segs_sent_ > 0 ? segs_sent_ - 1 : 0;
  m->segs.assign(segs.begin() + static_cast<long>(m->seg_at), segs.end());
  segs_sent_ = segs.size();
  const std::vector<std::string>& names = map_.names();
  m->names.assign(names.begin() + static_cast<long>(names_sent_), names.end());
  names_sent_ = names.size();
  return m;
}

bool ListingFeed::write_block(const char* buf, std::size_t n) {
  std::unique_ptr<Message> m = message();
  m->bytes.assign(buf, n);
  push(std::move(m));
  return true;
}

void ListingFeed::take(const Occurrence* occurrences, std::size_t n) {
  std::unique_ptr<Message> m = message();
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i) bytes += occurrences[i].name.size();
  m->name_text.reserve(bytes);  // so that the views below stay where they point
  m->occurrences.assign(occurrences, occurrences + n);
  for (Occurrence& o : m->occurrences) {
    std::size_t at = m->name_text.size();
    m->name_text.append(o.name);
    o.name = std::string_view(m->name_text.data() + at, o.name.size());
  }
  push(std::move(m));
}

void ListingFeed::push(std::unique_ptr<Message> m) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kQueued; });
  if (m->last) ended_ = true;
  queue_.push_back(std::move(m));
  changed_.notify_all();
}

void ListingFeed::end() {
  if (!ended_) {
    std::unique_ptr<Message> m = message();
    m->last = true;
    push(std::move(m));
  }
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
}

void ListingFeed::lay_out() {
  bool failed = false;
  for (;;) {
    std::unique_ptr<Message> m;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty(); });
      m = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    if (!failed) {
      // After a failure the messages are still taken, so that the run's
      // thread never waits on a full queue; the failure is thrown at end().
      try {
        site_.sync_map(m->seg_at, m->segs.data(), m->segs.size(), m->names.data(), m->names.size());
        if (!m->occurrences.empty()) site_.add_names(m->occurrences.data(), m->occurrences.size());
        if (!m->bytes.empty()) joiner_.write_block(m->bytes.data(), m->bytes.size());
        if (m->last) {
          joiner_.finish();
          pages_.end();
        }
      } catch (...) {
        failure_ = std::current_exception();
        failed = true;
      }
    }
    if (m->last) return;
  }
}

}  // namespace qz
