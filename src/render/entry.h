// An identifier's entry as a reader meets it on a web page: where it is
// defined (by kind), where it is declared, then every reference grouped by
// file, each line with its text, long entries in pages. The static site and
// the live server both make their entries here, from places each found in
// its own way (a run's records, a kept index); only the links are theirs
// (EntryLinks). Pure functions of their input: any thread may call them.
// Easy to break: every byte of a name, a file or a line is escaped here and
// nowhere else, so a caller appends what it gets as it stands, and never
// puts a place's text into a page by another way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_number.h"

namespace qz {

/// What a place does to its name.
enum class PlaceRole : uint8_t {
  kDefinition,   ///< defines it (a function's body, a #define, a struct's members, ...)
  kDeclaration,  ///< declares it only (a prototype, an extern variable)
  kReference,    ///< any other use
};

/// The role of a place whose kind letter is `kind` (a letter of the kinds
/// table; an unknown letter, '?' among them, is a reference).
PlaceRole role_of_letter(char kind);

/// The kind as a reader names it ("function", "extern variable"); "" for
/// an unknown letter.
std::string_view kind_word(char kind);

/// One place of an identifier, as its finder hands it over.
struct EntryPlace {
  std::string_view file;                   ///< the file as the reader is shown it (escaped here)
  LineNumber line = 0;                     ///< the line in that file, from 1
  uint32_t column = 0;                     ///< 1-based byte column of the name; 0 when unknown
  char kind = '?';                         ///< its kind letter
  PlaceRole role = PlaceRole::kReference;  ///< definition, declaration or reference
  std::string_view text;                   ///< the line's text, without its newline
  uint64_t where = 0;                      ///< the finder's own handle, handed back to its links
};

/// The addresses an entry's links lead to: the finder's own.
class EntryLinks {
 public:
  /// Virtual, for the finders' links.
  virtual ~EntryLinks() = default;
  /// Appends the address of place's line, ready to stand inside a
  /// double-quoted attribute (append_html it when it holds a file's name).
  virtual void place_href(std::string& out, const EntryPlace& place) const = 0;
  /// Appends the address of page `page` (from 0) of name's entry, ready to
  /// stand inside a double-quoted attribute.
  virtual void page_href(std::string& out, std::string_view name, std::size_t page) const = 0;
  /// The number a page's script finds place's line text by, when the text
  /// is kept out of the page (in tables the script loads); false, the
  /// default, when each reference line shows its text in the page.
  virtual bool line_key(const EntryPlace& place, uint64_t& key) const {
    (void)place;
    (void)key;
    return false;
  }
};

/// How an entry is laid out.
struct EntryLayout {
  std::size_t page = 0;               ///< the page of references shown, from 0
  std::size_t lines_per_page = 1000;  ///< rows on one page: definitions, declarations, reference lines
  std::size_t text_bytes = 160;       ///< bytes of a line's text shown at most (then "…")
  bool anchor = true;                 ///< the heading gets id="NAME", for NAME as a fragment
};

/// What an entry holds, as its heading tells it.
struct EntryCounts {
  std::size_t definitions = 0;   ///< definition places
  std::size_t declarations = 0;  ///< declaration places
  std::size_t references = 0;    ///< reference places
  std::size_t files = 0;         ///< files with a reference
  std::size_t pages = 1;         ///< pages the entry takes (at least 1)
};

/// Puts places in the order an entry shows them, each group keeping the
/// order it came in otherwise: definitions by kind (functions, macros,
/// types and tags, variables and enumerators, members, the rest), then
/// declarations, then references by file in the order the files are first
/// met, each file's by line.
void order_places(std::vector<EntryPlace>& places);

/// What name's entry holds, its places ordered (order_places), laid out
/// as layout asks.
EntryCounts count_entry(const std::vector<EntryPlace>& places, const EntryLayout& layout);

/// One file's references in an ordered entry: places [from, to), its rows
/// (each line once) rows [first_row, first_row + lines) of the entry's.
struct EntryFileRun {
  std::size_t from;       ///< its first place
  std::size_t to;         ///< past its last place
  std::size_t first_row;  ///< its first row among the entry's reference rows
  std::size_t lines;      ///< its rows
};

/// An entry worked out once for all of its pages: its places ordered, its
/// counts, each file's references and each reference row, so a page costs
/// only its own rows however many pages the entry has.
class EntryPages {
 public:
  /// Orders places (order_places), which must outlive this, and counts
  /// them as layout pages them.
  EntryPages(std::vector<EntryPlace>& places, const EntryLayout& layout);
  /// What the entry holds.
  const EntryCounts& counts() const { return counts_; }
  /// Appends page layout.page of name's entry (as render_entry does);
  /// layout pages as the one given to the constructor.
  void render(std::string& out, std::string_view name, const EntryLinks& links, const EntryLayout& layout) const;

 private:
  const std::vector<EntryPlace>& places_;
  EntryCounts counts_;
  std::vector<EntryFileRun> runs_;  ///< each file's references, in order
  std::vector<std::size_t> rows_;   ///< the place of each reference row
};

/// Appends page layout.page of name's entry as HTML: a heading with its
/// kind and counts, then the page's rows: its definitions, each with its
/// kind, file:line and text, then its declarations, then its references
/// grouped by file with each file's count, each line once with its number
/// and text (or, when links gives line keys, the file's line numbers and
/// their keys for the page's script to make those rows from its tables,
/// the file's name leading to its first line); links to the other pages
/// when there are more. places are
/// ordered (order_places) first. Returns the counts the heading shows.
EntryCounts render_entry(std::string& out, std::string_view name, std::vector<EntryPlace>& places,
                         const EntryLinks& links, const EntryLayout& layout = {});

/// The part of a line's text an entry shows: leading and trailing blanks
/// dropped, cut after max_bytes at a character's end (cut tells whether it
/// was, so "…" follows).
std::string_view shown_line(std::string_view text, std::size_t max_bytes, bool& cut);

/// Appends the shown form of a line's text: leading and trailing blanks
/// dropped, cut after max_bytes (at a character's end) with "…", escaped.
void append_line_text(std::string& out, std::string_view text, std::size_t max_bytes);

}  // namespace qz
