// How a run ends: a status thrown up to where the run began.
#pragma once


namespace qz {

/// Thrown to end a run with a status; caught where the run began.
struct ExitRequest {
  int status;  ///< exit status of the run
};

/// Ends the run with the given status (the platform's exit service).
[[noreturn]] void exit_run(int status);

}  // namespace qz
