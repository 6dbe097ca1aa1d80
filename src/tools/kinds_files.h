// The kinds of the files a run read, for the companions: each file read
// again as qz reads it and classified once, and an occurrence's kind found
// by its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "scan/kinds.h"

namespace qz {

/// Reads the file `name` again as qz reads it (CRs dropped, ended at a
/// Ctrl-Z) into text. False with the reason in problem when it cannot be
/// opened or read, or is not a regular file (a pipe read once by the run
/// would wait for ever).
bool read_source_text(FileSystem& fs, const std::string& name, std::string& text, std::string& problem);

/// The kinds of the files of a run, by their index in LineMap::names(),
/// each file classified when first asked for.
class RunKinds {
 public:
  /// Files are read through fs under the names given (LineMap::names()).
  RunKinds(FileSystem& fs, const std::vector<std::string>& names) : fs_(fs), names_(names) {}
  /// The kind of the identifier whose first character stands at (line,
  /// column) of file; Kind::kOther when the file cannot be read or no
  /// identifier starts there.
  Kind kind_at(uint32_t file, uint32_t line, uint32_t column);
  /// The file's kinds (empty when it cannot be read; problem() says why).
  const FileKinds& of(uint32_t file);
  /// Why file could not be read; empty when it could.
  const std::string& problem(uint32_t file);

 private:
  /// One file's kinds, made on first use.
  struct Entry {
    bool made = false;
    FileKinds kinds;
    std::string problem;
  };
  Entry& entry(uint32_t file);

  FileSystem& fs_;
  const std::vector<std::string>& names_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace qz
