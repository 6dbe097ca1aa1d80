#include "tags/tags.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <memory>
#include <string_view>

#include "base/cores.h"
#include "base/exit.h"
#include "base/options.h"
#include "base/out_stream.h"
#include "base/parallel.h"
#include "base/file_replace.h"
#include "base/huge_memory.h"
#include "run/line_map.h"
#include "run/run.h"
#include "kinds/kinds.h"
#include "kinds/kinds_files.h"
#include "tags/tags_format.h"
#include "tags/tags_reads.h"
#include "tags/tags_sort.h"
#include "companion/args.h"
#include "companion/tool_io.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-tags";

// Blocks the heap hands back to the system as soon as they are freed, and
// the most a helper keeps of its buffers from file to file.
constexpr std::size_t kLargeBlock = std::size_t{8} << 20;

constexpr std::string_view kIntro =
    "Usage: qz-tags [SWITCH]... [--] FILE...\n"
    "Runs qz over the FILEs, and a Names file given with -f, with the same\n"
    "switches, and writes the definitions found in every file the run read\n"
    "(included files too) to a tags file: ./tags in the format of ctags,\n"
    "which Vim, Neovim and the ctags family read, or ./TAGS for Emacs (-e).\n"
    "The file is written under a new name and renamed over the old one.\n"
    "\n";

constexpr std::string_view kOutro =
    "\n"
    "Exit status: 0 when a definition was written, 1 when none was, 2 on an error.\n";

struct Command {
  std::vector<std::string> qz_args{"qz"};
  bool etags = false;
  KindSet kinds = default_tag_kinds();
  std::string output;  // empty: tags or TAGS
  bool force = false;  // replace a file that is not a tags file
  ReadArgs read;  // the operands and qz's switches; the help or version line asked for
  Reading reading = Reading::kC;  // --reading: how the run reads comments
};

// The options of qz-tags, each filling cmd.
CommandLine tags_line(Command& cmd) {
  return {kProgram, kIntro,
          {{'e', "", false, "-e", "write an Emacs TAGS file (etags format)",
            [&cmd](const std::string&) {
              cmd.etags = true;
              return std::string();
            }},
           {'k', "", true, "-k LETTERS",
            "the kinds to write, by their letters (d: every\ndefinition; default Mfptsugevm: what ctags writes for C,\n"
            "with prototypes); qz-tags(1) has the table",
            [&cmd](const std::string& value) {
              char bad = '\0';
              if (!value.empty() && read_kind_letters(value, cmd.kinds, bad)) return std::string();
              return "unknown kind letter '" + shown_byte(bad) + "' in -k";
            }},
           {'\0', "output", true, "    --output=FILE", "write FILE instead (- for standard output)",
            [&cmd](const std::string& value) {
              cmd.output = value;
              return refuse_empty(value, "empty file name for '--output'");
            }},
           {'\0', "force", false, "    --force", "replace FILE even when it is not a tags file",
            [&cmd](const std::string&) {
              cmd.force = true;
              return std::string();
            }},
           reading_option(cmd.reading),
           {'\0', "", false, "-i -is -il -p -t -w -r -f", "as for qz: they decide which files are read", {}},
           {'\0', "", false, "-l -o -q -s", "accepted and ignored: nothing but the tags is written", {}}},
          // -l changes only what qz writes, and nothing of it is kept.
          {"irtwfp", "oqsl", "", ""},
          kOutro};
}

// Fills cmd from args; returns -1 when all is well, else the exit status.
int parse_command(const std::vector<std::string>& args, Command& cmd, ByteSink& err) {
  CommandLine line = tags_line(cmd);
  ReadArgs& read = cmd.read;
  if (int status = read_args(args, line, read, err); status >= 0 || !read.answer.empty()) return status;
  const std::vector<std::string>& switches = read.qz_switches;
  std::vector<std::string> files;
  for (const std::string& name : read.operands) files.push_back(qz_operand(name));
  cmd.qz_args.insert(cmd.qz_args.end(), switches.begin(), switches.end());
  // Only the files matter: the run makes no report.
  cmd.qz_args.emplace_back("-l");
  Settings s;
  for (const std::string& sw : switches) read_options({"qz", sw}, s);
  if (files.empty() && !s.use_names_file) {
    return usage_failure(err, kProgram, "no source file (name one, or a Names file with -f)");
  }
  cmd.qz_args.insert(cmd.qz_args.end(), files.begin(), files.end());
  return -1;
}

// Shows what is being done on a terminal, when it takes more than a second.
class Progress {
 public:
  Progress(ByteSink& err) : err_(err), on_(is_terminal(stderr)), start_(std::chrono::steady_clock::now()) {}
  void show(const std::string& what) {
    if (!on_ || std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    std::string line("\r");
    line.append(kProgram).append(": ").append(what).append("\x1b[K");
    err_.write_block(line.data(), line.size());
    shown_ = true;
  }
  void clear() {
    if (!shown_) return;
    std::string line = "\r\x1b[K";
    err_.write_block(line.data(), line.size());
    shown_ = false;
  }

 private:
  ByteSink& err_;
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

// True when head opens a tags file: ctags' header, an Emacs TAGS section,
// or a first line of tag fields (a name, a tab, a file, a tab), as a tags
// file without a header begins.
bool is_tags_head(std::string_view head) {
  if (head.starts_with("!_TAG_") || head.starts_with("\f\n")) return true;
  std::string_view first = head.substr(0, head.find('\n'));
  std::size_t name_end = first.find('\t');
  if (name_end == 0 || name_end == std::string_view::npos) return false;
  std::size_t file_end = first.find('\t', name_end + 1);
  return file_end != std::string_view::npos && file_end > name_end + 1 &&
         first.find('\0') == std::string_view::npos;
}

// Where the tags go: a new file by the output rule, or standard output.
class TagsOutput {
 public:
  explicit TagsOutput(ByteSink& out) : to_stdout_(&out) {}
  // Opens target ("-": standard output); false after telling why.
  bool open(const std::string& target, bool force, ByteSink& err) {
    target_ = target;
    if (target == "-") return true;
    file_ = std::make_unique<OutputFile>();
    std::string why;
    if (file_->open(target, is_tags_head, "a tags file", force, why)) return true;
    tell(err, kProgram, "cannot write " + shown_path(target) + ": " + why);
    return false;
  }
  // Writes s; false (the reason kept) when it failed.
  bool put(std::string_view s) {
    if (!file_) {
      to_stdout_.write(s);
      return true;
    }
    if (file_->write(s)) return true;
    if (write_error_ == 0) write_error_ = errno;
    return false;
  }
  // Makes the output whole after written bytes; -1, or the status after
  // telling what failed.
  int finish(bool written, ByteSink& out, ByteSink& err) {
    if (!file_) {
      if (to_stdout_.finish()) return -1;
      if (out.broken_pipe()) return kBrokenPipeStatus;
      tell(err, kProgram, "write error on standard output");
      return 2;
    }
    if (written && file_->commit()) return -1;
    int e = written ? errno : write_error_;
    file_->discard();
    if (e == 0) return 2;  // the sort failed, and said why
    tell(err, kProgram, "cannot write " + shown_path(target_) + ": " + error_text(e) + " (it is left as it was)");
    return 2;
  }

 private:
  std::string target_;
  std::unique_ptr<OutputFile> file_;
  OutStream to_stdout_;
  int write_error_ = 0;
};

// Runs qz for the list of files it reads, includes among them; -1 when
// the run read them (failed set when a file could not be opened), else
// the status.
int list_files(const Command& cmd, FileSystem& fs, ByteSink& err, LineMap& map, bool& failed) {
  auto run = std::make_unique<Run>(fs, err);
  run->settings.reading = cmd.reading;
  NullSink discard;
  run->line_map = &map;
  run->output_sink = &discard;
  int qz_status = run_qz(*run, cmd.qz_args, err);
  if (qz_status != 0 && qz_status != 2) {
    tell(err, kProgram, "the run of qz failed, so no tags file was written");
    return 2;
  }
  failed = qz_status == 2;
  return -1;
}

// What one thread reuses from file to file, so that the heap's memory is
// taken again rather than asked of the system anew; what a huge file made
// grow is let go.
struct FileWork {
  std::string text;
  FileKinds kinds;
  std::string lines;
  // Lets go of what grew past a few megabytes.
  void trim() {
    if (text.capacity() > kLargeBlock) std::string().swap(text);
    if (lines.capacity() > kLargeBlock) std::string().swap(lines);
    if (kinds.tokens.capacity() * sizeof(KindToken) > kLargeBlock) FileKinds().tokens.swap(kinds.tokens);
  }
};

// Reads and classifies one file, a call of any macro of the run defining
// what the macro's body defines; its tags in the chosen format.
FileTags tags_of_file(const Command& cmd, FileSystem& fs, const std::string& name, const MacroShapes& run) {
  FileTags found;
  const std::string path = host_path(name);
  if (path.find_first_of("\t\n") != std::string::npos) {
    found.problem = "a tags file cannot name " + shown_path(path) + " (it holds a tab or a line end): no tags from it";
    return found;
  }
  thread_local FileWork work;
  work.text.clear();
  if (!read_source_text(fs, name, work.text, found.problem)) {
    found.problem += ": no tags from it";
    work.trim();
    return found;
  }
  classify_text(work.text, work.kinds, cmd.reading, &run);
  work.lines.clear();
  if (cmd.etags) {
    append_etags_section(path, work.text, work.kinds, cmd.kinds, work.lines);
  } else {
    append_ctags_lines(path, work.text, work.kinds, cmd.kinds, work.lines);
  }
  // Handed over at its size, as the sort holds it; a huge file's lines
  // are handed over whole, as copying them would cost more than their slack.
  if (work.lines.capacity() > kLargeBlock) {
    found.lines = std::move(work.lines);
    work.lines = std::string();
  } else {
    found.lines = work.lines;
  }
  work.trim();
  return found;
}

// What gathering the tags gave.
struct Gathered {
  bool any = false;      // some tag was found
  bool failed = false;   // a file gave none: status 2
  bool written = true;   // every write succeeded
};

// Reads the files on helpers; their tags go, in the files' order, to the
// file (Emacs' sections) or to the sort.
Gathered gather_tags(const Command& cmd, FileSystem& fs, const std::vector<std::string>& names,
                     const MacroShapes& run, TagsOutput& output, TagSorter& sorter, Progress& progress,
                     ByteSink& err) {
  Gathered g;
  TagsReads reads(names.size(), [&](std::size_t i) { return tags_of_file(cmd, fs, names[i], run); }, usable_cores());
  for (std::size_t i = 0; i < names.size() && g.written; ++i) {
    FileTags f = reads.take();
    if (!f.problem.empty()) {
      progress.clear();
      tell(err, kProgram, f.problem);
      g.failed = true;
    }
    g.any = g.any || !f.lines.empty();
    std::string why;
    if (cmd.etags) {
      g.written = output.put(f.lines);
    } else if (!sorter.add(std::move(f.lines), why)) {
      progress.clear();
      tell(err, kProgram, why);
      g.failed = true;
      g.written = false;
    }
  }
  return g;
}

}  // namespace

int qz_tags(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err) {
  return qz_tags(args, fs, out, err, kSortMemoryBytes);
}

int qz_tags(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err,
            std::size_t sort_budget) {
  Command cmd;
  int status = parse_command(args, cmd, err);
  if (status >= 0) return status;
  if (!cmd.read.answer.empty()) return write_whole(out, cmd.read.answer, ClosedPipe::kStatus);
  Progress progress(err);
  LineMap map;
  bool failed = false;
  status = list_files(cmd, fs, err, map, failed);
  if (status >= 0) return status;
  // The helpers make and free a large block for each large file, and each
  // would keep what it freed: the sort's memory is what is meant to grow.
  free_large_blocks_at_once(kLargeBlock);
  TagsOutput output(out);
  if (!output.open(cmd.output.empty() ? (cmd.etags ? "TAGS" : "tags") : cmd.output, cmd.force, err)) return 2;
  progress.show("reading " + std::to_string(map.names().size()) + " files again");
  WorkerPool pool(usable_cores());
  // The macros of every file first, so a call of a header's macro tags
  // the names it makes in the file that calls it.
  MacroShapes run_macros;
  gather_run_macros(fs, map.names(), cmd.reading, pool, run_macros);
  TagSorter sorter(pool, sort_budget);
  Gathered g = gather_tags(cmd, fs, map.names(), run_macros, output, sorter, progress, err);
  if (!cmd.etags && g.written) {
    progress.show("sorting and writing");
    // What the helpers freed would stay with their threads beside the
    // pieces of the file being made.
    release_free_memory();
    std::string why;
    auto put = [&output](std::string_view s) { return output.put(s); };
    g.written = output.put(ctags_header(qz_version())) && sorter.write(put, why);
    if (!why.empty()) tell(err, kProgram, why);
  }
  progress.clear();
  status = output.finish(g.written, out, err);
  if (status >= 0) return status;
  if (failed || g.failed) return 2;
  return g.any ? 0 : 1;
}

}  // namespace qz
