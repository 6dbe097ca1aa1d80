#include "where/where.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/exit.h"
#include "base/first_of_each.h"
#include "base/line_number.h"
#include "base/name_match.h"
#include "base/options.h"
#include "base/out_stream.h"
#include "base/text_stream.h"
#include "run/line_map.h"
#include "run/occurrences.h"
#include "run/run.h"
#include "scan/reserved.h"
#include "scan/tokens.h"
#include "companion/answers.h"
#include "where/index_where.h"
#include "kinds/kinds_files.h"
#include "kinds/site.h"
#include "companion/args.h"
#include "companion/tool_io.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-where";

constexpr std::string_view kIntro =
    "Usage: qz-where [SWITCH]... [--] IDENTIFIER FILE...\n"
    "  or:  qz-where [SWITCH]... (-e IDENTIFIER | -n NUMBER | -g PATTERN)... [--] FILE...\n"
    "  or:  qz-where [-x FOLDER] [-a] [-c | --json] IDENTIFIER | (-e ... | -n ... | -g ...)...\n"
    "Runs qz over the FILEs, and a Names file given with -f, with the same\n"
    "switches, and prints where each IDENTIFIER stands as FILE:LINE:TEXT, in\n"
    "listing order: the file it was read from (an included file too), the\n"
    "line of its first character within that file and the line's text as the\n"
    "listing shows it. Each FILE:LINE is printed once unless -a is given.\n"
    "-n prints the file and line of a listing line NUMBER. Given no FILE nor\n"
    "-f, it answers from the index that qz-index made here or in a folder above.\n"
    "\n";

constexpr std::string_view kOutro =
    "\n"
    "Exit status: 0 when something was found, 1 when nothing was, 2 on an error\n"
    "(also when a FILE could not be read, whatever was found).\n";

// One question: an identifier or a listing number.
struct Query {
  bool is_number = false;
  bool is_pattern = false;  // name is a shell pattern
  std::string name;       // the identifier, cut as the scanner cuts it
  LineNumber number = 0;  // the listing number
  std::string arg;        // as given, for messages
};

bool read_number(const std::string& text, LineNumber& n) {
  if (text.empty() || text.size() > 18) return false;
  n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n > 0;
}

// The command line split into questions, qz's switches and the files.
struct Command {
  std::vector<Query> queries;
  std::vector<std::string> qz_args{"qz"};
  std::vector<std::string> files;  // the source files named, as given
  // A file whose name begins with '-' goes to qz as "./NAME", which qz
  // cannot take for a switch; it is opened, and shown, as given.
  std::unordered_map<std::string, std::string> given_name;
  bool all = false;
  KindChoice kinds;          // -k and -d
  bool show_kind = false;    // -K
  bool unused = false;       // --unused
  bool undefined = false;    // --undefined
  AnswerForm form = AnswerForm::kPlain;
  std::string index;         // -x: the index folder
  bool from_index = false;   // no file named: the answers come from an index
  ReadArgs read;  // the operands and qz's switches; the help or version line asked for
  Reading reading = Reading::kC;  // --reading: how the run reads comments
  bool reading_given = false;
  AskingPlace at;  // --at: where the question is asked from
};

// A question of -e, -n or -g: empty when taken, else why not.
std::string take_query(Command& cmd, char letter, const std::string& value) {
  Query q;
  q.arg = value;
  if (letter == 'n') {
    q.is_number = true;
    if (!read_number(value, q.number)) return "invalid listing line number '" + shown_path(value) + "'";
  } else {
    if (value.empty()) return letter == 'g' ? "empty pattern" : "empty identifier";
    q.name = value;
    q.is_pattern = letter == 'g';
  }
  cmd.queries.push_back(q);
  return "";
}

// The options of qz-where, each filling cmd.
CommandLine where_line(Command& cmd) {
  auto set = [](auto& field, auto value) {
    return [&field, value](const std::string&) {
      field = value;
      return std::string();
    };
  };
  auto query = [&cmd](char letter) {
    return [&cmd, letter](const std::string& value) { return take_query(cmd, letter, value); };
  };
  return {kProgram, kIntro,
          {{'e', "", true, "-e IDENTIFIER", "look up IDENTIFIER (may be given more than once)", query('e')},
           {'n', "", true, "-n NUMBER", "look up the listing line NUMBER (may be given more than once)", query('n')},
           {'g', "", true, "-g PATTERN", "look up every identifier the shell PATTERN matches, sorted", query('g')},
           {'a', "all", false, "-a, --all", "print a line for every occurrence, as the report counts them",
            set(cmd.all, true)},
           {'c', "column", false, "-c, --column", "print FILE:LINE:COLUMN:TEXT (the identifier's byte column)",
            set(cmd.form, AnswerForm::kColumn)},
           {'\0', "json", false, "    --json", "print one JSON object a line: identifier, file, line,\ncolumn, listing, (kind with -K,) text",
            set(cmd.form, AnswerForm::kJson)},
           {'x', "index", true, "-x FOLDER, --index=FOLDER", "answer from the index in FOLDER",
            [&cmd](const std::string& value) {
              cmd.index = value;
              return refuse_empty(value, "empty index folder name");
            }},
           {'K', "kind", false, "-K, --kind", "print the kind of each place: FILE:LINE:KIND:TEXT",
            set(cmd.show_kind, true)},
           {'k', "", true, "-k LETTERS", "keep only the places of those kinds (d: every definition)",
            [&cmd](const std::string& value) {
              char bad = '\0';
              if (read_kind_choice(value, cmd.kinds, bad)) return std::string();
              return "unknown kind letter '" + shown_byte(bad) + "' in -k";
            }},
           {'d', "", false, "-d", "definitions first, then declarations, then the other places",
            set(cmd.kinds.definitions_first, true)},
           {'\0', "at", true, "    --at=FILE[:LINE[:COLUMN]]",
            "with -d, rank the definitions for a reader there: the locals\nand parameters of the function holding LINE, then FILE's\nstatics, then the rest",
            [&cmd](const std::string& value) { return read_asking_place(value, cmd.at); }},
           {'\0', "unused", false, "    --unused", "print the identifiers defined in the files and used nowhere",
            set(cmd.unused, true)},
           {'\0', "undefined", false, "    --undefined", "print those used and neither defined nor declared in them",
            set(cmd.undefined, true)},
           reading_option(cmd.reading, &cmd.reading_given),
           {'\0', "", false, "-i -is -il -p -t -w -r -f", "as for qz: they decide what is listed and recorded", {}},
           {'\0', "", false, "-o -q -s", "accepted and ignored: nothing but the answers is written", {}},
           {'\0', "", false, "-l", "refused: a run without a report has no references", {}}},
          {"irtwfp", "oqs", "l", "a run without a report has no references"},
          kOutro,
          false,
          "every argument after it is an identifier or a FILE"};
}

// Fills cmd from args; returns -1 when all is well, else the exit status.
int parse_command(const std::vector<std::string>& args, Command& cmd, ByteSink& err) {
  CommandLine line = where_line(cmd);
  ReadArgs& read = cmd.read;
  if (int status = read_args(args, line, read, err); status >= 0 || !read.answer.empty()) return status;
  const std::vector<std::string>& switches = read.qz_switches;
  const std::vector<std::string>& operands = read.operands;
  std::size_t first_file = 0;
  if (cmd.queries.empty() && !cmd.unused && !cmd.undefined) {
    if (operands.empty()) return usage_failure(err, kProgram, "no identifier to look up");
    Query q;
    q.name = q.arg = operands[0];
    if (q.name.empty()) return usage_failure(err, kProgram, "empty identifier");
    cmd.queries.push_back(q);
    first_file = 1;
  }
  // Switches apply to the whole run wherever they stand, so they go first.
  cmd.qz_args.insert(cmd.qz_args.end(), switches.begin(), switches.end());
  for (std::size_t i = first_file; i < operands.size(); ++i) {
    const std::string& name = operands[i];
    cmd.files.push_back(name);
    if (!name.empty() && name[0] == '-') {
      cmd.given_name["./" + name] = name;
      cmd.qz_args.push_back("./" + name);
    } else {
      cmd.qz_args.push_back(name);
    }
  }
  Settings s;
  NullSink quiet;
  OutStream console(&quiet);
  parse_options(cmd.qz_args, s, console);  // every switch was checked above
  if (cmd.files.empty() && !s.use_names_file) {
    // Nothing to run qz over: the answers come from an index, made with
    // its own switches, which keeps each place's kind. The reports of the
    // identifiers unused or undefined need every token of the files, which
    // it does not keep.
    if (!switches.empty() || cmd.reading_given) {
      return usage_failure(err, kProgram, "qz's switches need files to run over (an index keeps its own)");
    }
    if (cmd.unused || cmd.undefined) {
      return usage_failure(err, kProgram, "--unused and --undefined need files to run over (an index keeps no report)");
    }
    cmd.from_index = true;
  } else if (!cmd.index.empty()) {
    return usage_failure(err, kProgram, "-x answers from an index: name no file");
  }
  if (cmd.show_kind && cmd.form == AnswerForm::kColumn) {
    return usage_failure(err, kProgram, "-K prints FILE:LINE:KIND:TEXT, which -c does not combine with");
  }
  for (Query& q : cmd.queries) {
    if (!q.is_number && !q.is_pattern && q.name.size() > static_cast<std::size_t>(kTokenLimit)) {
      q.name.resize(static_cast<std::size_t>(kTokenLimit));  // the scanner keeps no more
    }
  }
  return -1;
}

// The occurrences of the identifiers asked for, in listing order: the
// file line of each one's first character.
class Finder final : public OccurrenceSink {
 public:
  explicit Finder(const std::vector<Query>& queries) : found(queries.size()), queries_(queries) {
    for (std::size_t i = 0; i < queries.size(); ++i) {
      if (!queries[i].is_number && !queries[i].is_pattern) asked_[queries[i].name].push_back(i);
      if (queries[i].is_pattern) patterns_ = true;
    }
  }
  void take(const Occurrence* occurrences, std::size_t n) override {
    for (std::size_t k = 0; k < n; ++k) {
      const Occurrence& o = occurrences[k];
      SourcePlace p{o.file, o.file_line, o.column, o.listing_line};
      auto it = asked_.find(o.name);
      if (it != asked_.end()) {
        for (std::size_t q : it->second) found[q].push_back(p);
      }
      if (patterns_) match(o.name, p);
    }
  }
  // Adds p as a place of name for the queries that ask for it; true when
  // one does.
  bool add_place(const std::string& name, const SourcePlace& p) {
    bool asked = false;
    auto it = asked_.find(name);
    if (it != asked_.end()) {
      for (std::size_t q : it->second) {
        found[q].push_back(p);
        added_.insert(&found[q]);
      }
      asked = true;
    }
    for (std::size_t q = 0; q < queries_.size(); ++q) {
      if (queries_[q].is_pattern && name_matches(queries_[q].name, name)) {
        std::vector<SourcePlace>& places = matched[q][name];
        places.push_back(p);
        added_.insert(&places);
        asked = true;
      }
    }
    return asked;
  }
  // Puts the places add_place added to back in listing order.
  void sort_places() {
    for (std::vector<SourcePlace>* places : added_) {
      std::stable_sort(places->begin(), places->end(), [](const SourcePlace& a, const SourcePlace& b) {
        return std::pair(a.listing, a.column) < std::pair(b.listing, b.column);
      });
    }
    added_.clear();
  }
  std::vector<std::vector<SourcePlace>> found;  ///< the places of each query (none for a pattern)
  /// For each pattern query, the identifiers it matched, sorted, with their places.
  std::unordered_map<std::size_t, std::map<std::string, std::vector<SourcePlace>>> matched;

 private:
  // Each distinct name is matched against the patterns once.
  void match(std::string_view name, const SourcePlace& p) {
    auto it = pattern_hits_.find(name);
    if (it == pattern_hits_.end()) {
      std::vector<std::size_t> hits;
      std::string n(name);
      for (std::size_t i = 0; i < queries_.size(); ++i) {
        if (queries_[i].is_pattern && name_matches(queries_[i].name, n)) hits.push_back(i);
      }
      it = pattern_hits_.emplace(std::move(n), std::move(hits)).first;
    }
    for (std::size_t q : it->second) matched[q][it->first].push_back(p);
  }
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
  };
  const std::vector<Query>& queries_;
  bool patterns_ = false;
  std::set<std::vector<SourcePlace>*> added_;  // the lists add_place added to
  std::unordered_map<std::string_view, std::vector<std::size_t>> asked_;  // name to its queries
  std::unordered_map<std::string, std::vector<std::size_t>, Hash, std::equal_to<>> pattern_hits_;  // name to patterns
};

// Hands on what a source gives, and keeps a copy.
class KeepingSource final : public ByteSource {
 public:
  KeepingSource(std::unique_ptr<ByteSource> inner, std::string* copy) : inner_(std::move(inner)), copy_(copy) {}
  long read_block(char* buf, std::size_t n) override {
    long got = inner_->read_block(buf, n);
    if (got > 0 && copy_ != nullptr) copy_->append(buf, static_cast<std::size_t>(got));
    return got;
  }
  std::optional<FileIdentity> identity() const override { return inner_->identity(); }

 private:
  std::unique_ptr<ByteSource> inner_;
  std::string* copy_;
};

}  // namespace

void keep_first_places(std::vector<SourcePlace>& places) {
  keep_first_of_each(places, [](const SourcePlace& p) { return std::pair<uint32_t, LineNumber>(p.file, p.line); });
}

int lookup_status(bool found, bool error) { return error ? 2 : found ? 0 : 1; }

std::unique_ptr<ByteSource> KeepingFileSystem::open_read(const std::string& name) {
  std::unique_ptr<ByteSource> source = inner_.open_read(real(name));
  if (source == nullptr) {
    std::string why = inner_.unreadable_reason(real(name));
    if (why.empty()) why = "cannot be opened";
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.try_emplace(name, std::move(why));
    return nullptr;
  }
  std::optional<FileIdentity> id = source->identity();
  if (id && id->regular) return source;
  std::string* copy = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = kept_.try_emplace(name);
    if (added) {
      it->second = std::make_unique<std::string>();
      copy = it->second.get();
    }
  }
  return std::make_unique<KeepingSource>(std::move(source), copy);
}

const std::string* KeepingFileSystem::kept(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = kept_.find(name);
  return it == kept_.end() ? nullptr : it->second.get();
}

std::string KeepingFileSystem::failure(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = failures_.find(name);
  return it == failures_.end() ? std::string() : it->second;
}

bool read_source_lines(FileSystem& fs, const std::string& name, const std::string* kept,
                       std::unordered_map<LineNumber, std::string>& lines) {
  std::unique_ptr<ByteSource> source =
      kept != nullptr ? std::make_unique<StringSource>(*kept) : fs.open_read(name);
  if (source == nullptr) return false;
  TextStream stream(std::move(source));
  std::string line;
  std::size_t left = lines.size();
  for (LineNumber n = 1; left > 0 && stream.read_line(line); ++n) {
    auto it = lines.find(n);
    if (it == lines.end()) continue;
    it->second = line;
    --left;
  }
  return !stream.failed() && left == 0;
}

namespace {

// The answers of a command that names no file: from the kept index.
int answer_from_index(const Command& cmd, ByteSink& out, ByteSink& err) {
  IndexRequest request;
  request.form = cmd.form;
  request.every = cmd.all;
  request.folder = cmd.index;
  request.kinds = cmd.kinds;
  request.show_kind = cmd.show_kind;
  request.at = cmd.at;
  for (const Query& q : cmd.queries) {
    IndexQuery iq;
    iq.type = q.is_number ? IndexQuery::Type::kNumber : q.is_pattern ? IndexQuery::Type::kPattern
                                                                     : IndexQuery::Type::kName;
    iq.text = q.name;
    iq.number = q.number;
    iq.arg = q.arg;
    request.queries.push_back(iq);
  }
  return where_from_index(request, out, err);
}

// One question of a run's lookup with what it found: a pattern stands for
// each identifier it matched (sorted), each with its places.
struct Asked {
  const Query* query;
  std::string identifier;  // empty for a listing number
  std::vector<SourcePlace> places;
  std::vector<Kind> kinds;
};

// A lookup by a run of qz itself: its listing and report dropped as they
// are made, no table kept, the identifiers asked for taken as the run
// finds them; then their places settled, their lines read and written.
class RunLookup {
 public:
  RunLookup(const Command& cmd, FileSystem& fs, ByteSink& err)
      : cmd_(cmd), err_(err), files_(fs, cmd.given_name), finder_(cmd.queries) {}

  // Runs qz over the files; false when the run failed.
  bool run() {
    run_ = std::make_unique<Run>(files_, err_);
    run_->settings.reading = cmd_.reading;
    run_->line_map = &map_;
    run_->output_sink = &discard_;
    run_->occurrences = &finder_;
    run_->record_table = false;
    // Status 2 is a run that ended normally without some named file: what
    // it did read is still looked up, and the status stays 2.
    int qz_status = run_qz(*run_, cmd_.qz_args, err_);
    if (qz_status != 0 && qz_status != 2) {
      tell(err_, kProgram, "the run of qz failed, so nothing was looked up");
      return false;
    }
    error_ = qz_status == 2;
    for (std::size_t i = 0; i < cmd_.files.size(); ++i) {
      const std::string& name = cmd_.qz_args[cmd_.qz_args.size() - cmd_.files.size() + i];
      std::string why = files_.failure(name);
      if (!why.empty()) tell(err_, kProgram, "cannot read " + shown_path(cmd_.files[i]) + ": " + why);
    }
    kinds_ = std::make_unique<RunKinds>(files_, map_.names(), run_->settings.reading);
    return true;
  }

  // The questions in order with their places: each line once unless every
  // place is asked for, ordered and kept by kind when asked.
  void settle() {
    if (cmd_.kinds.filter || cmd_.kinds.definitions_first || cmd_.show_kind) add_made_places();
    if (cmd_.kinds.definitions_first && !cmd_.at.file.empty()) find_site();
    for (std::size_t i = 0; i < cmd_.queries.size(); ++i) {
      const Query& q = cmd_.queries[i];
      if (q.is_pattern) {
        for (auto& [name, places] : finder_.matched[i]) asked_.push_back({&q, name, std::move(places), {}});
      } else {
        asked_.push_back({&q, q.is_number ? std::string() : q.name, std::move(finder_.found[i]), {}});
      }
    }
    for (Asked& a : asked_) {
      const Query& q = *a.query;
      if (q.is_number) {
        LineOrigin origin;
        if (map_.locate(q.number, origin)) a.places.push_back({origin.file, origin.file_line, 0, q.number});
      } else if (cmd_.kinds.filter || cmd_.kinds.definitions_first || cmd_.show_kind) {
        a.kinds = order_by_kind(
            cmd_.kinds, a.places, !cmd_.all, [&](const SourcePlace& p) { return kind_of(a.identifier, p); },
            [](const SourcePlace& p) { return std::pair<uint32_t, LineNumber>(p.file, p.line); },
            [&](const SourcePlace& p, Kind k) { return order_of(p, k); });
      } else if (!cmd_.all) {
        keep_first_places(a.places);
      }
      if (!a.places.empty()) {
        any_ = true;
      } else if (q.is_number) {
        tell(err_, kProgram, "no listing line " + q.arg + " (the listing has " + std::to_string(map_.end() - 1) +
                                 " numbered lines)");
      } else if (!q.is_pattern && !is_cross_referenced(q.name.c_str(), q.name.size(), run_->settings)) {
        tell(err_, kProgram, "'" + shown_path(q.name) + "' is a reserved word, recorded only with -r");
      }
    }
  }

  // The site asked from (--at), among the run's files.
  void find_site() {
    AskingFile asking(files_, cmd_.at.file);
    const std::vector<std::string>& names = map_.names();
    for (uint32_t f = 0; f < names.size(); ++f) {
      if (!asking.is(names[f])) continue;
      const FileKinds& k = kinds_->of(f);
      site_ = cmd_.at.line == 0 ? AskingSite{&k, -1}
                                : site_at(k, kinds_->text(f), cmd_.at.line,
                                          cmd_.at.column == 0 ? UINT32_MAX : cmd_.at.column);
      asking_file_ = f;
      return;
    }
    tell(err_, kProgram, "--at " + shown_path(cmd_.at.file) +
                             ": not among the files read; the definitions are ranked without it");
  }

  // Where a place of kind k stands when definitions come first.
  int order_of(const SourcePlace& p, Kind k) {
    Nearness n = nearness(site_, p.file == asking_file_, k, static_cast<uint32_t>(p.line), p.column);
    return place_order(k, n, is_header_name(map_.names()[p.file]));
  }

  // The kind of the place p of identifier: the kind its macro call gives
  // a made name, else the kind of the token there.
  Kind kind_of(const std::string& identifier, const SourcePlace& p) {
    auto it = made_kinds_.find(MadeKey{identifier, p.file, p.line, p.column});
    if (it != made_kinds_.end()) return it->second;
    return kinds_->kind_at(p.file, static_cast<uint32_t>(p.line), p.column);
  }

  // The places of the names asked for that the run's macro calls paste
  // together (no token spells them, so the run found none): the place of
  // the argument they are made from, with the kind the macro's body gives
  // them, among the others in listing order. A file whose lines are not
  // listed gives none, as it gives no token's place.
  void add_made_places() {
    kinds_->classify_all(map_.names().size(), run_->pool);
    for (uint32_t f = 0; f < map_.names().size(); ++f) {
      const FileKinds& fk = kinds_->of(f);
      for (const MadeName& m : fk.made) {
        const KindToken& t = fk.tokens[m.token];
        LineNumber listing = listing_of(f, t.line);
        if (listing == 0) continue;
        std::string name = m.name.substr(0, static_cast<std::size_t>(kTokenLimit));
        SourcePlace p{f, t.line, t.column, listing};
        if (finder_.add_place(name, p)) made_kinds_.emplace(MadeKey{name, f, t.line, t.column}, m.kind);
      }
    }
    finder_.sort_places();
  }

  // The listing number of line of file; 0 when the listing shows it nowhere.
  LineNumber listing_of(uint32_t file, LineNumber line) {
    const std::vector<LineSegment>& segs = map_.segments();
    if (segments_of_.empty()) {
      segments_of_.resize(map_.names().size());
      for (std::size_t i = 0; i < segs.size(); ++i) segments_of_[segs[i].file].push_back(i);
    }
    for (std::size_t i : segments_of_[file]) {
      LineNumber next = i + 1 < segs.size() ? segs[i + 1].listing_line : map_.end();
      if (line >= segs[i].file_line && line - segs[i].file_line < next - segs[i].listing_line) {
        return segs[i].listing_line + (line - segs[i].file_line);
      }
    }
    return 0;
  }

  // Reads the lines of the places, each file once; a source that is not a
  // regular file from what the run kept of it.
  void read_texts() {
    texts_.resize(map_.names().size());
    for (const Asked& a : asked_) {
      for (const SourcePlace& p : a.places) texts_[p.file].emplace(p.line, std::string());
    }
    shown_names_.resize(map_.names().size());
    for (std::size_t f = 0; f < texts_.size(); ++f) {
      const std::string& name = map_.names()[f];
      auto given = cmd_.given_name.find(name);
      shown_names_[f] = host_path(given != cmd_.given_name.end() ? given->second : name);
      if (texts_[f].empty()) continue;
      if (!read_source_lines(files_, name, files_.kept(name), texts_[f])) {
        tell(err_, kProgram, "cannot read the lines of " + shown_path(shown_names_[f]) +
                                 " again: their text is left empty");
        error_ = true;
      }
    }
  }

  // Writes the answers, then the usage lists when asked; returns the status.
  int write(ByteSink& out) {
    OutStream answers(&out);
    for (const Asked& a : asked_) {
      for (std::size_t k = 0; k < a.places.size(); ++k) {
        const SourcePlace& p = a.places[k];
        std::string text = listed_text(texts_[p.file][p.line]);
        // A plain answer is one line: its name is shown as ls -b shows it;
        // JSON escapes it itself.
        std::string file = cmd_.form == AnswerForm::kJson ? shown_names_[p.file] : shown_path(shown_names_[p.file]);
        Answer answer{a.identifier, file, p.line, p.column, p.listing, text};
        if (cmd_.show_kind) {
          write_kind_answer(answers, answer, k < a.kinds.size() ? kind_info(a.kinds[k]).name : std::string_view("-"),
                            cmd_.form);
        } else {
          write_answer(answers, answer, cmd_.form);
        }
      }
    }
    if (cmd_.unused || cmd_.undefined) write_usage(answers);
    if (!answers.finish()) {
      if (out.broken_pipe()) return kBrokenPipeStatus;
      tell(err_, kProgram, "write error on standard output");
      return 2;
    }
    return lookup_status(any_, error_);
  }

 private:
  // The names defined and unused, used and undefined, as asked.
  void write_usage(OutStream& answers) {
    UsageReport report = usage_report(*kinds_, map_.names().size(), run_->settings.xref_reserved, run_->pool);
    bool both = cmd_.unused && cmd_.undefined;
    for (int list = 0; list < 2; ++list) {
      if (!(list == 0 ? cmd_.unused : cmd_.undefined)) continue;
      for (const std::string& name : list == 0 ? report.defined_unused : report.used_undefined) {
        if (both) answers.write(list == 0 ? "unused " : "undefined ");
        answers.write(name);
        answers.put('\n');
        any_ = true;
      }
    }
  }

  const Command& cmd_;
  ByteSink& err_;
  KeepingFileSystem files_;
  Finder finder_;
  LineMap map_;
  NullSink discard_;
  std::unique_ptr<Run> run_;
  std::unique_ptr<RunKinds> kinds_;
  std::vector<Asked> asked_;
  AskingSite site_;                     // the place asked from (--at); none without
  uint32_t asking_file_ = UINT32_MAX;   // its file's index among the run's
  // A made name's place: the name, the file, the line and column of its argument.
  using MadeKey = std::tuple<std::string, uint32_t, LineNumber, uint32_t>;
  std::map<MadeKey, Kind> made_kinds_;  // the kind of each made name's place
  std::vector<std::vector<std::size_t>> segments_of_;  // by file: its segments' indices, in listing order
  std::vector<std::unordered_map<LineNumber, std::string>> texts_;  // by file: line to text
  std::vector<std::string> shown_names_;  // by file: its name as shown
  bool any_ = false;
  bool error_ = false;
};

}  // namespace

int qz_where(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err) {
  Command cmd;
  int status = parse_command(args, cmd, err);
  if (status >= 0) return status;
  if (!cmd.read.answer.empty()) return write_whole(out, cmd.read.answer, ClosedPipe::kEndQuietly);
  if (cmd.from_index) return answer_from_index(cmd, out, err);
  RunLookup lookup(cmd, fs, err);
  if (!lookup.run()) return 2;
  lookup.settle();
  lookup.read_texts();
  return lookup.write(out);
}

}  // namespace qz
