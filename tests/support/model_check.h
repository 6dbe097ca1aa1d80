// One command line run twice over the same files in memory: by qz, and by
// the plain model of support/model/run.h; and how the two runs differ.
// Used by the fuzz target and the property tests; free of GoogleTest, so
// that the fuzz target can use it.
#pragma once

#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"
#include "run/run.h"
#include "support/memory_io.h"
#include "support/model/run.h"

namespace qz_test {

/// A sink that hands its writes on to another, and asks for a writer
/// thread of its own as a file sink does.
class BackgroundSink final : public qz::ByteSink {
 public:
  /// Writes to inner.
  explicit BackgroundSink(std::unique_ptr<qz::ByteSink> inner) : inner_(std::move(inner)) {}
  /// Writes through to the inner sink.
  bool write_block(const char* buf, std::size_t n) override { return inner_->write_block(buf, n); }
  /// Finishes the inner sink.
  bool finish() override { return inner_->finish(); }
  /// The inner sink's file.
  std::optional<qz::FileIdentity> identity() const override { return inner_->identity(); }
  /// True: written on the stream's writer thread.
  bool writes_in_background() const override { return true; }

 private:
  std::unique_ptr<qz::ByteSink> inner_;
};

/// Files in memory, with a limited number of opens for reading.
class BudgetFileSystem final : public qz::FileSystem {
 public:
  /// A file system that allows `budget` opens for reading; with background
  /// its files are written on writer threads, as files on disk are.
  explicit BudgetFileSystem(int budget, bool background = false)
      : budget_(budget), background_(background) {}
  /// Opens name while the budget lasts; nullptr afterwards.
  std::unique_ptr<qz::ByteSource> open_read(const std::string& name) override {
    if (opens_++ >= budget_) return nullptr;
    return files.open_read(name);
  }
  /// Creates name in memory.
  std::unique_ptr<qz::ByteSink> open_write(const std::string& name) override {
    std::unique_ptr<qz::ByteSink> sink = files.open_write(name);
    if (sink && background_) return std::make_unique<BackgroundSink>(std::move(sink));
    return sink;
  }
  /// The identity of name in memory.
  std::optional<qz::FileIdentity> identity(const std::string& name) override {
    return files.identity(name);
  }

  qz::MemoryFileSystem files;  ///< the files of the run

 private:
  int budget_;
  bool background_;
  std::atomic<long> opens_{0};  ///< the run's workers open files at once
};

/// What qz did in a run in memory.
struct QzResult {
  int status = -1;         ///< exit status
  std::string console;     ///< standard output
  std::string err;         ///< standard error
  std::string list;        ///< the one file written, if any
  bool list_made = false;  ///< whether a file was written
  std::size_t files_written = 0;  ///< how many files were written
};

/// A run of qz and of the model on the same command line and files.
struct BothRuns {
  QzResult got;                ///< what qz did
  qz_model::ModelResult want;  ///< what the model expects
};

/// Runs args (args[0] is the program name) by qz and by the model over
/// files, each allowed `budget` opens for reading. The writes of the file
/// named write_limited fail past write_limit bytes when write_limit >= 0.
/// With background, qz writes its console and list file on writer threads.
/// A limited budget makes what the file system answers depend on the order
/// of the opens, so qz then reads its files on one thread.
inline BothRuns run_both(const std::map<std::string, qz_model::ModelFile>& files,
                         const std::vector<std::string>& args, int budget = INT_MAX,
                         const std::string& write_limited = "", long write_limit = -1,
                         bool background = false, qz::Threading threading = {}) {
  BudgetFileSystem fs(budget, background);
  for (const auto& [name, file] : files) fs.files.add(name, file.data, file.fail_after);
  if (write_limit >= 0) fs.files.limit_writes(write_limited, write_limit);
  BothRuns both;
  QzResult& got = both.got;
  std::unique_ptr<qz::ByteSink> out = std::make_unique<qz::StringSink>(&got.console);
  if (background) out = std::make_unique<BackgroundSink>(std::move(out));
  qz::StringSink err(&got.err);
  if (budget != INT_MAX) threading.workers = 1;
  got.status = qz::run_qz(args, fs, *out, err, threading);
  got.files_written = fs.files.written.size();
  if (!fs.files.written.empty()) {
    got.list_made = true;
    got.list = fs.files.written.begin()->second;
  }
  both.want = qz_model::ModelRun(files, budget).run(args);
  return both;
}

/// Where two texts first differ, with a little of each around it.
inline std::string where_differs(const std::string& got, const std::string& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  std::size_t from = i < 40 ? 0 : i - 40;
  auto shown = [&](const std::string& s) {
    std::string t;
    for (char c : s.substr(from, 80)) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 32 && u < 127 && u != '\\') {
        t += c;
      } else {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02x", u);
        t += esc;
      }
    }
    return t;
  };
  return "at byte " + std::to_string(i) + " of " + std::to_string(got.size()) + " (expected " +
         std::to_string(want.size()) + ")\n got:  " + shown(got) + "\n want: " + shown(want);
}

/// How the two runs differ: status, standard output, the list file and
/// standard error; empty when they agree.
inline std::string differences(const BothRuns& both) {
  const QzResult& got = both.got;
  const qz_model::ModelResult& want = both.want;
  std::string problem;
  if (got.status != want.status) {
    problem += "status " + std::to_string(got.status) + ", expected " +
               std::to_string(want.status) + "; ";
  }
  if (got.err != want.err) problem += "standard error differs; ";
  if (got.files_written > 1) problem += "more than one file written; ";
  if (got.list_made != want.list_made) problem += "list file made or not made wrongly; ";
  if (got.console != want.console) {
    problem += "standard output differs " + where_differs(got.console, want.console) + "; ";
  }
  if (got.list != want.list) {
    problem += "list file differs " + where_differs(got.list, want.list) + "; ";
  }
  return problem;
}

/// How the two runs differ when the writes of the list file list_name were
/// made to fail past write_limit bytes. If the model's list file is longer,
/// qz must have written a beginning of it, ended with status 1, and shown
/// the model's console up to where the failure was found, then the write
/// error as its last words; otherwise the runs must agree in full.
inline std::string differences_with_failed_writes(const BothRuns& both, const std::string& list_name,
                                                  long write_limit) {
  const QzResult& got = both.got;
  const qz_model::ModelResult& want = both.want;
  if (write_limit < 0 || want.list.size() <= static_cast<std::size_t>(write_limit)) {
    return differences(both);
  }
  std::string problem;
  const std::string write_error = "\nERROR: Write error on list output file - " + list_name + "\n";
  const std::string& con = got.console;
  const bool ends_with_error =
      con.size() >= write_error.size() &&
      con.compare(con.size() - write_error.size(), write_error.size(), write_error) == 0;
  if (got.status != 1) problem += "failed list writes did not end with status 1; ";
  if (!ends_with_error) {
    problem += "failed list writes not reported last; ";
  } else if (want.console.compare(0, con.size() - write_error.size(), con, 0,
                                  con.size() - write_error.size()) != 0) {
    problem += "console before the write error differs; ";
  }
  if (want.list.compare(0, got.list.size(), got.list) != 0) {
    problem += "list file is no beginning of the listing; ";
  }
  if (got.err != want.err) problem += "standard error differs; ";
  if (got.list_made != want.list_made) problem += "list file made or not made wrongly; ";
  return problem;
}

}  // namespace qz_test
