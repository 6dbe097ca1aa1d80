#include "tags/tags.h"

#include <atomic>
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
#include "run/line_map.h"
#include "run/run.h"
#include "kinds/kinds.h"
#include "kinds/kinds_files.h"
#include "tags/tags_format.h"
#include "companion/args.h"
#include "companion/tool_io.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-tags";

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

// What reading and classifying one file gave.
struct FileTags {
  std::string lines;    // its tags, in the chosen format
  std::string problem;  // why it gave none, when it could not be read
};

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

}  // namespace

int qz_tags(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err) {
  Command cmd;
  int status = parse_command(args, cmd, err);
  if (status >= 0) return status;
  if (!cmd.read.answer.empty()) return write_whole(out, cmd.read.answer, ClosedPipe::kStatus);
  Progress progress(err);

  // The run of qz gives the files read, in order, includes among them.
  auto run = std::make_unique<Run>(fs, err);
  run->settings.reading = cmd.reading;
  LineMap map;
  NullSink discard;
  run->line_map = &map;
  run->output_sink = &discard;
  int qz_status = run_qz(*run, cmd.qz_args, err);
  if (qz_status != 0 && qz_status != 2) {
    tell(err, kProgram, "the run of qz failed, so no tags file was written");
    return 2;
  }
  bool failed = qz_status == 2;
  run.reset();

  const std::vector<std::string>& names = map.names();
  std::vector<FileTags> found(names.size());
  std::atomic<std::size_t> done{0};
  progress.show("reading " + std::to_string(names.size()) + " files again");
  WorkerPool pool(usable_cores());
  pool.share_out(names.size(), [&](std::size_t i) {
    const std::string path = host_path(names[i]);
    if (path.find_first_of("\t\n") != std::string::npos) {
      found[i].problem = "a tags file cannot name " + path + " (it holds a tab or a line end): no tags from it";
      return;
    }
    std::string text;
    if (!read_source_text(fs, names[i], text, found[i].problem)) {
      found[i].problem += ": no tags from it";
      return;
    }
    FileKinds kinds;
    classify_text(text, kinds);
    if (cmd.etags) {
      append_etags_section(path, text, kinds, cmd.kinds, found[i].lines);
    } else {
      append_ctags_lines(path, text, kinds, cmd.kinds, found[i].lines);
    }
    done.fetch_add(1, std::memory_order_relaxed);
  });
  bool any = false;
  std::vector<std::string> buffers;
  buffers.reserve(found.size());
  for (FileTags& f : found) {
    if (!f.problem.empty()) {
      progress.clear();
      tell(err, kProgram, f.problem);
      failed = true;
    }
    any = any || !f.lines.empty();
    buffers.push_back(std::move(f.lines));
  }
  progress.show("sorting and writing");

  std::string target = cmd.output.empty() ? (cmd.etags ? "TAGS" : "tags") : cmd.output;
  std::unique_ptr<ReplacementFile> file;
  OutStream to_stdout(&out);
  if (target != "-") {
    file = std::make_unique<ReplacementFile>();
    if (!file->open(target)) {
      progress.clear();
      tell(err, kProgram, "cannot create a new file beside " + target + ": " + error_text(errno));
      return 2;
    }
  }
  int write_error = 0;  // errno of the first failed write
  // Writes through the new file or to standard output; false on a failure.
  auto put = [&](std::string_view s) {
    if (file) {
      if (std::fwrite(s.data(), 1, s.size(), file->file()) == s.size()) return true;
      write_error = errno;
      return false;
    }
    to_stdout.write(s);
    return true;
  };
  bool written = true;
  if (cmd.etags) {
    for (const std::string& b : buffers) written = written && put(b);
  } else {
    written = put(ctags_header(qz_version()));
    std::vector<std::string_view> lines = sorted_lines(buffers, pool);
    // Pieces of the file made side by side, a round of them at a time, and
    // written in order.
    constexpr std::size_t kPieceLines = 1 << 15;
    constexpr std::size_t kRound = 32;
    std::vector<std::string> pieces(kRound);
    for (std::size_t first = 0; first < lines.size() && written; first += kPieceLines * kRound) {
      std::size_t count = std::min(kRound, (lines.size() - first + kPieceLines - 1) / kPieceLines);
      pool.share_out(count, [&](std::size_t p) {
        std::size_t b = first + p * kPieceLines;
        std::size_t e = std::min(lines.size(), b + kPieceLines);
        pieces[p].clear();
        for (std::size_t l = b; l < e; ++l) pieces[p].append(lines[l]);
      });
      for (std::size_t p = 0; p < count && written; ++p) written = put(pieces[p]);
    }
  }
  progress.clear();
  if (file) {
    if (!written) {
      file->discard();
      tell(err, kProgram, "cannot write " + target + ": " + error_text(write_error) + " (it is left as it was)");
      return 2;
    }
    if (!file->commit()) {
      tell(err, kProgram, "cannot write " + target + ": " + error_text(errno) + " (it is left as it was)");
      return 2;
    }
  } else if (!to_stdout.finish()) {
    if (out.broken_pipe()) return kBrokenPipeStatus;
    tell(err, kProgram, "write error on standard output");
    return 2;
  }
  if (failed) return 2;
  return any ? 0 : 1;
}

}  // namespace qz
