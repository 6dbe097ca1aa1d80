// Whole runs of qz held in memory, a scanner source over a string, and the
// model's rules of text-mode reading, page headers and listings.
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
#include "support/model/list.h"

namespace qz_test {

// The rules of text-mode reading and of the listing come from the model.
using qz_model::listing_model;
using qz_model::page_header;
using qz_model::text_mode;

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

/// v right-aligned in at least four columns ("%4d").
inline std::string pad4(long v) {
  std::string s = std::to_string(v);
  if (s.size() < 4) s.insert(0, 4 - s.size(), ' ');
  return s;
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
