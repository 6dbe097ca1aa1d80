#include "tools/where.h"

#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "base/exit.h"
#include "base/line_number.h"
#include "base/options.h"
#include "base/out_stream.h"
#include "base/text_stream.h"
#include "run/line_map.h"
#include "run/run.h"
#include "scan/reserved.h"
#include "scan/tokens.h"
#include "tools/tool_io.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-where";

constexpr std::string_view kHelp =
    "Usage: qz-where [SWITCH]... IDENTIFIER FILE...\n"
    "  or:  qz-where [SWITCH]... (-e IDENTIFIER | -n NUMBER)... FILE...\n"
    "Runs qz over the FILEs, and a Names file given with -f, with the same\n"
    "switches, and prints every reference of each IDENTIFIER in its\n"
    "cross-reference as FILE:LINE:TEXT, in listing order: the file the line\n"
    "was read from (an included file too), the line within that file and the\n"
    "line's text. -n prints the file and line of a listing line NUMBER.\n"
    "\n"
    "  -e IDENTIFIER   look up IDENTIFIER (may be given more than once)\n"
    "  -n NUMBER       look up the listing line NUMBER (may be given more than once)\n"
    "  -i -is -il -p -t -w -r -f\n"
    "                  as for qz: they decide what is listed and recorded\n"
    "  -o -q -s        accepted and ignored: nothing but the answers is written\n"
    "  -l              refused: a run without a report has no references\n"
    "      --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when something was found, 1 when nothing was, 2 on an error.\n";

// One question: an identifier or a listing number.
struct Query {
  bool is_number = false;
  std::string name;       // the identifier, cut as the scanner cuts it
  LineNumber number = 0;  // the listing number
  std::string arg;        // as given, for messages
};

// One answer line before its text is known.
struct Answer {
  uint32_t file;  // index into the line map's names
  LineNumber line;
};

bool read_number(const std::string& text, LineNumber& n) {
  // Eighteen digits keep the value below 10^18, within a signed 64-bit integer, so the loop needs
  // no overflow test. Zero is refused at the end: "007" reads as 7, while "0" and "000" give
  // false. n may have been changed even when the answer is false.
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
  bool help = false;
  bool version = false;
};

// Fills cmd from args; returns -1 when all is well, else the exit status.
int parse_command(const std::vector<std::string>& args, Command& cmd, ByteSink& err) {
  std::vector<std::string> switches;
  std::vector<std::string> operands;
  for (std::size_t a = 1; a < args.size(); ++a) {
    const std::string& arg = args[a];
    if (arg == "--help") {
      cmd.help = true;
      return -1;
    }
    if (arg == "--version") {
      cmd.version = true;
      return -1;
    }
    if (arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg.size() >= 2 && (arg[1] == 'e' || arg[1] == 'n')) {
      std::string value = arg.substr(2);
      if (arg.size() == 2) {
        if (a + 1 == args.size()) {
          return usage_failure(err, kProgram, "option requires an argument -- '" + arg.substr(1) + "'");
        }
        value = args[++a];
      }
      Query q;
      q.arg = value;
      if (arg[1] == 'n') {
        q.is_number = true;
        if (!read_number(value, q.number)) {
          return usage_failure(err, kProgram, "invalid listing line number '" + value + "'");
        }
      } else {
        if (value.empty()) return usage_failure(err, kProgram, "empty identifier");
        q.name = value;
      }
      cmd.queries.push_back(q);
      continue;
    }
    if (arg.size() > 1 && (arg[1] == 'l' || arg[1] == 'L')) {
      return usage_failure(err, kProgram, "'" + arg + "' refused: a run without a report has no references");
    }
    int status = take_qz_switch(kProgram, arg, false, switches, err);
    if (status >= 0) return status;
  }
  std::size_t first_file = 0;
  if (cmd.queries.empty()) {
    if (operands.empty()) return usage_failure(err, kProgram, "no identifier to look up");
    Query q;
    q.name = q.arg = operands[0];
    cmd.queries.push_back(q);
    first_file = 1;
  }
  // Switches apply to the whole run wherever they stand, so they go first.
  cmd.qz_args.insert(cmd.qz_args.end(), switches.begin(), switches.end());
  cmd.qz_args.insert(cmd.qz_args.end(), operands.begin() + static_cast<long>(first_file), operands.end());
  Settings s;
  NullSink quiet;
  OutStream console(&quiet);
  parse_options(cmd.qz_args, s, console);  // every switch was checked above
  if (cmd.qz_args.size() == 1 + switches.size() && !s.use_names_file) {
    return usage_failure(err, kProgram, "no source file (name one, or a Names file with -f)");
  }
  for (Query& q : cmd.queries) {
    if (!q.is_number && q.name.size() > static_cast<std::size_t>(kTokenLimit)) {
      q.name.resize(static_cast<std::size_t>(kTokenLimit));  // the scanner keeps no more
    }
  }
  return -1;
}

// Reads again the lines the answers need from one file, by the text-mode
// rule the listing read it with.
bool read_lines(FileSystem& fs, const std::string& name, std::unordered_map<LineNumber, std::string>& lines) {
  std::unique_ptr<ByteSource> source = fs.open_read(name);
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
  // A line not found: the file changed, or was a pipe that cannot be read twice.
  return !stream.failed() && left == 0;
}

}  // namespace

int qz_where(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err) {
  Command cmd;
  int status = parse_command(args, cmd, err);
  if (status >= 0) return status;
  OutStream answers(&out);
  if (cmd.help || cmd.version) {
    answers.write(cmd.help ? std::string(kHelp) : version_line(kProgram));
    return answers.finish() ? 0 : 2;
  }

  // The run of qz itself, its listing and report dropped as they are made.
  auto run = std::make_unique<Run>(fs, err);
  LineMap map;
  NullSink discard;
  run->line_map = &map;
  run->output_sink = &discard;
  // Status 2 is a run that ended normally without some named file: what it
  // did read can still be looked up.
  int qz_status = run_qz(*run, cmd.qz_args, err);
  if (qz_status != 0 && qz_status != 2) {
    tell(err, kProgram, "the run of qz failed, so nothing was looked up");
    return 2;
  }

  std::vector<std::vector<Answer>> found(cmd.queries.size());
  bool any = false;
  for (std::size_t i = 0; i < cmd.queries.size(); ++i) {
    const Query& q = cmd.queries[i];
    std::vector<LineNumber> numbers;
    if (q.is_number) {
      numbers.push_back(q.number);
    } else {
      numbers = run->symbols.find(q.name);
    }
    for (LineNumber n : numbers) {
      // Only a forced break on the run's very last line records a number
      // past the listing's end: the identifier stands on that last line.
      if (!q.is_number && n >= map.end()) n = map.end() - 1;
      LineOrigin origin;
      if (!map.locate(n, origin)) continue;
      found[i].push_back({origin.file, origin.file_line});
    }
    if (!found[i].empty()) {
      any = true;
    } else if (q.is_number) {
      tell(err, kProgram, "no listing line " + q.arg + " (the listing has " +
                              std::to_string(map.end() - 1) + " numbered lines)");
    } else if (!is_cross_referenced(q.name.c_str(), q.name.size(), run->settings)) {
      tell(err, kProgram, "'" + q.name + "' is a reserved word, recorded only with -r");
    }
  }

  // The texts, each file read once.
  std::vector<std::unordered_map<LineNumber, std::string>> texts(map.names().size());
  for (const auto& answers_of : found) {
    for (const Answer& a : answers_of) texts[a.file].emplace(a.line, std::string());
  }
  bool read_failed = false;
  for (std::size_t f = 0; f < texts.size(); ++f) {
    if (texts[f].empty()) continue;
    if (!read_lines(fs, map.names()[f], texts[f])) {
      tell(err, kProgram, "cannot read the lines of " + host_path(map.names()[f]) +
                              " again: their text is left empty");
      read_failed = true;
    }
  }
  for (const auto& answers_of : found) {
    for (const Answer& a : answers_of) {
      answers.write(host_path(map.names()[a.file]));
      answers.put(':');
      answers.put_int(a.line);
      answers.put(':');
      answers.write(texts[a.file][a.line]);
      answers.put('\n');
    }
  }
  if (!answers.finish()) {
    tell(err, kProgram, "write error on standard output");
    return 2;
  }
  if (read_failed) return 2;
  return any ? 0 : 1;
}

}  // namespace qz
