/*
 * Sorts the places the index lists for a name into definitions, declarations and references, and
 * gives each its line's text. make_entry fills the three lists, ranks the definitions with
 * definition_rank, and last hands pointers into the lists to add_texts. The lists must not grow or
 * be reordered once those pointers are taken.
 */
#include "serve/entry.h"

#include <algorithm>
#include <map>

#include "companion/answers.h"
#include "serve/sources.h"
#include "serve/url_path.h"

namespace qz {

// The rank is the kind's position in kOrder: kFunction gives 0, kLocal 12, and a kind not listed
// gives 13, so it sorts after the listed ones.
int definition_rank(Kind k) {
  static constexpr Kind kOrder[] = {Kind::kFunction, Kind::kMacro,      Kind::kStruct,   Kind::kUnion,
                                    Kind::kEnum,     Kind::kTypedef,    Kind::kVariable, Kind::kEnumerator,
                                    Kind::kMember,   Kind::kMacroParam, Kind::kLabel,    Kind::kParameter,
                                    Kind::kLocal};
  for (std::size_t i = 0; i < std::size(kOrder); ++i) {
    if (kOrder[i] == k) return static_cast<int>(i);
  }
  return static_cast<int>(std::size(kOrder));
}

namespace {

// Fills in each place's text, each file read once.
void add_texts(const IndexView& view, std::vector<EntryPlace*>& places) {
  std::map<std::string_view, std::vector<EntryPlace*>> by_file;
  for (EntryPlace* p : places) by_file[p->file].push_back(p);
  std::string text;
  for (auto& [file, of_file] : by_file) {
    if (read_served(view, file, text) != SourceRead::kRead) continue;
    std::vector<LineNumber> wanted;
    for (EntryPlace* p : of_file) wanted.push_back(p->line);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<std::string_view> lines = lines_of_text(text, wanted);
    for (EntryPlace* p : of_file) {
      auto at = static_cast<std::size_t>(std::lower_bound(wanted.begin(), wanted.end(), p->line) - wanted.begin());
      p->text = listed_text(lines[at]);
      p->served = true;
    }
  }
}

}  // namespace

bool make_entry(const IndexView& view, std::string_view name, Entry& entry, std::string* why) {
  entry = Entry();
  entry.name = std::string(name);
  std::vector<IndexPlace> places;
  if (!view.find(name, places, why)) return false;
  // Taken before the cut: 25000 places give a total of 25000 with 20000 kept.
  entry.total = places.size();
  if (places.size() > kMostPlaces) {
    places.resize(kMostPlaces);
    entry.truncated = true;
  }
  for (const IndexPlace& p : places) {
    Kind k = Kind::kOther;
    // k is set again on failure, so the result does not depend on what the failed call left in it.
    if (!kind_of_letter(p.kind, k)) k = Kind::kOther;
    EntryPlace e{served_name(p.file), p.file_line, p.column, k, {}, false};
    if (is_definition(k)) {
      entry.definitions.push_back(std::move(e));
    } else if (is_declaration(k)) {
      entry.declarations.push_back(std::move(e));
    } else {
      entry.references.push_back(std::move(e));
    }
  }
  // Stable, so definitions of equal rank keep the order the index gave them.
  std::stable_sort(entry.definitions.begin(), entry.definitions.end(), [](const EntryPlace& a, const EntryPlace& b) {
    return definition_rank(a.kind) < definition_rank(b.kind);
  });
  std::vector<EntryPlace*> all;
  for (auto* list : {&entry.definitions, &entry.declarations, &entry.references}) {
    for (EntryPlace& p : *list) all.push_back(&p);
  }
  add_texts(view, all);
  return true;
}

}  // namespace qz
