// What the server answers from: the tree (the folder the index was made
// in, made the working folder so that the index's names are paths from
// here), its index, the documents the client has open (their unsaved text
// and its kinds), and the client's positions turned into the index's lines
// and byte columns and back. Only the answering thread touches it.
// Easy to break: text() and kinds() of a file that is not open return
// entries of a small cache that the next call may drop, so a caller never
// keeps one across another call; a kept file is used again while its
// status (size, time, inode) is the one it was read with.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/mapped_file.h"
#include "kinds/kinds.h"
#include "lsp/json.h"
#include "lsp/places.h"
#include "lsp/positions.h"

namespace qz {

/// The identifier under the client's cursor.
struct Cursor {
  std::string file;     ///< the file (a name as places() gives it)
  std::string name;     ///< the identifier, as the index records it
  uint32_t line = 0;    ///< its line, from 1
  uint32_t column = 0;  ///< 1-based byte column of its first character
  Kind kind = Kind::kOther;  ///< what it is there
  int32_t token = -1;   ///< its token in kinds(file)
};

/// The tree, its index and the open documents.
class Workspace {
 public:
  /// Makes root (a path) the working folder, then the folder the index
  /// above it was made in, if there is one. False with the reason when
  /// root cannot be entered.
  bool enter(const std::string& root, std::string* why);
  /// True when an index was found (or has been made) for the tree.
  bool has_index() const { return has_index_; }
  /// Notes that the index has been made.
  void index_made() { has_index_ = true; }
  /// Opens the index; false with the reason, the answers then coming from
  /// the files' own text alone.
  bool load_index(std::string* why);
  /// Takes up the index an update has made (opens it when none is open);
  /// false with the reason.
  bool refresh_index(std::string* why);
  /// Called with the reason when the index turns out damaged.
  std::function<void(const std::string& why)> on_damage;
  /// The tree's absolute path.
  const std::string& tree() const { return tree_; }

  /// How the client counts characters.
  PositionEncoding encoding = PositionEncoding::kUtf16;
  /// False: files not open read as empty (the fuzz target reads nothing).
  bool reads_files = true;

  /// The file a file: URI names (a path from the tree when inside it);
  /// none for another scheme.
  std::optional<std::string> file_of_uri(std::string_view uri) const;
  /// The URI of a file as places() names it.
  std::string uri_of(std::string_view file) const;

  /// Takes the client's text of an open document.
  void set_document(const std::string& file, std::string_view text);
  /// Forgets an open document: its answers come from the file again.
  void close_document(const std::string& file);
  /// True when file is open in the client.
  bool is_open(const std::string& file) const { return documents_.count(file) != 0; }
  /// The names of the open documents.
  std::vector<std::string> open_documents() const;

  /// Starts a request: each file kept is looked at again (it may have changed).
  void begin_request();
  /// The text of file as qz reads it (open: the client's); empty when it
  /// cannot be read.
  const std::string& text(const std::string& file);
  /// The kinds of file's identifiers.
  const FileKinds& kinds(const std::string& file);
  /// Line n (0-based) of file's text, without its line end; empty past the end.
  std::string_view line(const std::string& file, uint64_t n);

  /// The places of name: the index's, those in open documents taken from
  /// their text instead (without an index, those of the files read for
  /// this request too). False with the reason when the index is damaged.
  bool places(std::string_view name, std::vector<NamePlace>& out, std::string* why, bool definitions = false);
  /// The names of the index the search finds, sorted and bounded; false
  /// with the reason.
  bool names(const NameSearch& search, NameList& out, std::string* why);
  /// The names of the index that hold text after their first character,
  /// sorted, at most limit; false with the reason. The names found are kept
  /// for the next search: one for a longer text holding this one (the
  /// client asks again at each key) filters them instead of asking the index.
  bool names_holding(std::string_view text, std::size_t limit, std::vector<std::string>& out, std::string* why);

  /// The identifier at params' textDocument and position; none when there
  /// is none (a blank, a comment, a file outside any scheme we read).
  std::optional<Cursor> cursor(const JsonValue* params);
  /// The identifier at the client's (line, character) of file.
  std::optional<Cursor> cursor_at(const std::string& file, uint64_t line, uint64_t character);
  /// The file named by params' textDocument.uri; none when it is missing.
  std::optional<std::string> document_of(const JsonValue* params) const;

  /// Writes a Range of length bytes at (line, column) of file.
  void write_range(JsonWriter& w, const std::string& file, uint32_t line, uint32_t column, std::size_t length);
  /// Writes a Range from (line, column) to (end_line, end_column) of file.
  void write_span(JsonWriter& w, const std::string& file, uint32_t line, uint32_t column, uint32_t end_line,
                  uint32_t end_column);
  /// Writes a Location: the file's URI and the range.
  void write_location(JsonWriter& w, const std::string& file, uint32_t line, uint32_t column, std::size_t length);

 private:
  /// A file's text and kinds.
  struct Entry {
    std::string text;
    FileKinds kinds;
    bool classified = false;
    std::optional<FileStatus> status;  // the file's when read (a file not open)
    std::vector<uint32_t> line_starts;  // the offset of each line, made when first asked
  };
  /// The entry of file: the open document's, or one read into the cache.
  Entry& entry(const std::string& file);
  /// The URI of file, made.
  std::string uri_made(std::string_view file) const;
  /// Writes a Position of (line, column) of file.
  void write_position(JsonWriter& w, const std::string& file, uint32_t line, uint32_t column);

  std::string tree_;
  mutable std::string last_uri_file_, last_uri_;  // the last file uri_of made a URI of, and that URI
  bool has_index_ = false;
  std::unique_ptr<PlaceIndex> index_;
  std::string holding_text_;              // the text of the last names_holding; empty: none kept
  std::vector<std::string> holding_names_;  // every name of the index holding it
  std::map<std::string, Entry> documents_;
  std::map<std::string, std::unique_ptr<Entry>> cache_;  // files not open, read and kept
  std::set<std::string> asked_;  // the files asked about in this request
};

/// The identifiers' text of kinds' token t in text.
std::string_view token_text(const std::string& text, const KindToken& t);

}  // namespace qz
