// Whole runs of qz held in memory, a scanner source over a string, and the
// expected texts that the tests work out: page headers and listings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/exit.h"
#include "base/out_stream.h"
#include "support/memory_io.h"
#include "run/run.h"
#include "scan/scanner.h"

namespace qz_test {

/// The text-mode reading rule written out plainly: every CR dropped, a
/// Ctrl-Z ends the data.
inline std::string text_mode(const std::string& raw) {
  std::string out;
  for (char c : raw) {
    if (c == 26) break;
    if (c != '\r') out.push_back(c);
  }
  return out;
}

/// What one in-memory run left behind.
struct RunResult {
  int status = -1;      ///< exit status of the run
  std::string console;  ///< everything written to standard output
  std::string err;      ///< everything written to standard error
};

/// Runs qz with args (the program name is put in front) over the files of fs.
inline RunResult run_in_memory(const std::vector<std::string>& args, qz::MemoryFileSystem& fs) {
  RunResult r;
  std::vector<std::string> argv{"qz"};
  argv.insert(argv.end(), args.begin(), args.end());
  qz::StringSink out(&r.console);
  qz::StringSink err(&r.err);
  r.status = qz::run_qz(argv, fs, out, err);
  return r;
}

/// The page header as written: form feed, title centred by the room left
/// for the name, page number in four columns, and the empty line below it.
inline std::string page_header(const std::string& name, int page_width, long long page_number) {
  long room = page_width - 29 - static_cast<long>(name.size());
  long left = room >= 0 ? room / 2 : 0;
  long right = room >= 0 ? room - left : 0;
  std::string shown = room >= 0 ? name : name.substr(name.size() - static_cast<std::size_t>(page_width - 29));
  std::string num = std::to_string(page_number);
  if (num.size() < 4) num.insert(0, 4 - num.size(), ' ');
  return "\fQZ: C XREF Utility " + std::string(static_cast<std::size_t>(left > 0 ? left : 1), ' ') +
         shown + std::string(static_cast<std::size_t>(right > 0 ? right : 1), ' ') + " Page " + num +
         "\n\n";
}

/// v right-aligned in at least four columns ("%4d").
inline std::string pad4(long v) {
  std::string s = std::to_string(v);
  if (s.size() < 4) s.insert(0, 4 - s.size(), ' ');
  return s;
}

/// What the listing writes for text (already in text mode) on a page that
/// has just begun (page `page` of the file `name`, its two header lines
/// counted), worked out from the listing rules: tabs to the next stop or the
/// end of the segment, a break when page_width - 11 characters are
/// collected, a NUL cutting its segment's text, a header when a 61st line
/// is counted, and a last line without newline written as the file ends.
inline std::string listing_model(const std::string& text, int page_width, int tab_width,
                                 const std::string& name, int page) {
  const std::size_t max = static_cast<std::size_t>(page_width - 11);
  const std::size_t tab = static_cast<std::size_t>(tab_width);
  std::string out;
  int page_lines = 2;
  long line = 1;
  bool wrapped = false;
  std::string seg;
  auto flush = [&] {
    std::string shown = seg.substr(0, seg.find('\0'));
    seg.clear();
    if (++page_lines > 60) {
      out += page_header(name, page_width, ++page);
      page_lines = 2;
    }
    if (wrapped) {
      wrapped = false;
      out += std::string(11, ' ') + shown + "\n";
    } else {
      out += pad4(line) + " " + pad4(line) + ": " + shown + "\n";
      ++line;
    }
  };
  for (char ch : text) {
    if (ch == '\t') {
      do {
        seg.push_back(' ');
      } while (seg.size() % tab != 0 && seg.size() <= max);
      if (seg.size() > max) seg.resize(max);
    } else if (ch == '\n') {
      flush();
      continue;
    } else {
      seg.push_back(ch);
    }
    if (seg.size() == max) {
      flush();
      wrapped = true;
    }
  }
  if (!seg.empty()) flush();
  return out;
}

/// Where two long texts first differ, with a little of each around it.
inline std::string first_difference(const std::string& got, const std::string& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  std::size_t from = i < 40 ? 0 : i - 40;
  return "first difference at byte " + std::to_string(i) + "\n got:  " +
         testing::PrintToString(got.substr(from, 80)) + "\n want: " +
         testing::PrintToString(want.substr(from, 80));
}

/// A source file as the scanner reads it, built from a string. The listing
/// is replaced by a recorder, so `listed` holds every character handed on,
/// in the order handed on.
class ScanSource {
 public:
  /// Serves data; with fail_after >= 0 reads fail past that offset.
  explicit ScanSource(std::string data, long fail_after = -1)
      : stream_(std::make_unique<qz::MemorySource>(std::move(data), fail_after)) {
    stream_.set_consumer(&ScanSource::record, this);
    reader_.stream = &stream_;
  }
  ScanSource(const ScanSource&) = delete;
  ScanSource& operator=(const ScanSource&) = delete;

  /// The reader handed to scan_char and next_token.
  qz::SourceReader& reader() { return reader_; }
  /// The characters the listing has received so far.
  const std::string& listed() {
    stream_.sync();
    return listed_;
  }

 private:
  /// The stream's consumer: keeps what the listing would receive.
  static void record(void* self, const char* run, std::size_t n) {
    static_cast<ScanSource*>(self)->listed_.append(run, n);
  }

  qz::TextStream stream_;                         ///< the file's text-mode stream
  std::string listed_;                            ///< what the listing received
  qz::SourceReader reader_;                       ///< the scanner's view of the file
};

}  // namespace qz_test
