/*
 * Ties a run's page state to its own members and recognises its outputs among the inputs.
 */
#include "run/run_state.h"

namespace qz {

Run::Run(FileSystem& file_system, ByteSink& sink)
    : fs(file_system), console_sink(sink), console(&sink), console_identity(sink.identity()),
      pool(worker_count(2, kRunPoolThreads)) {
  // These addresses point into this object, so a Run must stay where it was built.
  pages.settings = &settings;
  pages.console = &console;
  pages.top_file_name = &top_file_name;
  pages.listing_line = &numbers.listing_line;
  numbers.pages = &pages;
}

bool Run::is_own_output(const ByteSource& source) const {
  if (!list_identity && !console_identity) return false;
  std::optional<FileIdentity> id = source.identity();
  return same_regular_file(id, list_identity) || same_regular_file(id, console_identity);
}

}  // namespace qz
