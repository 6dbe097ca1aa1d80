#include "run/process_file.h"

#include <cstring>

#include "run/run.h"
#include "scan/include_name.h"
#include "scan/reserved.h"
#include "scan/tokens.h"

namespace qz {

namespace {

// A read failure ends the run, naming the file being read; what was read
// before it is already listed.
[[noreturn]] void read_failed(Run& run) {
  run.console.write("\nERROR: Error while processing input file - ");
  run.console.write(run.current_file_name);
  run.console.put('\n');
  exit_run(1);
}

[[noreturn]] void include_name_error(Run& run, const IncludeLine& line) {
  run.console.write("Error scanning #INCLUDE fileid(");
  run.console.put(static_cast<char>('0' + line.fileid_error));
  run.console.write("): ");
  run.console.put(line.shown);
  run.console.put('\n');
  exit_run(1);
}

// Identifiers whose line number is not known yet: the listing lags behind
// the scan, and takes the characters read in long runs. Each token waits
// with the place where it ended; when the stream hands a run to the
// listing, the listing tells the line number at each of those places, and
// the batch goes to the recorder, which records the tokens in their order.
struct PendingTokens {
  Listing* listing = nullptr;
  Recorder* recorder = nullptr;
  TokenBatch* batch = nullptr;
  std::size_t count = 0;
  LineProbe probes[TokenBatch::kMax];

  void add(const char* token, int32_t length, const char* end) {
    if (batch == nullptr) batch = recorder->acquire();
    // The whole buffer, a fixed size the compiler copies without a call.
    static_assert(TokenBatch::kText == kTokenLimit + 1);
    batch->add(token, static_cast<uint32_t>(length));
    probes[count].at = end;
    ++count;
  }

  bool full() const { return count == TokenBatch::kMax; }

  static void consume(void* self, const char* run, std::size_t n) {
    // Every waiting place lies in this run: next_token reads up to each token's
    // end, and the stream hands on all it has read (base/text_stream.h).
    auto* p = static_cast<PendingTokens*>(self);
    p->listing->listing_write(run, n, p->probes, p->count);
    if (p->count == 0) return;
    p->batch->base = 0;
    for (std::size_t i = 0; i < p->count; ++i) p->batch->local[i] = p->probes[i].line;
    TokenBatch* done = p->batch;
    p->batch = nullptr;
    p->count = 0;
    p->recorder->submit(done);
  }
};

// Lists everything read so far and hands every waiting token on.
void catch_up(TextStream& stream, PendingTokens* pending) {
  stream.sync();
  if (pending != nullptr && pending->count != 0) PendingTokens::consume(pending, stream.cur(), 0);
}

// Flushed at once, so that a run killed later keeps the message.
void report_file(Run& run, const char* message, const std::string& name) {
  run.console.write(message);
  run.console.write(name);
  run.console.put('\n');
  run.console.flush();
}


}  // namespace

LineNumber process_file(Run& run, const std::string& name, LineNumber saved_file_line) {
  run.current_file_name = name;
  run.listing.file_line = 1;
  // Tested before any attempt to open, so a file that includes itself ends
  // cleanly instead of running out of file handles.
  if (run.include_depth >= kMaxIncludeDepth) {
    report_file(run, "\nERROR: Include nesting too deep: ", name);
    return saved_file_line;
  }
  std::unique_ptr<ByteSource> source = run.fs.open_read(name);
  if (source != nullptr && run.is_own_output(*source)) source.reset();
  if (source == nullptr) {
    if (run.include_depth == 0) run.top_file_unopened = true;
    report_file(run, "\nERROR: Unable to open input file: ", name);
    return saved_file_line;
  }
  if (run.line_map != nullptr) run.line_map->open_segment(run.listing.listing_line, name, 1);
  TextStream stream(std::move(source), &run.read_blocks);
  if (run.include_depth++ == 0) run.pages.print_page_header();

  SourceReader src;
  src.stream = &stream;
  src.end_flag = 0;
  std::unique_ptr<PendingTokens> pending;
  if (run.settings.listing_only) {
    stream.set_consumer(&Listing::consume, &run.listing);
  } else {
    pending.reset(new PendingTokens);  // its arrays need no clearing
    pending->listing = &run.listing;
    pending->recorder = run.recorder.get();
    stream.set_consumer(&PendingTokens::consume, pending.get());
  }

  char token[kTokenLimit + 1] = {};
  int32_t length = 0;
  while (src.end_flag == 0) {
    bool got = next_token(src, token, length);
    if (src.read_failed) read_failed(run);
    if (!got) continue;
    if (!is_cross_referenced(token, static_cast<std::size_t>(length), run.settings)) continue;
    if (length == 8 && std::memcmp(token, "#include", 8) == 0) {
      catch_up(stream, pending.get());
      IncludeLine line = read_include_name(src, run.settings.include_path);
      if (src.read_failed) read_failed(run);
      if (line.fileid_error != 0) include_name_error(run, line);
      if (line.needs_line_end) run.listing.listing_putc('\n');
      bool follow = line.is_system ? run.settings.include_system : run.settings.include_local;
      if (follow) {
        run.listing.file_line = process_file(run, line.name, run.listing.file_line);
        run.current_file_name = name;
        if (run.line_map != nullptr) {
          run.line_map->open_segment(run.listing.listing_line, name, run.listing.file_line);
        }
      }
      continue;
    }
    if (pending != nullptr) {
      pending->add(token, length, src.token_end);
      if (pending->full()) catch_up(stream, pending.get());
    }
  }
  // The last line of a file is written here, so it is never lost at the end
  // of the run nor joined to the first line of the next file.
  catch_up(stream, pending.get());
  run.listing.listing_end_file();
  --run.include_depth;
  return saved_file_line;
}

}  // namespace qz
