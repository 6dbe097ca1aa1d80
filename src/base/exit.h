// How a run ends: a status thrown up to where the run began, and the end of
// a process whose standard output is a pipe that nobody reads any more.
#pragma once


namespace qz {

/// Thrown to end a run with a status; caught where the run began.
struct ExitRequest {
  int status;  ///< exit status of the run
};

/// The status of a run that stopped because its standard output was a
/// closed pipe: that of a process killed by SIGPIPE, as a shell shows it.
inline constexpr int kBrokenPipeStatus = 128 + 13;

/// Ends the run with the given status (the platform's exit service).
[[noreturn]] void exit_run(int status);

/// Makes a write to a closed pipe fail with EPIPE instead of killing the
/// process, so that the run can keep its list file before it ends.
void ignore_broken_pipe();

/// Ends the process as a pipe writer killed by SIGPIPE ends: restores the
/// signal's default action and raises it.
[[noreturn]] void end_by_broken_pipe();

}  // namespace qz
