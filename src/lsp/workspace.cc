/*
 * Answers questions about files and names from three sources: the texts the client has open, a
 * small cache of files read from disk, and the index. Per-file questions go through entry, which
 * prefers an open document to the cache; token kinds and line starts are derived from its text on
 * first use. enter comes before load_index because it sets the working folder, and begin_request
 * comes before a request's lookups so that cached files are checked anew. Client positions count
 * from 0, while tokens use lines and byte columns from 1, so they are converted on the way in and
 * out.
 */
#include "lsp/workspace.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/file_system.h"
#include "base/mapped_file.h"
#include "base/standard_input.h"
#include "base/text_mode.h"
#include "index/index_format.h"
#include "index/index_lookup.h"
#include "kinds/kinds_files.h"

namespace qz {

namespace {

// Files not open whose text is kept at once, at most.
// (a few large files' text and kinds are some megabytes).
constexpr std::size_t kCachedFiles = 16;
// Files longer than this are read as empty.
constexpr uint64_t kLargestFile = uint64_t{64} << 20;

}  // namespace

// The result is a view into text, so it lasts no longer than that string does, and t must come
// from classifying this same text for its offset to fit.
std::string_view token_text(const std::string& text, const KindToken& t) {
  return std::string_view(text).substr(t.offset, t.length);
}

bool Workspace::enter(const std::string& root, std::string* why) {
  if (!change_folder(root, why)) {
    *why = "cannot enter the workspace " + root + ": " + *why;
    return false;
  }
  std::string found, up;
  has_index_ = find_index_folder(kIndexFolder, &found, &up);
  if (has_index_ && !up.empty() && !change_folder(up, why)) {
    *why = "cannot enter " + up + " from " + root + ": " + *why;
    return false;
  }
  // Taken after the second move, so that tree_ is the folder holding the index and not the
  // subfolder the client may have named.
  tree_ = working_folder();
  return true;
}

bool Workspace::load_index(std::string* why) {
  // The kept names came from the index as it was; clearing the text makes the next names_holding
  // ask the index again.
  holding_text_.clear();
  index_ = open_kept_index(kIndexFolder, why);
  return index_ != nullptr;
}

bool Workspace::refresh_index(std::string* why) {
  holding_text_.clear();
  if (!index_) return load_index(why);
  return index_->refresh(why);
}

bool Workspace::names_holding(std::string_view text, std::size_t limit, std::vector<std::string>& out,
                              std::string* why) {
  if (!index_ || text.empty()) return true;
  // The kept list can be narrowed only if the new text contains the old one. After "ab", a search
  // for "abc" or "cab" filters the list, since a name holding either also holds "ab"; a search for
  // "b" must go back to the index.
  if (holding_text_.empty() || text.find(holding_text_) == std::string_view::npos) {
    std::vector<std::string> found;
    if (!index_->names_holding(text, found, why)) {
      if (on_damage) on_damage(*why);
      return false;
    }
    holding_names_ = std::move(found);
  } else {
    // The search starts at 1 so that a match at the first character alone does not count: for
    // "abc", the name "xabc" stays and "abcd" goes.
    std::erase_if(holding_names_, [&](const std::string& n) { return n.find(text, 1) == std::string::npos; });
  }
  holding_text_ = std::string(text);
  // The limit applies only to what is copied out. holding_names_ stays whole, as a later, longer
  // text may match names beyond the limit. Names already in out count towards it.
  for (std::size_t i = 0; i < holding_names_.size() && out.size() < limit; ++i) out.push_back(holding_names_[i]);
  return true;
}

std::optional<std::string> Workspace::file_of_uri(std::string_view uri) const {
  if (!uri.starts_with("file://")) return std::nullopt;
  uri.remove_prefix(7);
  // Removes the nine letters of the host but leaves the slash, which begins the absolute path.
  if (uri.starts_with("localhost/")) uri.remove_prefix(9);
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a space. A percent sign without two hex digits after it is
    // kept as an ordinary character.
    if (uri[i] == '%' && i + 2 < uri.size() && ascii_hex_value(uri[i + 1]) >= 0 && ascii_hex_value(uri[i + 2]) >= 0) {
      path.push_back(static_cast<char>(ascii_hex_value(uri[i + 1]) * 16 + ascii_hex_value(uri[i + 2])));
      i += 2;
    } else {
      path.push_back(uri[i]);
    }
  }
  path = plain_name(path);
  // The slash test keeps a sibling folder out: with the tree "/a/b", "/a/b/c.c" becomes "c.c", but
  // "/a/bc/d.c" stays absolute.
  if (!tree_.empty() && path.size() > tree_.size() && path.starts_with(tree_) && path[tree_.size()] == '/') {
    return path.substr(tree_.size() + 1);
  }
  return path;
}

std::string Workspace::uri_of(std::string_view file) const {
  // A long answer names the same file many times running.
  if (file == last_uri_file_) return last_uri_;
  last_uri_file_ = file;
  last_uri_ = uri_made(file);
  return last_uri_;
}

std::string Workspace::uri_made(std::string_view file) const {
  std::string path = file.starts_with('/') ? std::string(file) : tree_ + "/" + std::string(file);
  std::string uri = "file://";
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : path) {
    // The unsigned copy matters for bytes above 127: as a negative char, the shift below would
    // give a negative index into kHex. Byte 0xC3 is written "%C3".
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~/").find(ch) != std::string_view::npos) {
      uri.push_back(ch);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

void Workspace::set_document(const std::string& file, std::string_view text) {
  Entry& e = documents_[file];
  e.text = text_as_read(text);
  e.kinds.tokens.clear();
  // Kinds and line starts describe the old text, so both are reset here; kinds and line make them
  // again when next asked.
  e.classified = false;
  e.line_starts.clear();
}

void Workspace::close_document(const std::string& file) { documents_.erase(file); }

std::vector<std::string> Workspace::open_documents() const {
  std::vector<std::string> out;
  for (const auto& [name, e] : documents_) out.push_back(name);
  return out;
}

void Workspace::begin_request() { asked_.clear(); }

// An open document is returned without touching the disk or asked_. For other files the reference
// lives in the cache, and a later call for a different file may destroy it.
Workspace::Entry& Workspace::entry(const std::string& file) {
  auto doc = documents_.find(file);
  if (doc != documents_.end()) return doc->second;
  // A file kept from an earlier request serves while its status is the
  // same; it is looked at once a request.
  bool first_ask = asked_.insert(file).second;
  auto it = cache_.find(file);
  std::optional<FileStatus> now;
  if (first_ask && reads_files) now = file_status(file);
  // A file no message could carry is no source to read whole (a log, an image).
  if (now && now->size > kLargestFile) now.reset();
  // Two missing statuses compare equal, so an entry for an unreadable file is reused too, until
  // the file gains a status.
  if (it != cache_.end() && (!first_ask || now == it->second->status)) return *it->second;
  if (it != cache_.end()) cache_.erase(it);
  // A full cache is emptied whole, not by one entry, so every reference to a cached entry ends
  // here.
  if (cache_.size() >= kCachedFiles) cache_.clear();
  auto e = std::make_unique<Entry>();
  e->status = now;
  RealFileSystem fs;
  std::string problem;
  // A failed read may have left something in the text, so it is cleared and the file counts as
  // empty.
  if (!reads_files || !now || !read_source_text(fs, file, e->text, problem)) e->text.clear();
  return *cache_.emplace(file, std::move(e)).first->second;
}

const std::string& Workspace::text(const std::string& file) { return entry(file).text; }

const FileKinds& Workspace::kinds(const std::string& file) {
  Entry& e = entry(file);
  if (!e.classified) {
    classify_text(e.text, e.kinds, Reading::kC);
    e.classified = true;
  }
  return e.kinds;
}

std::string_view Workspace::line(const std::string& file, uint64_t n) {
  Entry& e = entry(file);
  if (e.line_starts.empty()) {
    // The leading 0 gives even an empty text one line, and lets an empty vector mean "not made
    // yet". For "a\nb" the starts are 0 and 2.
    e.line_starts.push_back(0);
    for (std::size_t i = 0; i < e.text.size(); ++i) {
      if (e.text[i] == '\n') e.line_starts.push_back(static_cast<uint32_t>(i + 1));
    }
  }
  if (n >= e.line_starts.size()) return {};
  std::string_view rest = std::string_view(e.text).substr(e.line_starts[n]);
  rest = rest.substr(0, rest.find('\n'));
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return rest;
}

bool Workspace::places(std::string_view name, std::vector<NamePlace>& out, std::string* why, bool definitions) {
  // Entries the caller already had in out lie before first and are left out of the filtering
  // below.
  std::size_t first = out.size();
  if (index_ && !index_->find(name, definitions, out, why)) {
    if (on_damage) on_damage(*why);
    return false;
  }
  // An open document answers from its own text, whatever the index read.
  out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                           [&](const NamePlace& p) { return documents_.count(p.file) != 0; }),
            out.end());
  std::vector<std::string> own(open_documents());
  // Without an index the files read for this request (the asking one) answer too.
  if (!index_) {
    for (const std::string& file : asked_) {
      if (!documents_.count(file)) own.push_back(file);
    }
  }
  for (const std::string& file : own) {
    const FileKinds& k = kinds(file);
    // kinds has just looked up the same file, so this call finds that entry in place and k stays
    // valid.
    const std::string& text = entry(file).text;
    for (const KindToken& t : k.tokens) {
      if (t.reserved || token_text(text, t) != name || (definitions && !is_definition(t.kind))) continue;
      out.push_back({file, t.line, t.column, t.kind});
    }
  }
  return true;
}

// Without an index this succeeds and leaves out as it was.
bool Workspace::names(const NameSearch& search, NameList& out, std::string* why) {
  if (index_ && !index_->names(search, out, why)) {
    if (on_damage) on_damage(*why);
    return false;
  }
  return true;
}

std::optional<std::string> Workspace::document_of(const JsonValue* params) const {
  std::optional<std::string_view> uri = json_string(json_member(params, "textDocument"), "uri");
  if (!uri) return std::nullopt;
  // A missing uri and a scheme other than file: both come out as no value, so callers cannot tell
  // them apart.
  return file_of_uri(*uri);
}

std::optional<Cursor> Workspace::cursor(const JsonValue* params) {
  std::optional<std::string> file = document_of(params);
  const JsonValue* position = json_member(params, "position");
  std::optional<uint64_t> line = json_count(position, "line"), character = json_count(position, "character");
  if (!file || !line || !character) return std::nullopt;
  return cursor_at(*file, *line, *character);
}

std::optional<Cursor> Workspace::cursor_at(const std::string& file, uint64_t line, uint64_t character) {
  // Lines are stored from 1 in 32 bits, so line + 1 must fit; UINT32_MAX itself would wrap to 0.
  if (line >= UINT32_MAX) return std::nullopt;
  Entry& e = entry(file);
  std::size_t byte = byte_of_character(this->line(file, line), character, encoding);
  const FileKinds& k = kinds(file);
  auto l = static_cast<uint32_t>(line + 1);
  auto col = static_cast<uint32_t>(byte + 1);
  // The token whose characters hold the cursor, or end just before it.
  auto it = std::lower_bound(k.tokens.begin(), k.tokens.end(), std::pair(l, col), [](const KindToken& t, auto lc) {
    return t.line < lc.first || (t.line == lc.first && t.column + t.length < lc.second);
  });
  if (it == k.tokens.end() || it->line != l || it->column > col) return std::nullopt;
  // The name is copied into the cursor, so it outlasts the entry it was read from.
  Cursor c{file, std::string(token_text(e.text, *it)), it->line, it->column, it->kind,
           static_cast<int32_t>(it - k.tokens.begin())};
  return c;
}

void Workspace::write_position(JsonWriter& w, const std::string& file, uint32_t line, uint32_t column) {
  uint32_t character = column == 0 ? 0 : column - 1;
  if (encoding == PositionEncoding::kUtf16) {
    // Only UTF-16 needs the line's text; otherwise the byte offset is written as it is. In "é x"
    // the x has byte column 4, so offset 3, but UTF-16 character 2. Reading the line of a file
    // that is not open may refill the cache, so a caller must not hold another file's text or
    // kinds across the write.
    character = character_of_byte(this->line(file, line - 1), character, encoding);
  }
  w.StartObject();
  write_pair(w, "line", int64_t{line} - 1);
  write_pair(w, "character", int64_t{character});
  w.EndObject();
}

void Workspace::write_span(JsonWriter& w, const std::string& file, uint32_t line, uint32_t column,
                           uint32_t end_line, uint32_t end_column) {
  w.StartObject();
  w.Key("start");
  write_position(w, file, line, column);
  w.Key("end");
  write_position(w, file, end_line, end_column);
  w.EndObject();
}

void Workspace::write_range(JsonWriter& w, const std::string& file, uint32_t line, uint32_t column,
                            std::size_t length) {
  // The end is exclusive and on the same line: column 5 with length 3 ends at column 8.
  write_span(w, file, line, column, line, static_cast<uint32_t>(column + length));
}

void Workspace::write_location(JsonWriter& w, const std::string& file, uint32_t line, uint32_t column,
                               std::size_t length) {
  w.StartObject();
  write_pair(w, "uri", uri_of(file));
  w.Key("range");
  write_range(w, file, line, column, length);
  w.EndObject();
}

}  // namespace qz
