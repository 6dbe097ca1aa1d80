/*
 * Walks a companion's argv once, handing each argument to a handler from the program's option
 * table, to the kept qz switches or to the operands, and builds the help from the same table. The
 * helpers share one status rule: -1 means carry on, and a status of 0 or more ends the walk.
 * Option values go straight to the handlers, so an error leaves the arguments before it already
 * applied. A caller runs read_args first, then answer_help_or_version, which writes the answer the
 * walk stored.
 */
#include "companion/args.h"

#include "base/ascii.h"

namespace qz {

namespace {

// The help's option column: two blanks, the shown text, the help from
// column 18 (further lines there too), or on the next line when the shown
// text is too wide.
constexpr std::size_t kIndent = 2;
constexpr std::size_t kHelpColumn = 18;
// How far past that column a shown text may reach and keep its help on
// its line.
constexpr std::size_t kWideColumn = 2;

// Rows without a handler are skipped, so callers may call take unchecked. Nameless options are
// skipped too, or "--=x", whose name part is empty, would match one.
const Option* find_long(const CommandLine& line, std::string_view name) {
  for (const Option& o : line.options) {
    if (o.take && !o.name.empty() && o.name == name) return &o;
  }
  return nullptr;
}

// The first match in table order wins; with any_case a table letter 'O' takes both -o and -O.
const Option* find_letter(const CommandLine& line, char letter) {
  for (const Option& o : line.options) {
    if (!o.take || o.letter == '\0') continue;
    if (o.letter == letter || (o.any_case && ascii_lower(o.letter) == ascii_lower(letter))) return &o;
  }
  return nullptr;
}

int unknown(const CommandLine& line, const std::string& arg, ByteSink& err) {
  return usage_failure(err, line.program, "unknown option '" + shown_path(arg) + "'");
}

int taken(const CommandLine& line, const Option& o, const std::string& value, ByteSink& err) {
  std::string reason = o.take(value);
  return reason.empty() ? -1 : usage_failure(err, line.program, reason);
}

// --NAME, --NAME=VALUE or --NAME VALUE (a moves past a separate value).
int read_long(const std::vector<std::string>& args, std::size_t& a, const CommandLine& line, ByteSink& err) {
  const std::string& arg = args[a];
  std::size_t equals = arg.find('=');
  // The first '=' splits name from value: in "--value=X=Y" it stands at 7, so the name is the 5
  // bytes from 2 and the value is "X=Y".
  const Option* o = find_long(line, std::string_view(arg).substr(2, equals == std::string::npos ? arg.npos : equals - 2));
  if (o == nullptr || (!o->takes_value && equals != std::string::npos)) return unknown(line, arg, err);
  if (!o->takes_value) return taken(line, *o, std::string(), err);
  // "--value=" passes on an empty value and does not reach for the next argument; refusing it is
  // up to the handler.
  if (equals != std::string::npos) return taken(line, *o, arg.substr(equals + 1), err);
  if (a + 1 == args.size()) {
    return usage_failure(err, line.program, "option '--" + std::string(o->name) + "' requires an argument");
  }
  // Moving a here makes the loop in read_args step over the value, which is taken even when it
  // begins with '-'.
  return taken(line, *o, args[++a], err);
}

// A switch of qz, by what the companion does with its letter.
int read_qz_switch(const std::string& arg, const CommandLine& line, ReadArgs& read, ByteSink& err) {
  // The letter is lowered before the lookups, so the lists in line.qz must hold lower-case
  // letters. A letter in several lists counts as dropped first, then refused, then passed.
  char letter = ascii_lower(arg[1]);
  if (line.qz.dropped.find(letter) != std::string_view::npos) return -1;
  if (line.qz.refused.find(letter) != std::string_view::npos) {
    std::string text(1, '\'');
    text.append(shown_path(arg)).append("' refused: ").append(line.qz.refusal);
    return usage_failure(err, line.program, text);
  }
  if (line.qz.passed.find(letter) == std::string_view::npos) return unknown(line, arg, err);
  std::string reason = qz_switch_error(arg);
  if (!reason.empty()) return usage_failure(err, line.program, "invalid switch '" + shown_path(arg) + "': " + reason);
  read.qz_switches.push_back(arg);
  return -1;
}

// -L, -LVALUE or -L VALUE for the companion's own letters, else qz's.
int read_short(const std::vector<std::string>& args, std::size_t& a, const CommandLine& line, ReadArgs& read,
               ByteSink& err) {
  const std::string& arg = args[a];
  // A lone "-" gets here unless the program takes it as an operand, and arg[1] below needs a
  // second byte.
  if (arg.size() < 2) return unknown(line, arg, err);
  const Option* o = find_letter(line, arg[1]);
  if (o != nullptr && o->takes_value) {
    if (arg.size() > 2) return taken(line, *o, arg.substr(2), err);
    if (a + 1 == args.size()) {
      return usage_failure(err, line.program, "option requires an argument -- '" + std::string(1, arg[1]) + "'");
    }
    return taken(line, *o, args[++a], err);
  }
  // A letter without a value stands alone; -dX is no -d.
  if (o != nullptr && arg.size() == 2) return taken(line, *o, std::string(), err);
  return read_qz_switch(arg, line, read, err);
}

void append_row(std::string& text, std::string_view shown, std::string_view help) {
  text.append(kIndent, ' ').append(shown);
  std::size_t used = kIndent + shown.size();
  // A shown text of 15 bytes uses 17 columns and gets one blank; 16 to 18 bytes use up to 20 and
  // get two; 19 bytes send the help to the next line.
  if (used < kHelpColumn) {
    text.append(kHelpColumn - used, ' ');
  } else if (used <= kHelpColumn + kWideColumn) {
    text.append("  ");  // a wide one pushes its help a little right
  } else {
    text.push_back('\n');
    text.append(kHelpColumn, ' ');
  }
  for (char c : help) {
    text.push_back(c);
    if (c == '\n') text.append(kHelpColumn, ' ');
  }
  text.push_back('\n');
}

}  // namespace

int read_args(const std::vector<std::string>& args, const CommandLine& line, ReadArgs& read, ByteSink& err) {
  bool switches_ended = false;
  for (std::size_t a = 1; a < args.size(); ++a) {
    const std::string& arg = args[a];
    if (switches_ended || arg.empty() || arg[0] != '-' || (arg == "-" && line.dash_is_operand)) {
      read.operands.push_back(arg);
      continue;
    }
    // Only the first "--" is swallowed; a later one is an operand.
    if (arg == "--") {
      switches_ended = true;
      continue;
    }
    // Tested ahead of the option table, but a value-taking option just before has already consumed
    // the word as its value.
    if (arg == "--help" || arg == "--version") {
      (arg == "--help" ? read.help : read.version) = true;
      read.answer = read.help ? help_text(line) : version_line(line.program);
      return -1;
    }
    int status = arg.starts_with("--") ? read_long(args, a, line, err) : read_short(args, a, line, read, err);
    if (status >= 0) return status;
  }
  return -1;
}

std::string help_text(const CommandLine& line) {
  std::string text(line.intro);
  for (const Option& o : line.options) {
    if (!o.shown.empty()) append_row(text, o.shown, o.help);
  }
  append_row(text, "--", line.ends_switches);
  append_row(text, "    --help", "show this help and exit");
  append_row(text, "    --version", "show the version and exit");
  text.append(line.outro);
  return text;
}

int answer_help_or_version(const ReadArgs& read, ByteSink& out, ClosedPipe closed_pipe) {
  if (!read.help && !read.version) return -1;
  return write_whole(out, read.answer, closed_pipe);
}

// The handler keeps a reference to reading and the pointer given, so both must outlive the
// returned option. The help's default is fixed at this call.
Option reading_option(Reading& reading, bool* given) {
  std::string_view help = reading == Reading::kC
                              ? "read comments as C does (c, the default: // to the line's\nend, /* */ not nested), "
                                "or as qz does (qz)"
                              : "read comments as qz does (qz, the default: /* */ nested,\n// no comment), or as C "
                                "does (c)";
  return {'\0', "reading", true, "    --reading=HOW", help, [&reading, given](const std::string& value) {
            if (value == "qz") {
              reading = Reading::kQz;
            } else if (value == "c") {
              reading = Reading::kC;
            } else {
              return "unknown reading '" + shown_path(value) + "' (qz or c)";
            }
            if (given != nullptr) *given = true;
            return std::string();
          }};
}

std::string refuse_empty(const std::string& value, std::string_view reason) {
  return value.empty() ? std::string(reason) : std::string();
}

std::string qz_operand(const std::string& name) { return !name.empty() && name[0] == '-' ? "./" + name : name; }

}  // namespace qz
