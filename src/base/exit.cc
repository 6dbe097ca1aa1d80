#include "base/exit.h"


namespace qz {

void exit_run(int status) { throw ExitRequest{status}; }

}  // namespace qz
