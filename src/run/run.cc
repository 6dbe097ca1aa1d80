#include "run/run.h"

#include <cstring>
#include <new>

#include "run/process_file.h"
#include "xref/report.h"

namespace qz {

Run::Run(FileSystem& file_system, ByteSink& sink)
    : fs(file_system), console(&sink), pool(worker_count(2, 8)) {
  pages.settings = &settings;
  pages.console = &console;
  pages.top_file_name = &top_file_name;
  pages.listing_line = &listing.listing_line;
  listing.pages = &pages;
}

namespace {

struct ConsoleFailure {
  Run* run;
  ByteSink* err;
};

void console_failed(void* context) {
  auto* f = static_cast<ConsoleFailure*>(context);
  f->run->console_failed = true;
  static const char kMessage[] = "qz: write error on standard output\n";
  f->err->write_block(kMessage, sizeof kMessage - 1);
  f->err->finish();
  exit_run(1);
}

void list_failed(void* context) { static_cast<Pages*>(context)->list_write_failed(); }

void say(Run& run, const char* text, const std::string& name) {
  run.console.write(text);
  run.console.write(name);
  run.console.put('\n');
}

void read_names_file(Run& run) {
  std::unique_ptr<ByteSource> source = run.fs.open_read(run.settings.names_file_name);
  if (source == nullptr) {
    say(run, "ERROR: Unable to open Names file - ", run.settings.names_file_name);
    exit_run(1);
  }
  TextStream names(std::move(source));
  std::string line;
  while (names.read_line(line)) {
    // A name is a C string: a NUL byte in the line ends it.
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    run.top_file_name = line;
    process_file(run, run.top_file_name, 0);
  }
  if (names.failed()) {
    say(run, "\nERROR: Error while reading Names file - ", run.settings.names_file_name);
    exit_run(1);
  }
}

void run_phases(Run& run, const std::vector<std::string>& args) {
  Settings& s = run.settings;
  if (args.size() < 2) usage_error(run.console, 'f');
  parse_options(args, s, run.console);

  if (run.output_sink != nullptr) {
    // A companion's run: everything but the messages goes to its sink.
    s.list_to_file = false;
    run.list_out = std::make_unique<OutStream>(run.output_sink);
    run.list_out->set_fail_hook(list_failed, &run.pages);
    run.pages.list_file = run.list_out.get();
  } else if (s.list_to_file) {
    run.list_sink = run.fs.open_write(s.list_file_name);
    if (run.list_sink == nullptr) {
      say(run, "ERROR: Unable to create list file - ", s.list_file_name);
      exit_run(1);
    }
    run.list_out = std::make_unique<OutStream>(run.list_sink.get());
    run.list_out->set_fail_hook(list_failed, &run.pages);
    run.pages.list_file = run.list_out.get();
    run.console.write("QZ: C XREF Utility  v2.0\n\n");
  }

  if (!s.listing_only) {
    unsigned threads = Recorder::recording_threads(usable_cores());
    run.symbols.set_shards(threads == 0 ? 1 : threads);
    run.symbols.init(&run.console);
    run.recorder = std::make_unique<Recorder>(run.symbols, run.console, threads != 0);
  }
  run.listing.alloc_line_buffer(s, run.console);
  if (s.include_path.empty()) s.include_path = kDefaultIncludePath;

  for (std::size_t a = 1; a < args.size(); ++a) {
    run.top_file_name = args[a];
    if (!run.top_file_name.empty() && run.top_file_name[0] == '-') continue;
    process_file(run, run.top_file_name, 0);
  }
  if (s.use_names_file) read_names_file(run);
  if (run.line_map != nullptr) run.line_map->close(run.listing.listing_line);

  if (!s.listing_only) {
    run.recorder->finish();
    run.recorder.reset();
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
    run.list_out->finish();
    run.pages.list_file = nullptr;
    run.list_out.reset();
    run.list_sink.reset();
  }
}

}  // namespace

int run_qz(const std::vector<std::string>& args, FileSystem& fs, ByteSink& console_sink,
           ByteSink& err) {
  auto run = std::make_unique<Run>(fs, console_sink);
  return run_qz(*run, args, err);
}

int run_qz(Run& r, const std::vector<std::string>& args, ByteSink& err) {
  Run* run = &r;
  ConsoleFailure failure{run, &err};
  run->console.set_fail_hook(console_failed, &failure);
  int status = 0;
  try {
    run_phases(*run, args);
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
  run->console.disarm();
  if (!run->console.finish() && !run->console_failed) {
    static const char kMessage[] = "qz: write error on standard output\n";
    err.write_block(kMessage, sizeof kMessage - 1);
    err.finish();
    status = 1;
  }
  if (run->console_failed) status = 1;
  return status;
}

}  // namespace qz
