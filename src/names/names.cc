/*
 * Turns a command line into a sorted list of source paths, one per line, on out. Options and
 * folders are read first, then list_sources fills the paths, and only then is anything of the list
 * written. Messages go to err alone, so out stays usable as a Names file even when some folders
 * fail.
 */
#include "names/names.h"

#include <string_view>

#include "base/exit.h"
#include "base/out_stream.h"
#include "companion/args.h"
#include "companion/source_list.h"
#include "companion/tool_io.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-names";

constexpr std::string_view kIntro =
    "Usage: qz-names [-m PATTERN]... [--] FOLDER...\n"
    "Writes to standard output, sorted bytewise, the Names file of the C sources\n"
    "in each FOLDER and the folders below it, leaving out the files whose\n"
    "#include lines would end a run of qz; each file left out is named, with\n"
    "the line of its #include, on standard error. Symbolic links below a\n"
    "FOLDER are not followed. The path of a file is FOLDER/PATH, or PATH alone\n"
    "for the folder '.'.\n"
    "\n";

constexpr std::string_view kOutro =
    "\n"
    "Exit status: 0 when the list is written, 2 on an error (a folder, a file or\n"
    "a folder entry that cannot be read, each named on standard error while the\n"
    "rest is listed; a bad option).\n";

}  // namespace

int qz_names(const std::vector<std::string>& args, ByteSink& out, ByteSink& err) {
  // Declared before the command line, whose -m handler keeps a reference to it. Left empty without
  // -m, so the default patterns are up to list_sources.
  std::vector<std::string> walk_patterns;
  CommandLine line{kProgram,
                   kIntro,
                   {{'m', "match", true, "-m PATTERN, --match=PATTERN",
                     "list the files whose names match the shell PATTERN (may\nbe given more than once; default: *.c and *.h)",
                     [&walk_patterns](const std::string& value) {
                       walk_patterns.push_back(value);
                       // An empty string accepts the value; other text would be the error message.
                       return std::string();
                     }}},
                   {},
                   kOutro,
                   true,
                   "every argument after it is a FOLDER"};
  ReadArgs read;
  if (int status = read_args(args, line, read, err); status >= 0) return status;
  // Must precede the check for folders: --version alone names none, yet returns 0.
  if (int status = answer_help_or_version(read, out, ClosedPipe::kEndQuietly); status >= 0) return status;
  const std::vector<std::string>& folders = read.operands;
  if (folders.empty()) return usage_failure(err, kProgram, "no folder to list");

  std::vector<std::string> paths;
  bool listed = list_sources(kProgram, folders, walk_patterns, paths, err);
  OutStream names(&out);
  for (const std::string& p : paths) {
    names.write(p);
    names.put('\n');
  }
  // The writes above go unchecked, so a failure among them shows up here.
  if (!names.finish()) {
    if (out.broken_pipe()) return kBrokenPipeStatus;
    tell(err, kProgram, "write error on standard output");
    return 2;
  }
  // With one missing folder and one good one, the good one's files are written and the status is
  // still 2.
  return listed ? 0 : 2;
}

}  // namespace qz
