/*
 * Looks a name up in the index, turns each hit into a place with its served file name, role and
 * line text, and writes the result as JSON. find_entry makes the places, orders them, then has
 * add_texts fill in the texts. The places hold views only; the file names and texts they show live
 * in entry.strings, which must be kept with them.
 */
#include "serve/index_entry.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "companion/answers.h"
#include "kinds/kinds.h"
#include "serve/sources.h"
#include "serve/url_path.h"

namespace qz {

namespace {

// Gives each place of a served file its line's text, each file read once.
void add_texts(const IndexView& view, FoundEntry& entry) {
  // The keys and pointers refer into entry.places, which must not grow or be reordered while this
  // map is in use.
  std::map<std::string_view, std::vector<EntryPlace*>> by_file;
  for (EntryPlace& p : entry.places) by_file[p.file].push_back(&p);
  std::string text;
  for (auto& [file, of_file] : by_file) {
    if (read_served(view, file, text) != SourceRead::kRead) continue;
    std::vector<LineNumber> wanted;
    for (EntryPlace* p : of_file) wanted.push_back(p->line);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<std::string_view> lines = lines_of_text(text, wanted);
    // One slot for each wanted line; a slot that lines does not reach stays an empty view.
    std::vector<std::string_view> shown(wanted.size());
    // The text is copied into entry.strings because the next file read reuses the buffer. A deque
    // leaves its elements where they are when it grows at the end; a vector would move short
    // strings and leave the earlier views dangling.
    for (std::size_t i = 0; i < lines.size(); ++i) shown[i] = entry.strings.emplace_back(listed_text(lines[i]));
    for (EntryPlace* p : of_file) {
      auto at = std::lower_bound(wanted.begin(), wanted.end(), p->line) - wanted.begin();
      p->text = shown[static_cast<std::size_t>(at)];
      p->where = 1;
    }
  }
}

// Walks the places once for one role, so the array keeps their order and is [] when none has that
// role. The leading comma means another member must already stand before it in the object.
void append_places_json(std::string& out, std::string_view key, const FoundEntry& e, PlaceRole role) {
  out.append(",\"").append(key).append("\":[");
  bool first = true;
  for (const EntryPlace& p : e.places) {
    if (p.role != role) continue;
    out.append(first ? "{\"file\":\"" : ",{\"file\":\"");
    first = false;
    append_json_string(out, p.file);
    out.append("\",\"line\":" + std::to_string(p.line) + ",\"column\":" + std::to_string(p.column) + ",\"kind\":\"");
    Kind k = Kind::kOther;
    kind_of_letter(p.kind, k);
    out.append(kind_info(k).name);
    out.append("\",\"text\":\"");
    append_json_string(out, p.text);
    out.append("\"}");
  }
  out.push_back(']');
}

}  // namespace

// Expects a fresh entry: places are appended to what is there, and truncated is set but not
// cleared.
bool find_entry(const IndexView& view, std::string_view name, FoundEntry& entry, std::string* why) {
  entry.name = std::string(name);
  std::vector<IndexPlace> found;
  if (!view.find(name, found, why)) return false;
  entry.total = found.size();
  if (found.size() > kMostPlaces) {
    found.resize(kMostPlaces);
    entry.truncated = true;
  }
  // Each file's name as served, made once.
  std::unordered_map<std::string_view, std::string_view> served;
  for (const IndexPlace& p : found) {
    // try_emplace adds an empty view for a new file only, so the places of one file share a single
    // stored name.
    auto [it, fresh] = served.try_emplace(p.file);
    if (fresh) it->second = entry.strings.emplace_back(served_name(p.file));
    EntryPlace e;
    e.file = it->second;
    e.line = p.file_line;
    e.column = p.column;
    e.kind = p.kind;
    e.role = role_of_letter(p.kind);
    entry.places.push_back(e);
  }
  // Ordering moves the places themselves, so it has to come before add_texts takes pointers to
  // them.
  order_places(entry.places);
  add_texts(view, entry);
  return true;
}

void append_entry_json(std::string& out, const FoundEntry& e) {
  out.append("{\"name\":\"");
  append_json_string(out, e.name);
  out.push_back('"');
  append_places_json(out, "definitions", e, PlaceRole::kDefinition);
  append_places_json(out, "declarations", e, PlaceRole::kDeclaration);
  append_places_json(out, "references", e, PlaceRole::kReference);
  // total counts the places before the cut, so it can exceed the three arrays taken together.
  out.append(",\"total\":" + std::to_string(e.total) + ",\"truncated\":" + (e.truncated ? "true" : "false") + "}\n");
}

}  // namespace qz
