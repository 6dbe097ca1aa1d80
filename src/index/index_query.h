// The questions every reader of a kept index asks, answered in one place:
// the places of a name (each with its file, line, column, kind and the
// line's text), its definitions only, the names that match a prefix, a
// substring or a pattern (bounded), the places inside one file, and a new
// generation taken up after `qz-index -u` without a torn answer. qz-where,
// the language server and the web server all ask through KeptIndex.
//
// Threads: a KeptIndex may be shared by any number of threads. Each answer
// is made from one generation of the index, held for the whole answer;
// refresh() opens the next generation apart and swaps it in, so a question
// asked while an update lands is answered wholly from the old index or
// wholly from the new one. The generation a thread holds stays readable
// even after the update removes its packs (they stay mapped).
//
// Easy to break: file names in the index are as the indexing run opened
// them, relative to the folder the index was made in (the indexed tree),
// not to the current folder. Every path a caller opens must go through
// source_path(); a line's text is read from the source as it is now, so a
// file changed since the index was made may give other text (the answer
// says so with TextState::kChanged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_number.h"
#include "index/index_lookup.h"
#include "kinds/kinds.h"

namespace qz {

/// How far a line's text can be trusted.
enum class TextState : uint8_t {
  kFresh,       ///< the file is as the index saw it: the text is the line the place is on
  kChanged,     ///< the file changed since the index was made: the text is today's line, which may have moved
  kUnreadable,  ///< the file cannot be read now (or was not a regular file): the text is empty
  kNotAsked,    ///< the text was not asked for
};

/// One place of a name, as an answer gives it.
struct KeptPlace {
  std::string name;          ///< the identifier
  std::string file;          ///< the file as the index names it (relative to the indexed tree, or absolute)
  std::string path;          ///< the same file as reached from the current folder (source_path(file))
  LineNumber line = 0;       ///< file line of the identifier's first character, from 1
  uint32_t column = 0;       ///< 1-based byte column of that character
  LineNumber listing = 0;    ///< the listing number qz's report gives the place
  char letter = '?';         ///< the kind letter (kKindTable); '?' when the index could not tell
  Kind kind = Kind::kOther;  ///< the kind the letter stands for
  std::string container;     ///< the struct, union, enum or function holding it; empty when none is kept
  std::string text;          ///< the line's bytes as in the file (CRs dropped, no escaping); see state
  TextState state = TextState::kNotAsked;  ///< how far text can be trusted
};

/// Which places of a name are wanted.
enum class PlaceSet : uint8_t {
  kAll,           ///< every place, in listing order
  kDefinitions,   ///< the definitions only (is_definition), in listing order
  kDeclarations,  ///< prototypes and extern declarations only (is_declaration), in listing order
};

/// How names are matched against a search text.
enum class NameMatch : uint8_t {
  kExact,      ///< the name itself
  kPrefix,     ///< names that begin with the text
  kSubstring,  ///< names that hold the text anywhere
  kPattern,    ///< a shell pattern (*, ?, [...]), as qz-where -g takes it
};

/// A search for names.
struct NameSearch {
  NameMatch how = NameMatch::kPrefix;  ///< how the text is matched
  std::string text;                    ///< the text (a prefix, a substring or a pattern)
  bool ignore_case = false;            ///< ASCII letters match either case (kPattern: ignored)
  std::size_t limit = 100;             ///< at most this many names; 0: no bound
};

/// The names a search found.
struct NameList {
  std::vector<std::string> names;  ///< sorted bytewise, each once
  bool incomplete = false;         ///< more matched than the limit let through
};

/// A file the index holds, as its run read it.
struct KeptFile {
  std::string file;   ///< as the index names it
  std::string path;   ///< from the current folder
  uint64_t size = 0;  ///< its size when indexed
  bool top_level = false;  ///< named to qz-index (or in its Names file), not only included
};

/// An opened index for questions. Every damage found is a reason (naming
/// the file), never a crash; a call that fails leaves the answers empty.
class KeptIndex {
 public:
  /// Opens the index folder `folder`; with folder empty, the .qz-index of
  /// the current folder or the nearest folder above it (as qz-where finds
  /// it). False with the reason in *why.
  bool open(const std::string& folder, std::string* why);
  /// Takes up a newer generation when an update has landed since the one
  /// held; *changed (when given) tells whether it did. On failure the
  /// generation held is kept and false is returned with the reason.
  bool refresh(std::string* why, bool* changed = nullptr);
  /// The places of name in `set`, with their lines' texts when with_text.
  bool places(std::string_view name, PlaceSet set, bool with_text, std::vector<KeptPlace>& out, std::string* why);
  /// The definitions of name, each with its line's text: places(name,
  /// PlaceSet::kDefinitions, true, ...).
  bool definitions(std::string_view name, std::vector<KeptPlace>& out, std::string* why);
  /// The names that match the search, sorted, at most search.limit.
  bool names(const NameSearch& search, NameList& out, std::string* why);
  /// The places in one file (named as the index or source_path names it),
  /// by line and column: every place, or the definitions or declarations
  /// only. Texts are read when with_text.
  bool file_places(std::string_view file, PlaceSet set, bool with_text, std::vector<KeptPlace>& out,
                   std::string* why);
  /// Every file the index holds, each once, in listing order of first use.
  bool files(std::vector<KeptFile>& out, std::string* why);
  /// True when file (as the index or source_path names it) is one the index holds.
  bool holds_file(std::string_view file);
  /// The path to open file (as the index names it) from the current folder.
  std::string source_path(std::string_view file) const;
  /// The folder the index was made in, as reached from the current folder
  /// ("" for the current folder itself, else ending in '/').
  std::string tree() const;
  /// The index folder opened.
  std::string folder() const;
  /// The generation held (one more with each update).
  uint64_t generation() const;

 private:
  /// One generation, opened; answers hold it while they are made.
  struct Generation;
  /// The generation answers are made from now.
  std::shared_ptr<Generation> current() const;
  /// The generation held; nullptr with the reason when none is open.
  std::shared_ptr<Generation> held(std::string* why) const;
  /// Opens folder_ as a new generation; nullptr with the reason.
  std::shared_ptr<Generation> open_generation(std::string* why) const;
  /// Guards current_.
  mutable std::mutex mutex_;
  /// The generation held.
  std::shared_ptr<Generation> current_;
  /// The index folder.
  std::string folder_;
  /// The indexed tree, from here.
  std::string tree_;
};

/// Each thread that reads lines is worth starting for this many files or
/// more: for fewer, starting it costs more than the reads it shares.
inline constexpr std::size_t kFilesPerReader = 16;

/// The text of lines (ascending, each once) of a file's bytes by the
/// text-mode rule: CRs dropped, the data ending at a Ctrl-Z. A line the
/// data do not reach is left out of the result, so the result may be shorter.
std::vector<std::string> lines_of_bytes(std::string_view bytes, const std::vector<LineNumber>& lines);

/// The lines one indexed file must give, and what it gave.
struct IndexedLines {
  std::string path;                 ///< the file to read, from the current folder
  const FileRecord* record = nullptr;  ///< the file as the index saw it
  std::vector<uint32_t> starts;     ///< the line starts the index keeps of it (line_group_starts); empty: none
  std::vector<LineNumber> wanted;   ///< the lines wanted (any order, repeats allowed; sorted and made unique)
  std::vector<std::string> texts;   ///< the texts of wanted, in order (shorter when lines are missing)
  TextState state = TextState::kNotAsked;  ///< what the read found
};

/// Reads the wanted lines of every file, the files side by side: a file
/// unchanged since the index saw it, whose line starts the index keeps, by
/// reading only the groups of lines that hold the lines wanted; any other
/// regular file only as far as its last line wanted. A file changed since
/// the index saw it (another file, size or time) is kChanged, one that
/// cannot be read kUnreadable.
/// With pool, on its threads.
void read_indexed_lines(std::vector<IndexedLines>& files, WorkerPool* pool = nullptr);

}  // namespace qz
