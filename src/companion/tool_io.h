// What the companion programs share besides their arguments: the skeleton
// of main() (companion_main: a closed pipe, out of memory and an exception
// on any thread all end with a message and a status), the help and version
// answers, the message forms (tell, usage_failure) and the way a name or a
// byte is shown in them (shown_path, as ls -b does). companion_main runs on
// main()'s thread and installs a terminate handler for every other. Easy to
// break: a message must name the program and show a path escaped, never
// raw; and the handler may not allocate (it runs out of memory too).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_io.h"
#include "base/file_system.h"
#include "base/string_io.h"

namespace qz {

/// The work of a companion: its arguments (argv whole), the file system,
/// standard output and standard error; returns its status.
using CompanionFn =
    std::function<int(const std::vector<std::string>& args, FileSystem& fs, ByteSink& out, ByteSink& err)>;

/// What a companion does when its output was a closed pipe.
enum class ClosedPipe {
  kEndQuietly,  ///< kBrokenPipeStatus ends the process as SIGPIPE would
  kStatus,      ///< the status returned is the process's, whatever it is
};

/// The main() of a companion: a write to a closed pipe fails instead of
/// killing the process, then run takes argv, the real file system and
/// unbuffered sinks on stdout and stderr; an exception (memory or a thread
/// that cannot be had), on main()'s thread or any other, is told as
/// "program: out of memory" or "program: what" with status 2.
int companion_main(std::string_view program, int argc, char** argv, ClosedPipe closed_pipe,
                   const CompanionFn& run);

/// Writes text (a help, a version line) to out; returns 0, or on a failed
/// write 2, or kBrokenPipeStatus for a closed pipe when closed_pipe is
/// kEndQuietly.
int write_whole(ByteSink& out, std::string_view text, ClosedPipe closed_pipe);

/// Writes "program: text\n" to err at once.
void tell(ByteSink& err, std::string_view program, std::string_view text);

/// Tells of a usage error and where help is; returns the usage status 2.
int usage_failure(ByteSink& err, std::string_view program, std::string_view text);

/// The version of qz and its companions, as built.
std::string_view qz_version();

/// The version line: "program (qz) VERSION".
std::string version_line(std::string_view program);

/// The reason qz gives for the switch arg when it refuses it; empty when
/// qz takes it.
std::string qz_switch_error(const std::string& arg);

/// The byte c as a message shows it: itself when printable ASCII, else \xNN.
std::string shown_byte(char c);

/// A path (or any name) as a message shows it, as ls -b escapes it: a
/// backslash as \\, a newline as \n, a CR as \r, a tab as \t (and \a \b
/// \f \v), every other control character as \ and three octal digits;
/// blanks and bytes from 128 up stay as they are.
std::string shown_path(std::string_view path);

}  // namespace qz
