#include "scan/input.h"

#include <cstring>

#include "driver/run.h"
#include "scan/reserved.h"
#include "scan/tokens.h"

namespace qz {

namespace {

// A character of an #include line, read straight from the stream: -1 at the
// end of the data; a read failure ends the run as in the scanner.
int include_char(SourceReader& src) {
  int c = src.stream->get();
  if (c != TextStream::kEnd) return c;
  read_char_at_end(src);
  return -1;
}

[[noreturn]] void include_name_error(Run& run, SourceReader& src, int which, char c) {
  src.stream->sync();
  run.console.write("Error scanning #INCLUDE fileid(");
  run.console.put(static_cast<char>('0' + which));
  run.console.write("): ");
  run.console.put(c);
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
    std::memcpy(batch->text[count], token, TokenBatch::kText);
    batch->lengths[count] = static_cast<uint32_t>(length);
    probes[count].at = end;
    ++count;
  }

  bool full() const { return count == TokenBatch::kMax; }

  static void consume(void* self, const char* run, std::size_t n) {
    auto* p = static_cast<PendingTokens*>(self);
    p->listing->listing_write(run, n, p->probes, p->count);
    if (p->count == 0) return;
    for (std::size_t i = 0; i < p->count; ++i) p->batch->lines[i] = p->probes[i].line;
    p->batch->count = p->count;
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

void report_file(Run& run, const char* message, const std::string& name) {
  run.console.write(message);
  run.console.write(name);
  run.console.put('\n');
}

}  // namespace

void read_include_name(Run& run, SourceReader& src, std::string& name, bool& is_system) {
  // Every character read here reaches the listing through the stream, so
  // the include line is listed exactly as it stands; nothing of it is scanned.
  TextStream& in = *src.stream;
  int c;
  do {
    c = include_char(src);
    // The end of the data shows as the end-of-file value, code 255 as %c.
    if (c < 0) include_name_error(run, src, 1, '\xff');
  } while (c == ' ' || c == '\t' || c == '\n');
  char close = '\0';
  if (c == '<') {
    is_system = true;
    close = '>';
  } else if (c == '"') {
    is_system = false;
    close = '"';
  } else {
    include_name_error(run, src, 2, static_cast<char>(c));
  }
  name.clear();
  if (is_system) name = run.settings.include_path;
  for (;;) {
    c = include_char(src);
    if (c < 0) include_name_error(run, src, 3, close);
    if (c == close) break;
    if (c != ' ') name.push_back(static_cast<char>(c));
  }
  // The name is a C string: a NUL read inside it ends it.
  std::size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  do {
    c = include_char(src);
  } while (c >= 0 && c != '\n');
  in.sync();
  // A line ended by the end of the data still gets its line end.
  if (c < 0) run.listing.listing_putc('\n');
}

int32_t process_file(Run& run, const std::string& name, int32_t saved_file_line) {
  run.current_file_name = name;
  run.listing.file_line = 1;
  // Tested before any attempt to open, so a file that includes itself ends
  // cleanly instead of running out of file handles.
  if (run.include_depth >= kMaxIncludeDepth) {
    report_file(run, "\nERROR: Include nesting too deep: ", name);
    return saved_file_line;
  }
  // The list file itself is never read: it grows as fast as it is read, so
  // listing it would never end.
  bool is_list_file = run.list_sink != nullptr && run.fs.same_file(name, run.settings.list_file_name);
  std::unique_ptr<ByteSource> source = is_list_file ? nullptr : run.fs.open_read(name);
  if (source == nullptr) {
    report_file(run, "\nERROR: Unable to open input file: ", name);
    return saved_file_line;
  }
  TextStream stream(std::move(source), &run.read_blocks);
  if (run.include_depth++ == 0) run.pages.print_page_header();

  SourceReader src;
  src.stream = &stream;
  src.end_flag = 0;
  src.listing = &run.listing;
  src.console = &run.console;
  src.current_file_name = &run.current_file_name;
  std::unique_ptr<PendingTokens> pending;
  if (run.settings.listing_only) {
    attach_listing(src);
  } else {
    pending.reset(new PendingTokens);  // its arrays need no clearing
    pending->listing = &run.listing;
    pending->recorder = run.recorder.get();
    stream.set_consumer(&PendingTokens::consume, pending.get());
  }

  char token[kTokenLimit + 1] = {};
  int32_t length = 0;
  std::string include_name;
  bool is_system = false;
  while (src.end_flag == 0) {
    if (next_token(src, token, length) == 0) continue;
    if (is_cross_referenced(token, static_cast<std::size_t>(length), run.settings) == 0) continue;
    if (length == 8 && std::memcmp(token, "#include", 8) == 0) {
      catch_up(stream, pending.get());
      read_include_name(run, src, include_name, is_system);
      bool follow = is_system ? run.settings.include_system : run.settings.include_local;
      if (follow) {
        run.listing.file_line = process_file(run, include_name, run.listing.file_line);
        run.current_file_name = name;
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
