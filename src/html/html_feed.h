// qz's listing stream and the run's identifiers, taken on the run's thread
// and laid out as the site's listing on a thread of its own. The run's
// thread only copies into messages and queues them; the layout thread owns
// the SiteWriter until end() has joined it. Easy to break: a message must
// carry the map's segments as they stood when its bytes were written,
// since the map goes on growing on the run's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "base/byte_io.h"
#include "run/line_map.h"
#include "run/occurrences.h"
#include "html/html_site.h"
#include "companion/page_reader.h"
#include "companion/title_joiner.h"

namespace qz {

/// Hands the listing's pages and lines to the site. A title is held until
/// the next line shows whether it begins a page of the listing or the report.
class ListingPages final : public PageHandler {
 public:
  /// Lines go to site.
  explicit ListingPages(SiteWriter& site) : site_(site) {}
  /// Takes one line of the stream.
  bool line(const PageLine& line) override;
  /// The listing is over: a title still held began an empty file's page.
  void end();

 private:
  /// Hands on the title held, if any.
  void flush_title();

  SiteWriter& site_;               ///< where the pieces go
  std::string title_;              ///< the title held
  LineNumber title_page_ = 0;      ///< its page
  bool has_title_ = false;         ///< a title is held
  bool over_ = false;              ///< the report has begun
};

/// The output sink and the occurrence sink of a run: what they take on the
/// run's thread (with the state of the run's map at that moment) goes
/// through one bounded queue to a thread that lays the listing out.
class ListingFeed final : public ByteSink, public OccurrenceSink {
 public:
  /// Lays the listing out into site, following map (the run's, filled on
  /// the thread that writes the listing).
  ListingFeed(SiteWriter& site, const LineMap& map);
  /// Ends the thread if end() was not called.
  ~ListingFeed() override;
  ListingFeed(const ListingFeed&) = delete;
  ListingFeed& operator=(const ListingFeed&) = delete;

  /// A block of qz's listing-and-report stream.
  bool write_block(const char* buf, std::size_t n) override;
  /// The next identifiers, before the lines that hold them.
  void take(const Occurrence* occurrences, std::size_t n) override;
  /// Waits until everything handed over is laid out; throws again what the
  /// thread threw.
  void end();

 private:
  /// What the run's thread hands over at one call.
  struct Message {
    std::size_t seg_at = 0;                 ///< the map's segments from this number on
    std::vector<LineSegment> segs;          ///< those segments
    std::vector<std::string> names;         ///< the map's names not handed over before
    std::string bytes;                      ///< a block of the stream
    std::string name_text;                  ///< the identifiers' names, one after another
    std::vector<Occurrence> occurrences;    ///< the identifiers, their names in name_text
    bool last = false;                      ///< nothing follows
  };
  /// A message with the map's news.
  std::unique_ptr<Message> message();
  /// Queues m, waiting while the queue is full.
  void push(std::unique_ptr<Message> m);
  /// The thread: lays out every message in turn.
  void lay_out();

  SiteWriter& site_;
  const LineMap& map_;
  ListingPages pages_;
  PageReader reader_;
  TitleJoiner joiner_;  ///< before reader_: every title on one line
  std::size_t segs_sent_ = 0;   ///< segments of the map handed over
  std::size_t names_sent_ = 0;  ///< names of the map handed over
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Message>> queue_;  ///< under mutex_
  std::exception_ptr failure_;                  ///< what the thread threw, once it ended
  bool ended_ = false;                          ///< the last message was queued
  std::thread thread_;
};

}  // namespace qz
