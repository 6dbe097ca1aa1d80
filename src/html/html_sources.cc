/*
 * Reads a run's files again on the worker pool, then answers where a name is defined or declared.
 * Each job fills one file's facts, and lookups search them by line, so read_all must be finished
 * before the first lookup.
 */
#include "html/html_sources.h"

#include <algorithm>

#include "kinds/kinds.h"
#include "kinds/kinds_files.h"

namespace qz {

namespace {

// The definitions the front page counts: what a reader looks a file up for,
// not its parameters, locals and labels.
bool counted_definition(Kind k) {
  // The cut is by rank: a kind ranked after members is not counted.
  return is_definition(k) && definition_rank(k, false) <= definition_rank(Kind::kMember, false);
}

LineNumber count_lines(std::string_view text) {
  auto n = static_cast<LineNumber>(std::count(text.begin(), text.end(), '\n'));
  // "a\nb" and "a\nb\n" both count 2 lines, an empty text 0.
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

void read_one(FileSystem& fs, const std::string& name, SourceFacts& out) {
  std::string text, problem;
  // The facts keep their defaults, so lookups in this file find nothing.
  if (!read_source_text(fs, name, text, problem)) return;
  out.read = true;
  out.bytes = text.size();
  out.lines = count_lines(text);
  FileKinds kinds;
  classify_text(text, kinds);
  for (const KindToken& t : kinds.tokens) {
    if (counted_definition(t.kind)) ++out.definitions;
    if (!is_definition(t.kind) && !is_declaration(t.kind)) continue;
    // names.size() is where this name will start, so the entry must be made before the append
    // below.
    out.defining.push_back({t.line, t.column, static_cast<uint32_t>(out.names.size()), t.length,
                            kind_info(t.kind).letter});
    out.names.append(text, t.offset, t.length);
  }
}

}  // namespace

void RunSources::read_all(FileSystem& fs, const std::vector<std::string>& names, WorkerPool& pool) {
  files_.assign(names.size(), SourceFacts());
  // Each job touches its own file's facts only.
  pool.share_out(names.size(), [&](std::size_t f) { read_one(fs, names[f], files_[f]); });
}

const SourceFacts& RunSources::facts(uint32_t file) const { return file < files_.size() ? files_[file] : none_; }

const SourceFacts::Defining* RunSources::defining(uint32_t file, LineNumber line, std::string_view name) const {
  const SourceFacts& f = facts(file);
  // The binary search relies on the entries being in line order. Of equal names on a line the
  // first is returned.
  auto it = std::lower_bound(f.defining.begin(), f.defining.end(), line,
                             [](const SourceFacts::Defining& d, LineNumber l) { return d.line < l; });
  for (; it != f.defining.end() && it->line == line; ++it) {
    if (std::string_view(f.names.data() + it->name_at, it->length) == name) return &*it;
  }
  return nullptr;
}

}  // namespace qz
