// The kinds of the files a run read, for the companions: each file read
// again as qz reads it and classified once, in the run's reading, with the
// macros of all the run's files known; an occurrence's kind found by its
// place; the choice and order of a lookup's places by kind; the lists of
// --unused and --undefined. A RunKinds belongs to the thread that asks
// it; classify_all alone spreads the classifying over a pool, each piece
// on its own file. Easy to break: a place's kind is found by (file, line,
// column), so the files must be read again exactly as the run read them.
#pragma once

#include <cstdint>
#include <memory>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_system.h"
#include "base/first_of_each.h"
#include "base/parallel.h"
#include "kinds/kinds.h"

namespace qz {

/// Reads the file `name` again as qz reads it (CRs dropped, ended at a
/// Ctrl-Z) into text. False with the reason in problem when it cannot be
/// opened or read, or is not a regular file (a pipe read once by the run
/// would wait for ever).
bool read_source_text(FileSystem& fs, const std::string& name, std::string& text, std::string& problem);

/// Reads the function-like macros of the files names (a run's, in its
/// reading) side by side on pool into out, and shares out: what a
/// classify_text of any of them is given as the run's macros, so a call of
/// a header's macro defines in the file that calls it. The texts are not
/// kept; a file that cannot be read again is left out.
void gather_run_macros(FileSystem& fs, const std::vector<std::string>& names, Reading reading, WorkerPool& pool,
                       MacroShapes& out);

/// The kinds of the files of a run, by their index in LineMap::names(),
/// each file classified when first asked for.
class RunKinds {
 public:
  /// Files are read through fs under the names given (LineMap::names()),
  /// in the reading the run read them in.
  RunKinds(FileSystem& fs, const std::vector<std::string>& names, Reading reading = Reading::kQz)
      : fs_(fs), names_(names), reading_(reading) {}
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
  /// Classifies files 0 to files - 1 on pool, side by side.
  void classify_all(std::size_t files, WorkerPool& pool);

 private:
  /// One file's text, read on first use, and its kinds, made on first use.
  struct Entry {
    bool read = false;
    bool readable = false;
    bool made = false;
    FileKinds kinds;
    std::string text;
    std::string problem;
  };
  /// The file's entry with its text read.
  Entry& read(uint32_t file);
  /// The file's entry with its kinds made.
  Entry& entry(uint32_t file);
  /// Reads the function-like macros of every file of the run, once, on
  /// pool (or a pool of its own when none is given).
  void gather_macros(WorkerPool* pool);

  FileSystem& fs_;
  const std::vector<std::string>& names_;
  Reading reading_;
  std::vector<std::unique_ptr<Entry>> entries_;
  MacroShapes macros_;
  bool macros_gathered_ = false;
};

/// What a lookup asks of the kinds of its places.
struct KindChoice {
  bool filter = false;             ///< keep only the kinds in keep
  KindSet keep{};                  ///< the kinds kept, by Kind
  bool definitions_first = false;  ///< places by place_order: definitions, declarations, the rest
};

/// Reads LETTERS (the kind letters, "d" for every definition kind) into
/// choice.keep and sets choice.filter; false with the unknown letter in bad.
bool read_kind_choice(std::string_view letters, KindChoice& choice, char& bad);

/// Orders places (in listing order) by their kinds: drops those choice does
/// not keep, orders them by order_of(place, kind) when definitions come
/// first (the order kept among equals; place_order in kinds/site.h gives
/// the rule), and returns the kind of each place left, in the new order.
/// kind_of(place) gives a place's kind; with first_per_line, of places whose
/// line_of(place) is the same only the first (after that order) is kept, as
/// a lookup prints a line once.
template <typename Place, typename KindOf, typename LineOf, typename OrderOf>
std::vector<Kind> order_by_kind(const KindChoice& choice, std::vector<Place>& places, bool first_per_line,
                                KindOf kind_of, LineOf line_of, OrderOf order_of) {
  struct Kept {
    int order;
    Kind kind;
    Place place;
  };
  std::vector<Kept> kept;
  for (const Place& p : places) {
    Kind k = kind_of(p);
    if (!choice.filter || choice.keep[static_cast<std::size_t>(k)]) {
      kept.push_back({choice.definitions_first ? order_of(p, k) : 0, k, p});
    }
  }
  if (choice.definitions_first) {
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.order < b.order; });
  }
  if (first_per_line) keep_first_of_each(kept, [&](const Kept& kp) { return line_of(kp.place); });
  std::vector<Kind> out;
  places.clear();
  for (const Kept& kp : kept) {
    out.push_back(kp.kind);
    places.push_back(kp.place);
  }
  return out;
}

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
/// The files are classified on pool first, side by side.
UsageReport usage_report(RunKinds& kinds, std::size_t files, bool with_reserved, WorkerPool& pool);

}  // namespace qz
