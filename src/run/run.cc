#include "run/run.h"

#include <cstring>
#include <new>

#include "base/huge_memory.h"
#include "run/pipeline.h"
#include "xref/report.h"

namespace qz {

namespace {

struct ConsoleFailure {
  Run* run;
  ByteSink* err;
};

void tell_console_failure(ByteSink& err) {
  static const char kMessage[] = "qz: write error on standard output\n";
  err.write_block(kMessage, sizeof kMessage - 1);
  err.finish();
}

// A pipe that nobody reads any more ends the run at once and silently, as
// it ends any other writer of a pipe.
void console_failed(void* context) {
  auto* f = static_cast<ConsoleFailure*>(context);
  f->run->console_failed = true;
  if (f->run->console_sink.broken_pipe()) exit_run(kBrokenPipeStatus);
  tell_console_failure(*f->err);
  exit_run(1);
}

void list_failed(void* context) { static_cast<Pages*>(context)->list_write_failed(); }

// Messages are flushed at once, so that a run killed later keeps them.
void say(Run& run, const char* text, const std::string& name) {
  run.console.write(text);
  run.console.write(name);
  run.console.put('\n');
  run.console.flush();
}

// True when the existing regular file `target` is also read as an input:
// the Names file or a source named on the command line.
bool is_named_input(Run& run, const std::vector<std::string>& args, const FileIdentity& target) {
  const Settings& s = run.settings;
  if (s.use_names_file && same_regular_file(target, run.fs.identity(s.names_file_name))) return true;
  for (std::size_t a = 1; a < args.size(); ++a) {
    if (args[a].empty() || args[a][0] == '-') continue;
    if (same_regular_file(target, run.fs.identity(args[a]))) return true;
  }
  return false;
}

// Creates the list file, never out of an input: creating it would empty
// the file before it is read. A list file that is standard output's file
// shares standard output's stream, so that neither overwrites the other.
void create_list_file(Run& run, const std::vector<std::string>& args, ByteSink& err) {
  const Settings& s = run.settings;
  std::optional<FileIdentity> target = run.fs.identity(s.list_file_name);
  if (target && target->regular && is_named_input(run, args, *target)) {
    std::string why = "qz: the list file " + s.list_file_name + " is also an input\n";
    err.write_block(why.data(), why.size());
    err.finish();
    say(run, "ERROR: Unable to create list file - ", s.list_file_name);
    exit_run(1);
  }
  if (target && run.console_identity && *target == *run.console_identity) {
    run.pages.list_file = &run.console;
    run.list_identity = target;
    return;
  }
  run.list_sink = run.fs.open_write(s.list_file_name);
  if (run.list_sink == nullptr) {
    say(run, "ERROR: Unable to create list file - ", s.list_file_name);
    exit_run(1);
  }
  run.list_identity = run.list_sink->identity();
  run.list_out = std::make_unique<OutStream>(run.list_sink.get());
  run.list_out->set_fail_hook(list_failed, &run.pages);
  run.pages.list_file = run.list_out.get();
}

// The phases of a run that ends normally; returns its status.
int run_phases(Run& run, const std::vector<std::string>& args, ByteSink& err) {
  Settings& s = run.settings;
  // Files handed over by a companion stand for the command line's.
  if (args.size() < 2 && run.unit_names == nullptr) usage_error(run.console, 'f');
  parse_options(args, s, run.console);

  if (run.output_sink != nullptr) {
    // A companion's run: everything but the messages goes to its sink.
    s.list_to_file = false;
    run.list_out = std::make_unique<OutStream>(run.output_sink);
    run.list_out->set_fail_hook(list_failed, &run.pages);
    run.pages.list_file = run.list_out.get();
  } else if (s.list_to_file) {
    create_list_file(run, args, err);
    run.console.write("QZ: C XREF Utility  v2.0\n\n");
    run.console.flush();
  }

  if (!s.listing_only) {
    unsigned threads = run.threading.recorders;
    if (threads == 0) threads = Recorder::recording_threads(usable_cores());
    if (!run.record_table) threads = 0;
    run.symbols.set_shards(threads == 0 ? 1 : threads);
    run.symbols.init(&run.console);
    std::size_t sorted_run = run.threading.sorted_run;
    if (sorted_run == 0) sorted_run = Recorder::sorted_run(usable_cores());
    if (run.record_table) {
      run.recorder =
          std::make_unique<Recorder>(run.symbols, run.console, threads != 0, Recorder::kThreadsFrom, sorted_run);
    }
  }
  std::vector<std::string> names;
  if (run.unit_names != nullptr) {
    names = *run.unit_names;
  } else {
    for (std::size_t a = 1; a < args.size(); ++a) {
      if (!args[a].empty() && args[a][0] == '-') continue;
      names.push_back(args[a]);
    }
  }
  {
    // The title of the pages is the last argument once the files are done,
    // switches too, or the last line of the Names file; the final page
    // header of a listing alone can show it.
    Pipeline pipeline(run, std::move(names), args.back());
    if (s.include_path.empty()) s.include_path = kDefaultIncludePath;
    pipeline.write_all();
    run.top_file_name = pipeline.last_top_name();
  }
  if (run.line_map != nullptr) run.line_map->close(run.numbers.listing_line);

  if (!s.listing_only) {
    if (run.recorder != nullptr) run.recorder->finish();
    run.recorder.reset();
    // The batches, the memory made ahead and the lookup indexes are gone;
    // the report's order and texts come on top of the whole table, the
    // run's most.
    run.symbols.release_lookup();
    release_free_memory();
    run.top_file_name.clear();
    run.symbols.alpha_finish(run.pool);
    print_report(run.pages, run.settings, run.symbols, run.pool);
    OutStream& count_out = run.output_sink != nullptr ? *run.list_out : run.console;
    count_out.write("\nUnique    Symbols: ");
    count_out.put_int(run.symbols.unique_symbols());
    count_out.put('\n');
  }
  if (run.output_sink != nullptr) {
    run.list_out->finish();
    run.pages.list_file = nullptr;
  }
  if (s.list_to_file) {
    run.pages.list_newline();
    if (run.list_out != nullptr) run.list_out->finish();
    run.pages.list_file = nullptr;
    run.list_out.reset();
    run.list_sink.reset();
  }
  return run.top_file_unopened ? 2 : 0;
}

}  // namespace

int run_qz(const std::vector<std::string>& args, FileSystem& fs, ByteSink& console_sink,
           ByteSink& err, const Threading& threading) {
  auto run = std::make_unique<Run>(fs, console_sink);
  run->threading = threading;
  return run_qz(*run, args, err);
}

int run_qz(Run& r, const std::vector<std::string>& args, ByteSink& err) {
  Run* run = &r;
  ConsoleFailure failure{run, &err};
  run->console.set_fail_hook(console_failed, &failure);
  int status = 0;
  try {
    status = run_phases(*run, args, err);
  } catch (const ExitRequest& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    run->console.write("\nERROR: Out of memory\n");
    status = 1;
  } catch (const std::exception& e) {
    // Nothing the run itself throws ends here; a failure of the platform
    // (a thread or a lock that cannot be had) still ends with a message.
    std::string message = std::string("qz: ") + e.what() + "\n";
    err.write_block(message.data(), message.size());
    err.finish();
    status = 1;
  }
  // The console first: its last message outlives a kill while the list
  // file is written out.
  run->console.disarm();
  run->console.flush();
  // A run ended by an error keeps everything written to the list file so far;
  // if even that cannot be written, it is said.
  if (run->list_out != nullptr) {
    bool already_failed = !run->list_out->ok();
    run->list_out->disarm();
    if (!run->list_out->finish() && !already_failed) {
      say(*run, "\nERROR: Write error on list output file - ", run->settings.list_file_name);
      status = 1;
    }
    run->list_out.reset();
  }
  if (!run->console.finish() && !run->console_failed) {
    run->console_failed = true;
    if (!run->console_sink.broken_pipe()) tell_console_failure(err);
  }
  if (run->console_failed) status = run->console_sink.broken_pipe() ? kBrokenPipeStatus : 1;
  return status;
}

}  // namespace qz
