// Whole runs of qz held in memory, and a scanner source over a string.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/platform.h"
#include "driver/run.h"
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
inline std::string page_header(const std::string& name, int page_width, int page_number) {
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
    reader_.console = &console_;
    reader_.current_file_name = &name_;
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
  /// What the console received (the read-error message).
  std::string console() {
    console_.flush();
    return console_text_;
  }

 private:
  static void record(void* self, const char* run, std::size_t n) {
    static_cast<ScanSource*>(self)->listed_.append(run, n);
  }

  qz::TextStream stream_;
  std::string console_text_;
  qz::StringSink console_sink_{&console_text_};
  qz::OutStream console_{&console_sink_};
  std::string name_ = "src.c";
  std::string listed_;
  qz::SourceReader reader_;
};

}  // namespace qz_test
