#include "where/index_where.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "base/exit.h"
#include "base/file_system.h"
#include "base/first_of_each.h"
#include "base/mapped_file.h"
#include "base/options.h"
#include "base/out_stream.h"
#include "base/parallel.h"
#include "kinds/kinds.h"
#include "scan/reserved.h"
#include "index/index_build.h"
#include "index/index_lookup.h"
#include "index/index_query.h"
#include "companion/tool_io.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-where";

// One answer before its text is known.
struct Found {
  std::size_t query;
  std::string_view identifier;
  std::size_t pack;
  uint32_t file_index;
  std::string_view file;
  LineNumber line;
  uint32_t column;
  LineNumber listing;
  std::string_view kind;  // its kind's name for -K ("-" for a listing number)
};

}  // namespace

int where_from_index(const IndexRequest& request, ByteSink& out, ByteSink& err) {
  std::string folder = request.folder, up;
  if (folder.empty() && !find_index_folder(kIndexFolder, &folder, &up)) {
    tell(err, kProgram, "no index here or above (make one with qz-index), and no file to run qz over");
    return 2;
  }
  IndexReader index;
  std::string why;
  if (!index.open(folder, &why)) {
    tell(err, kProgram, why);
    return 2;
  }
  up = tree_from_here(folder, index.manifest().tree);
  Settings settings;
  {
    std::vector<std::string> args{"qz"};
    args.insert(args.end(), index.manifest().switches.begin(), index.manifest().switches.end());
    read_options(args, settings);
  }

  // The questions, a pattern standing for each identifier it matches.
  std::vector<IndexQuery> queries;
  for (const IndexQuery& q : request.queries) {
    if (q.type != IndexQuery::Type::kPattern) {
      queries.push_back(q);
      continue;
    }
    std::vector<std::string> names;
    if (!index.names_matching(q.text, names, &why)) {
      tell(err, kProgram, why);
      return 2;
    }
    for (std::string& n : names) queries.push_back({IndexQuery::Type::kName, std::move(n), 0, q.arg});
  }

  std::vector<Found> found;
  std::vector<IndexPlace> places;
  bool any = false;
  const bool by_kind = request.kinds.filter || request.kinds.definitions_first || request.show_kind;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const IndexQuery& q = queries[i];
    places.clear();
    std::vector<Kind> kinds;
    if (q.type == IndexQuery::Type::kNumber) {
      IndexPlace p;
      if (index.locate(q.number, p, &why)) {
        places.push_back(p);
      } else if (!why.empty()) {
        tell(err, kProgram, why);
        return 2;
      } else {
        tell(err, kProgram, "no listing line " + q.arg + " (the listing has " +
                                std::to_string(index.line_end() - 1) + " numbered lines)");
      }
    } else {
      if (!index.find(q.text, places, &why)) {
        tell(err, kProgram, why);
        return 2;
      }
      if (by_kind) {
        std::string bad;
        kinds = order_by_kind(
            request.kinds, places, !request.every,
            [&](const IndexPlace& p) {
              Kind k = Kind::kOther;
              if (!kind_of_letter(p.kind, k) && bad.empty()) bad = shown_path(index.pack_name(p.pack));
              return k;
            },
            [](const IndexPlace& p) { return std::pair<std::string_view, LineNumber>(p.file, p.file_line); });
        if (!bad.empty()) {
          tell(err, kProgram, "the index pack " + bad + " is damaged (a place of no known kind): make the index afresh");
          return 2;
        }
      }
      if (places.empty() && !is_cross_referenced(q.text.c_str(), q.text.size(), settings)) {
        tell(err, kProgram, "'" + shown_path(q.text) + "' is a reserved word, recorded only with -r");
      }
    }
    // Each file line once, at its first place, unless every one is asked for.
    if (!request.every && !by_kind && q.type == IndexQuery::Type::kName) {
      keep_first_of_each(places, [](const IndexPlace& p) {
        return std::pair<std::string_view, LineNumber>(p.file, p.file_line);
      });
    }
    for (std::size_t k = 0; k < places.size(); ++k) {
      const IndexPlace& p = places[k];
      std::string_view id = q.type == IndexQuery::Type::kNumber ? std::string_view() : std::string_view(queries[i].text);
      std::string_view kind = k < kinds.size() ? kind_info(kinds[k]).name : std::string_view("-");
      found.push_back({i, id, p.pack, p.file_index, p.file, p.file_line, p.column, p.listing, kind});
    }
    if (!places.empty()) any = true;
  }

  // The lines' texts, each file read once, the files side by side.
  std::vector<IndexedLines> files;
  std::unordered_map<std::string_view, std::size_t> by_name;
  std::vector<std::size_t> answer_file(found.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    const Found& f = found[k];
    auto it = by_name.find(f.file);
    if (it == by_name.end()) {
      it = by_name.emplace(f.file, files.size()).first;
      IndexedLines fl;
      fl.path = path_in_tree(up, std::string(f.file));
      fl.record = &index.file(f.pack, f.file_index);
      files.push_back(std::move(fl));
    }
    answer_file[k] = it->second;
    files[it->second].wanted.push_back(f.line);
  }
  read_indexed_lines(files);

  bool failed = false;
  // Without -x, qz-index -u finds the index upward, as qz-where does.
  std::string update_hint =
      request.folder.empty() ? "run 'qz-index -u'" : "run 'qz-index -x " + shown_path(request.folder) + " -u'";
  for (IndexedLines& fl : files) {
    if (fl.state == TextState::kUnreadable) {
      tell(err, kProgram, "cannot read the lines of " + shown_path(fl.path) + " again: their text is left empty");
      failed = true;
    } else if (fl.state == TextState::kChanged) {
      tell(err, kProgram, shown_path(fl.path) + " changed since the index was made, so its lines may have moved: " +
                              update_hint);
    }
    for (std::string& t : fl.texts) t = listed_text(t);
  }
  OutStream answers(&out);
  std::string shown_name;
  for (std::size_t k = 0; k < found.size(); ++k) {
    const Found& f = found[k];
    const IndexedLines& fl = files[answer_file[k]];
    auto at = std::lower_bound(fl.wanted.begin(), fl.wanted.end(), f.line) - fl.wanted.begin();
    std::string_view text;
    if (static_cast<std::size_t>(at) < fl.texts.size()) text = fl.texts[static_cast<std::size_t>(at)];
    // A plain answer is one line: its name is shown as ls -b shows it.
    shown_name = request.form == AnswerForm::kJson ? fl.path : shown_path(fl.path);
    Answer a{f.identifier, shown_name, f.line, f.column, f.listing, text};
    if (request.show_kind) {
      write_kind_answer(answers, a, f.kind, request.form);
    } else {
      write_answer(answers, a, request.form);
    }
  }
  if (!answers.finish()) {
    if (out.broken_pipe()) return kBrokenPipeStatus;
    tell(err, kProgram, "write error on standard output");
    return 2;
  }
  // A top-level file the run could not open: the answers lack it, as a
  // run's would.
  for (const std::string& name : index.manifest().unopened) {
    tell(err, kProgram, "cannot read " + shown_path(path_in_tree(up, name)) + " (when the index was made): " +
                            update_hint + " once it is there");
    failed = true;
  }
  if (failed) return 2;
  return any ? 0 : 1;
}

}  // namespace qz
