// The argument reader every companion shares. A program declares its
// options in a table (letter, long name, whether a value follows, help,
// handler) and the reader walks argv once: "--" ends the switches, a value
// stands attached (-xDIR), separate (-x DIR) or after "=" (--name=VALUE,
// or --name VALUE), --help and --version end the walk with their answer,
// and the switches of qz are checked as qz checks them. Only main()'s
// thread touches it. Easy to break: the order of the tests in read_args
// (the program's own options before qz's letters, so that -o or -k of a
// companion is never taken for qz's), and the help's column rule, which
// every companion's --help goes through.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_io.h"
#include "base/options.h"
#include "companion/tool_io.h"

namespace qz {

/// One option of a companion, or (with neither letter nor name) one row of
/// its help alone.
struct Option {
  char letter = '\0';        ///< -LETTER; '\0' when it has none
  std::string_view name;     ///< --NAME; empty when it has none
  bool takes_value = false;  ///< a value follows it
  std::string_view shown;    ///< the help's left column; empty: not in the help
  std::string_view help;     ///< the help's text; '\n' starts a further line
  /// Takes the value ("" when none); returns the reason of a usage error,
  /// empty when taken.
  std::function<std::string(const std::string& value)> take;
  bool any_case = false;  ///< the letter is taken in either case, as qz's are
};

/// How a companion treats the switches of qz given to it, by their letter
/// in either case.
struct QzSwitches {
  std::string_view passed;   ///< checked as qz checks them and kept for the run
  std::string_view dropped;  ///< accepted and ignored: they change only what qz writes
  std::string_view refused;  ///< refused with refusal as the reason
  std::string_view refusal;  ///< why the refused ones are
};

/// The command line of one companion: its options and its help.
struct CommandLine {
  std::string_view program;    ///< the name messages begin with
  std::string_view intro;      ///< the help above the options, ending in a blank line
  std::vector<Option> options;  ///< its own options, in the help's order
  QzSwitches qz;               ///< the switches of qz it takes
  std::string_view outro;      ///< the help below the options, from its blank line
  bool dash_is_operand = false;  ///< "-" alone is an operand, not an unknown option
  /// The help of "--": what the arguments after it are.
  std::string_view ends_switches = "every argument after it is a FILE";
};

/// What the reader found besides what the handlers took.
struct ReadArgs {
  std::vector<std::string> operands;     ///< the other arguments, in order, as given
  std::vector<std::string> qz_switches;  ///< qz's switches kept, in order
  bool help = false;                     ///< --help came first
  bool version = false;                  ///< --version came first
  std::string answer;                    ///< then the help or the version line, to write
};

/// Reads args (argv whole) by line's table: the handlers take the options,
/// the rest goes into read. Returns -1 when read, else tells the usage error
/// on err and returns the usage status 2. The walk ends at --help or
/// --version, as it does at the first error.
int read_args(const std::vector<std::string>& args, const CommandLine& line, ReadArgs& read, ByteSink& err);

/// The help of line: intro, a row for each shown option, then rows for
/// "--", --help and --version, then outro.
std::string help_text(const CommandLine& line);

/// Writes the answer to --help or --version when read asked for one and
/// returns its status; -1 when it asked for neither.
int answer_help_or_version(const ReadArgs& read, ByteSink& out, ClosedPipe closed_pipe);

/// The option --reading=qz|c of the companions that run qz: how the run
/// reads comments, c (today's C) or qz (qz's own: they nest, "//" starts
/// none). reading holds the program's default when the table is made; given,
/// when not null, is set once the option is taken.
Option reading_option(Reading& reading, bool* given = nullptr);

/// A handler's answer to a value that must not be empty: reason when value
/// is empty, else nothing.
std::string refuse_empty(const std::string& value, std::string_view reason);

/// The name to hand qz for the file name: "./NAME" when it begins with '-',
/// which qz would take for a switch, else name itself.
std::string qz_operand(const std::string& name);

}  // namespace qz
