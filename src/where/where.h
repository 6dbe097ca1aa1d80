// The lookup companion: where the report's references stand in the sources.
// Besides qz_where itself, the rules of its answers, for other lookups to
// share: one answer per file line, the text as the listing shows it, the
// status, and a file system that never opens a pipe twice.
//
// Threads: qz_where runs on the caller's thread; the run it starts opens
// files from its workers through KeepingFileSystem, which is safe to share.
//
// Easy to break: a source that is not a regular file is read once by the
// run; its lines come from what KeepingFileSystem kept, never a new open.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"
#include "base/line_number.h"
#include "companion/answers.h"

namespace qz {

/// A line of a source file, as an answer names it.
struct SourcePlace {
  uint32_t file;    ///< index of the file in the run's LineMap::names()
  LineNumber line;  ///< line within that file
  uint32_t column = 0;  ///< 1-based column of the identifier's first character; 0 for a listing number
  LineNumber listing = 0;  ///< the listing number the report gives it (the number asked, for -n)
};

/// Keeps, of places naming the same file and line, the first one, the rest
/// in their order.
void keep_first_places(std::vector<SourcePlace>& places);


/// The status of a lookup: 2 after any error (even with answers printed),
/// else 0 when something was found and 1 when nothing was.
int lookup_status(bool found, bool error);

/// The file system of a lookup run: opens what `inner` opens, keeps the
/// bytes of each source that is not a regular file (a pipe, a FIFO, a
/// device gives them only once), and notes why a name could not be opened.
/// Safe to use from the run's workers at once.
class KeepingFileSystem final : public FileSystem {
 public:
  /// Opens through inner, which outlives this; a name that is a key of
  /// aliases stands for its value (a file whose name qz would take for a
  /// switch).
  explicit KeepingFileSystem(FileSystem& inner, std::unordered_map<std::string, std::string> aliases = {})
      : inner_(inner), aliases_(std::move(aliases)) {}
  /// Opens name; a source that is not a regular file has its bytes kept.
  std::unique_ptr<ByteSource> open_read(const std::string& name) override;
  /// Creates name through inner.
  std::unique_ptr<ByteSink> open_write(const std::string& name) override { return inner_.open_write(real(name)); }
  /// The identity inner tells.
  std::optional<FileIdentity> identity(const std::string& name) override { return inner_.identity(real(name)); }
  /// The reason inner tells.
  std::string unreadable_reason(const std::string& name) override { return inner_.unreadable_reason(real(name)); }
  /// The name that name stands for.
  const std::string& real(const std::string& name) const {
    auto it = aliases_.find(name);
    return it == aliases_.end() ? name : it->second;
  }
  /// The bytes the first open of name gave, when it was not a regular file;
  /// nullptr for a regular file, or a name never opened. Read once the run
  /// has ended.
  const std::string* kept(const std::string& name) const;
  /// Why name could not be opened, when an open of it failed: the system's
  /// reason, or "cannot be opened"; empty when no open of it failed.
  std::string failure(const std::string& name) const;

 private:
  FileSystem& inner_;
  const std::unordered_map<std::string, std::string> aliases_;    ///< names given to qz, to the real ones
  mutable std::mutex mutex_;                                      ///< guards the maps
  std::unordered_map<std::string, std::unique_ptr<std::string>> kept_;  ///< non-regular sources' bytes
  std::unordered_map<std::string, std::string> failures_;        ///< names not opened, with why
};

/// Reads the lines wanted (keys of lines) of file `name` by the text-mode
/// rule the listing read it with: from `kept` when it is given (a source
/// that cannot be read twice), else from a new open through fs. False when
/// a line wanted is missing or the read failed (the file changed).
bool read_source_lines(FileSystem& fs, const std::string& name, const std::string* kept,
                       std::unordered_map<LineNumber, std::string>& lines);

/// Runs qz-where with args (args[0] is the program name) over the files of
/// fs: answers go to out, messages to err. Returns 0 when something was
/// found, 1 when nothing was, 2 on an error, kBrokenPipeStatus when out was
/// a closed pipe.
int qz_where(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err);

}  // namespace qz
