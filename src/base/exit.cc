#include "base/exit.h"

#include <signal.h>

#include <cstdlib>

namespace qz {

void exit_run(int status) { throw ExitRequest{status}; }

void ignore_broken_pipe() { signal(SIGPIPE, SIG_IGN); }

void end_by_broken_pipe() {
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  raise(SIGPIPE);
  // Not reached unless the signal could not end the process.
  std::_Exit(kBrokenPipeStatus);
}

}  // namespace qz
