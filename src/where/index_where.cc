#include "where/index_where.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

#include "base/exit.h"
#include "base/file_system.h"
#include "base/first_of_each.h"
#include "base/mapped_file.h"
#include "base/options.h"
#include "base/out_stream.h"
#include "base/parallel.h"
#include "kinds/kinds.h"
#include "kinds/kinds_files.h"
#include "kinds/site.h"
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

// The answers' sink, written from the thread that makes them: a lookup
// writes little, and a writer thread of its own would cost more than the
// writes it takes over.
class ForegroundSink final : public ByteSink {
 public:
  explicit ForegroundSink(ByteSink& inner) : inner_(inner) {}
  bool write_block(const char* buf, std::size_t n) override { return inner_.write_block(buf, n); }
  bool finish() override { return inner_.finish(); }
  std::optional<FileIdentity> identity() const override { return inner_.identity(); }
  bool broken_pipe() const override { return inner_.broken_pipe(); }

 private:
  ByteSink& inner_;
};

// One run of where_from_index: the index opened, the answers found, then
// their lines read and written, each a named step.
class IndexLookup {
 public:
  IndexLookup(const IndexRequest& request, ByteSink& err) : request_(request), err_(err) {}

  // Opens the index the request names, or the one found upward.
  bool open() {
    std::string folder = request_.folder, up;
    if (folder.empty() && !find_index_folder(kIndexFolder, &folder, &up)) {
      tell(err_, kProgram, "no index here or above (make one with qz-index), and no file to run qz over");
      return false;
    }
    std::string why;
    if (!index_.open(folder, &why, true, true)) return told(why);
    tree_ = tree_from_here(folder, index_.manifest().tree);
    std::vector<std::string> args{"qz"};
    args.insert(args.end(), index_.manifest().switches.begin(), index_.manifest().switches.end());
    read_options(args, settings_);
    // Without -x, qz-index -u finds the index upward, as qz-where does.
    update_hint_ = request_.folder.empty() ? "run 'qz-index -u'"
                                           : "run 'qz-index -x " + shown_path(request_.folder) + " -u'";
    if (!request_.at.file.empty()) read_asking_site(static_cast<Reading>(index_.manifest().reading));
    return true;
  }

  // The questions, a pattern standing for each identifier it matches.
  bool expand_patterns() {
    for (const IndexQuery& q : request_.queries) {
      if (q.type != IndexQuery::Type::kPattern) {
        queries_.push_back(q);
        continue;
      }
      std::vector<std::string> names;
      std::string why;
      if (!index_.names_matching(q.text, names, &why)) return told(why);
      for (std::string& n : names) queries_.push_back({IndexQuery::Type::kName, std::move(n), 0, q.arg});
    }
    return true;
  }

  // The answers of every question, in order.
  bool find_all() {
    std::vector<IndexPlace> places;
    std::vector<Kind> kinds;
    for (std::size_t i = 0; i < queries_.size(); ++i) {
      places.clear();
      kinds.clear();
      bool ok = queries_[i].type == IndexQuery::Type::kNumber ? locate(queries_[i], places)
                                                               : find(queries_[i], places, kinds);
      if (!ok) return false;
      keep(i, places, kinds);
      if (!places.empty()) any_ = true;
    }
    return true;
  }

  // Reads the answers' lines, each file once, the files side by side, and
  // tells of every file that changed or cannot be read; false when the
  // index cannot give the files' line starts.
  bool read_texts() {
    std::unordered_map<std::string_view, std::size_t> by_name;
    std::vector<std::pair<std::size_t, uint32_t>> which;
    answer_file_.resize(found_.size());
    for (std::size_t k = 0; k < found_.size(); ++k) {
      const Found& f = found_[k];
      auto it = by_name.find(f.file);
      if (it == by_name.end()) {
        it = by_name.emplace(f.file, files_.size()).first;
        IndexedLines fl;
        fl.path = path_in_tree(tree_, std::string(f.file));
        fl.record = &index_.file(f.pack, f.file_index);
        files_.push_back(std::move(fl));
        which.emplace_back(f.pack, f.file_index);
      }
      answer_file_[k] = it->second;
      files_[it->second].wanted.push_back(f.line);
    }
    std::vector<std::vector<uint32_t>> starts;
    std::string why;
    if (!index_.line_starts(which, starts, &why)) return told(why);
    for (std::size_t i = 0; i < files_.size(); ++i) files_[i].starts = std::move(starts[i]);
    read_indexed_lines(files_, index_.pool(files_.size(), kFilesPerReader));
    for (IndexedLines& fl : files_) {
      if (fl.state == TextState::kUnreadable) {
        tell(err_, kProgram, "cannot read the lines of " + shown_path(fl.path) + " again: their text is left empty");
        failed_ = true;
      } else if (fl.state == TextState::kChanged) {
        tell(err_, kProgram, shown_path(fl.path) +
                                 " changed since the index was made, so its lines may have moved: " + update_hint_);
      }
      for (std::string& t : fl.texts) t = listed_text(t);
    }
    return true;
  }

  // Writes the answers; returns the status.
  int write(ByteSink& out) {
    ForegroundSink foreground(out);
    OutStream answers(&foreground);
    std::string shown_name;
    for (std::size_t k = 0; k < found_.size(); ++k) {
      const Found& f = found_[k];
      const IndexedLines& fl = files_[answer_file_[k]];
      auto at = static_cast<std::size_t>(std::lower_bound(fl.wanted.begin(), fl.wanted.end(), f.line) -
                                         fl.wanted.begin());
      std::string_view text = at < fl.texts.size() ? std::string_view(fl.texts[at]) : std::string_view();
      // A plain answer is one line: its name is shown as ls -b shows it.
      shown_name = request_.form == AnswerForm::kJson ? fl.path : shown_path(fl.path);
      Answer a{f.identifier, shown_name, f.line, f.column, f.listing, text};
      if (request_.show_kind) {
        write_kind_answer(answers, a, f.kind, request_.form);
      } else {
        write_answer(answers, a, request_.form);
      }
    }
    if (!answers.finish()) {
      if (out.broken_pipe()) return kBrokenPipeStatus;
      tell(err_, kProgram, "write error on standard output");
      return 2;
    }
    // A top-level file the run could not open: the answers lack it, as a
    // run's would.
    for (const std::string& name : index_.manifest().unopened) {
      tell(err_, kProgram, "cannot read " + shown_path(path_in_tree(tree_, name)) + " (when the index was made): " +
                               update_hint_ + " once it is there");
      failed_ = true;
    }
    if (failed_) return 2;
    return any_ ? 0 : 1;
  }

 private:
  bool told(const std::string& why) {
    tell(err_, kProgram, why);
    return false;
  }

  // The line of a listing number.
  bool locate(const IndexQuery& q, std::vector<IndexPlace>& places) {
    IndexPlace p;
    std::string why;
    if (index_.locate(q.number, p, &why)) {
      places.push_back(p);
    } else if (!why.empty()) {
      return told(why);
    } else {
      tell(err_, kProgram, "no listing line " + q.arg + " (the listing has " + std::to_string(index_.line_end() - 1) +
                               " numbered lines)");
    }
    return true;
  }

  // The kinds of the file the question is asked from (--at), read as the
  // index read its files; one that cannot be read ranks nothing.
  void read_asking_site(Reading reading) {
    const AskingPlace& at = request_.at;
    std::string& text = asking_text_;
    std::string problem;
    if (!read_source_text(disk_, at.file, text, problem)) {
      std::string why = disk_.unreadable_reason(at.file);
      if (why.empty()) why = "it cannot be read as a regular file";
      tell(err_, kProgram, "--at " + shown_path(at.file) + ": " + why + "; the definitions are ranked without it");
      return;
    }
    asking_ = std::make_unique<AskingFile>(disk_, at.file);
    classify_text(text, asking_kinds_, reading);
    site_ = at.line == 0 ? AskingSite{&asking_kinds_, -1}
                         : site_at(asking_kinds_, text, at.line, at.column == 0 ? UINT32_MAX : at.column);
  }

  // Where a place of kind k stands when definitions come first.
  int order_of(const IndexPlace& p, Kind k) {
    bool here = asking_ != nullptr && asking_->is(path_in_tree(tree_, std::string(p.file)));
    Nearness n = nearness(site_, here, k, static_cast<uint32_t>(p.file_line), p.column);
    return place_order(k, n, is_header_name(p.file));
  }

  // The places of an identifier, ordered and kept by their kinds when asked.
  bool find(const IndexQuery& q, std::vector<IndexPlace>& places, std::vector<Kind>& kinds) {
    std::string why;
    // Places of kinds not kept are dropped before their files are read (an
    // unknown letter is kept, to be told as damage below).
    std::function<bool(char)> kept;
    if (request_.kinds.filter) {
      kept = [this](char letter) {
        Kind k = Kind::kOther;
        return !kind_of_letter(letter, k) || request_.kinds.keep[static_cast<std::size_t>(k)];
      };
    }
    if (!index_.find(q.text, places, &why, definitions_only(false), kept, definitions_only(true))) return told(why);
    if (by_kind()) {
      std::string bad;
      kinds = order_by_kind(
          request_.kinds, places, !request_.every,
          [&](const IndexPlace& p) {
            Kind k = Kind::kOther;
            if (!kind_of_letter(p.kind, k) && bad.empty()) bad = shown_path(index_.pack_name(p.pack));
            return k;
          },
          [](const IndexPlace& p) { return std::pair<std::string_view, LineNumber>(p.file, p.file_line); },
          [&](const IndexPlace& p, Kind k) { return order_of(p, k); });
      if (!bad.empty()) return told("the index pack " + bad + " is damaged (a place of no known kind): make the index afresh");
    }
    if (places.empty() && !is_cross_referenced(q.text.c_str(), q.text.size(), settings_)) {
      std::string message = "'";
      message += shown_path(q.text);
      message += "' is a reserved word, recorded only with -r";
      tell(err_, kProgram, message);
    }
    return true;
  }

  // Keeps the answers of question i: each file line once, at its first
  // place, unless every one is asked for.
  void keep(std::size_t i, std::vector<IndexPlace>& places, const std::vector<Kind>& kinds) {
    const IndexQuery& q = queries_[i];
    if (!request_.every && !by_kind() && q.type == IndexQuery::Type::kName) {
      keep_first_of_each(places, [](const IndexPlace& p) {
        return std::pair<std::string_view, LineNumber>(p.file, p.file_line);
      });
    }
    for (std::size_t k = 0; k < places.size(); ++k) {
      const IndexPlace& p = places[k];
      std::string_view id = q.type == IndexQuery::Type::kNumber ? std::string_view() : std::string_view(q.text);
      std::string_view kind = k < kinds.size() ? kind_info(kinds[k]).name : std::string_view("-");
      found_.push_back({i, id, p.pack, p.file_index, p.file, p.file_line, p.column, p.listing, kind});
    }
  }

  // True when every kind kept defines or declares: the definitions tables
  // hold every place that can be answered. With defined, when every kind
  // kept defines (not declares): only the packs that define the name hold one.
  bool definitions_only(bool defined) const {
    if (!request_.kinds.filter) return false;
    for (std::size_t k = 0; k < kKindCount; ++k) {
      Kind kind = static_cast<Kind>(k);
      if (request_.kinds.keep[k] && !is_definition(kind) && (defined || !is_declaration(kind))) return false;
    }
    return true;
  }

  bool by_kind() const { return request_.kinds.filter || request_.kinds.definitions_first || request_.show_kind; }

  const IndexRequest& request_;
  ByteSink& err_;
  IndexReader index_;
  std::string tree_;         // the indexed tree from here
  std::string update_hint_;  // how to bring the index up to date
  Settings settings_;        // the switches the index was made with
  std::vector<IndexQuery> queries_;
  std::vector<Found> found_;
  std::vector<IndexedLines> files_;
  std::vector<std::size_t> answer_file_;  // each answer's entry in files_
  RealFileSystem disk_;                    // the asking file is read through it
  std::unique_ptr<AskingFile> asking_;     // which places are in the asking file (--at); none without
  std::string asking_text_;                // that file's text
  FileKinds asking_kinds_;                 // and its kinds
  AskingSite site_;                        // the place asked from in it
  bool any_ = false;
  bool failed_ = false;
};

}  // namespace

std::string read_asking_place(const std::string& value, AskingPlace& place) {
  place = AskingPlace();
  std::string rest = value;
  uint32_t numbers[2] = {0, 0};
  int found = 0;
  // Up to two ":DIGITS" at the end are the line and the column.
  for (; found < 2; ++found) {
    std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon + 1 == rest.size() || rest.size() - colon > 10) break;
    std::string_view digits = std::string_view(rest).substr(colon + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) break;
    numbers[found] = static_cast<uint32_t>(std::stoul(std::string(digits)));
    rest.resize(colon);
  }
  if (rest.empty()) return "empty file name in --at";
  place.file = rest;
  place.line = found == 2 ? numbers[1] : numbers[0];
  place.column = found == 2 ? numbers[0] : 0;
  return "";
}

AskingFile::AskingFile(FileSystem& fs, const std::string& name)
    : fs_(fs), normal_(std::filesystem::path(name).lexically_normal().string()), identity_(fs.identity(name)) {}

bool AskingFile::is(const std::string& name) {
  auto [it, added] = seen_.try_emplace(name, false);
  if (added) {
    it->second = std::filesystem::path(name).lexically_normal().string() == normal_ ||
                 same_regular_file(fs_.identity(name), identity_);
  }
  return it->second;
}

int where_from_index(const IndexRequest& request, ByteSink& out, ByteSink& err) {
  IndexLookup lookup(request, err);
  if (!lookup.open() || !lookup.expand_patterns() || !lookup.find_all() || !lookup.read_texts()) return 2;
  return lookup.write(out);
}

}  // namespace qz
