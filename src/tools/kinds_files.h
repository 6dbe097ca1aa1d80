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
  /// The file's text as classified (empty when it cannot be read).
  const std::string& text(uint32_t file);

 private:
  /// One file's kinds, made on first use.
  struct Entry {
    bool made = false;
    FileKinds kinds;
    std::string text;
    std::string problem;
  };
  Entry& entry(uint32_t file);

  FileSystem& fs_;
  const std::vector<std::string>& names_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

/// The identifiers of a run's files by how they are used there.
struct UsageReport {
  /// Defined (a parameter aside) and used nowhere in the files.
  std::vector<std::string> defined_unused;
  /// Used, and neither defined nor declared in the files: what comes from
  /// headers outside them, the build or the compiler.
  std::vector<std::string> used_undefined;
};

/// Reads every file of kinds (indices 0 to files - 1) and sorts their
/// identifiers, named as qz records them (cut to kTokenLimit; reserved
/// words only when with_reserved), into the two lists, each sorted bytewise.
UsageReport usage_report(RunKinds& kinds, std::size_t files, bool with_reserved);

}  // namespace qz
