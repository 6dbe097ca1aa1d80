#include "run/process_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/exit.h"
#include "run/run_state.h"
#include "scan/include_name.h"
#include "scan/reserved.h"
#include "scan/token_scan.h"

namespace qz {

namespace {

// A message for standard output, at its place among the unit's lines;
// written out at once when its turn comes.
void say(UnitWorker& w, const char* text, const std::string& name) {
  std::string message = text + name + '\n';
  w.chunk->records.add(RecordKind::kConsole, message.data(), message.size());
}

// A read failure ends the run, naming the file being read; what was read
// before it is already listed.
[[noreturn]] void read_failed(UnitWorker& w) {
  // Identifiers still waiting for their line get the last one laid out: the
  // run ends before the report, so none is shown, but no line is left unset.
  if (w.recorder != nullptr) {
    for (std::size_t i = 0; i < w.pending; ++i) w.chunk->tokens->set_line(w.pending_at[i], w.layout.lines_numbered);
  }
  if (w.note_occurrences) w.chunk->occurrences.drop_last(w.pending);
  w.pending = 0;
  say(w, "\nERROR: Error while processing input file - ", w.current_file_name);
  exit_run(1);
}

[[noreturn]] void include_name_error(UnitWorker& w, const IncludeLine& line) {
  char text[] = "Error scanning #INCLUDE fileid(0): ";
  text[31] = static_cast<char>('0' + line.fileid_error);
  say(w, text, std::string(1, line.shown));
  exit_run(1);
}

// The characters of a source line laid out once the n characters at run are.
std::size_t line_chars_after(const char* run, std::size_t n, std::size_t before) {
  std::size_t nl = std::string_view(run, n).rfind('\n');
  return nl == std::string_view::npos ? before + n : n - nl - 1;
}

// Lays out a run as listing_write does, stopping at each waiting place to
// take the layout's state there for the identifier that ends at it.
void lay_out_noting(UnitWorker& w, const char* run, std::size_t n) {
  OccurrenceNotes& notes = w.chunk->occurrences;
  std::size_t first = notes.size() - w.pending;
  const char* from = run;
  for (std::size_t i = 0; i < w.pending; ++i) {
    auto k = static_cast<std::size_t>(w.probes[i].at - from);
    w.layout.listing_write(from, k);
    w.line_chars = line_chars_after(from, k, w.line_chars);
    from = w.probes[i].at;
    w.probes[i].line = w.layout.lines_numbered;
    notes.place(first + i, w.layout, w.line_chars);
  }
  auto rest = static_cast<std::size_t>(run + n - from);
  w.layout.listing_write(from, rest);
  w.line_chars = line_chars_after(from, rest, w.line_chars);
}

// The stream's consumer. Identifiers wait for their line number, since the
// layout lags behind the scan and takes the characters read in long runs:
// each waits with the place where it ended, and when the stream hands a run
// to the layout, the layout tells the line count at each of those places.
// A chunk that is full is handed over here, with no identifier waiting.
void consume(void* self, const char* run, std::size_t n) {
  // Every waiting place lies in this run: next_token reads up to each token's
  // end, and the stream hands on all it has read (base/text_stream.h).
  auto* w = static_cast<UnitWorker*>(self);
  if (w->note_occurrences) {
    lay_out_noting(*w, run, n);
  } else {
    w->layout.listing_write(run, n, w->probes, w->pending);
  }
  if (w->pending != 0 && w->recorder != nullptr) {
    TokenBatch& tokens = *w->chunk->tokens;
    for (std::size_t i = 0; i < w->pending; ++i) tokens.set_line(w->pending_at[i], w->probes[i].line);
  }
  w->pending = 0;
  w->file_bytes_left -= std::min<uint64_t>(n, w->file_bytes_left);
  if (w->chunk->full()) {
    w->chunk->end_at(w->layout);
    w->chunk = w->sink->hand_over(std::move(w->chunk));
    w->layout.out = &w->chunk->records;
    w->chunk->start_at(w->layout);
    w->chunk->expect_file(w->file_bytes_left);
  }
}

// Lays out everything read so far and gives every waiting identifier its line.
void catch_up(UnitWorker& w, TextStream& stream) {
  stream.sync();
  if (w.pending != 0) consume(&w, stream.cur(), 0);
}

// Once for every identifier of the run: kept in line where it is called.
[[gnu::always_inline]] inline void add_token(UnitWorker& w, const char* token, int32_t length, const char* end) {
  static_assert(TokenBatch::kText == kTokenLimit + 1);
  if (w.chunk->tokens == nullptr) w.chunk->tokens = w.recorder->acquire();
  // The shard and the hash are worked out here, on a worker, so that
  // neither the ordered stage nor the recording threads spend time on them.
  w.pending_at[w.pending] = w.chunk->tokens->add(*w.symbols, token, static_cast<uint32_t>(length));
  w.probes[w.pending++].at = end;
}

// add_token for a run that notes occurrences, with or without the table.
void add_noted_token(UnitWorker& w, const char* token, int32_t length, const SourceReader& src) {
  std::size_t chars = static_cast<std::size_t>(length);
  if (length == kTokenLimit) chars += src.token_cut;
  if (w.recorder != nullptr) {
    add_token(w, token, length, src.token_end);
    --w.pending;
  }
  w.chunk->occurrences.add(token, static_cast<uint32_t>(length), chars);
  w.probes[w.pending++].at = src.token_end;
}

// From the next numbered line on, the listing shows name's lines from
// file_line on.
void open_segment(UnitWorker& w, const std::string& name, LineNumber file_line) {
  w.chunk->segments.push_back({w.layout.lines_numbered, file_line, name});
}

// Lists and scans the file `name`; returns saved_file_line unchanged. A file
// that cannot be opened, or would nest too deep, is reported and skipped.
LineNumber process_file(UnitWorker& w, const std::string& name, LineNumber saved_file_line) {
  const Settings& settings = *w.settings;
  w.current_file_name = name;
  w.layout.file_line = 1;
  // Tested before any attempt to open, so a file that includes itself ends
  // cleanly instead of running out of file handles.
  if (w.include_depth >= kMaxIncludeDepth) {
    say(w, "\nERROR: Include nesting too deep: ", name);
    return saved_file_line;
  }
  std::unique_ptr<ByteSource> source = w.fs->open_read(name);
  if (source != nullptr && w.run->is_own_output(*source)) source.reset();
  if (source == nullptr) {
    if (w.include_depth == 0) w.chunk->top_unopened = true;
    say(w, "\nERROR: Unable to open input file: ", name);
    return saved_file_line;
  }
  // A device, pipe or terminal is read only in its turn: reading it ahead
  // would take input that a run ended by an earlier file never reads, and
  // could wait for input that never comes.
  std::optional<FileIdentity> id = source->identity();
  if (id && !id->regular) w.sink->wait_for_turn();
  if (w.track_segments) open_segment(w, name, 1);
  w.file_bytes_left = source->expected_bytes();
  w.chunk->expect_file(w.file_bytes_left);
  TextStream stream(std::move(source), &w.read_blocks);
  if (w.include_depth++ == 0) {
    w.chunk->page_starts(w.layout);
    w.chunk->records.add(RecordKind::kPageStart, nullptr, 0);
  }

  SourceReader src;
  src.stream = &stream;
  src.end_flag = 0;
  src.reading = settings.reading;
  stream.set_consumer(&consume, &w);
  const bool noting = w.note_occurrences;
  const bool record = w.recorder != nullptr || noting;
  w.line_chars = 0;

  char token[kTokenLimit + 1] = {};
  int32_t length = 0;
  while (src.end_flag == 0) {
    bool got = token_scan::read_next_token(src, token, length);
    if (src.read_failed) read_failed(w);
    if (!got) continue;
    if (!is_cross_referenced_token(token, static_cast<std::size_t>(length), settings)) continue;
    if (is_include_directive(token, length)) {
      catch_up(w, stream);
      IncludeLine line = read_include_name(src, settings.include_path);
      if (src.read_failed) read_failed(w);
      if (line.fileid_error != 0) include_name_error(w, line);
      if (line.needs_line_end) w.layout.listing_putc('\n');
      bool follow = line.is_system ? settings.include_system : settings.include_local;
      if (follow) {
        uint64_t left = w.file_bytes_left;
        w.layout.file_line = process_file(w, line.name, w.layout.file_line);
        w.file_bytes_left = left;
        w.current_file_name = name;
        w.line_chars = 0;  // the include line's newline was laid out before
        if (w.track_segments) open_segment(w, name, w.layout.file_line);
      }
      continue;
    }
    if (record) {
      if (noting) {
        add_noted_token(w, token, length, src);
      } else {
        add_token(w, token, length, src.token_end);
      }
      if (w.pending == kPendingTokens) catch_up(w, stream);
    }
  }
  // The last line of a file is written here, so it is never lost at the end
  // of the run nor joined to the first line of the next file.
  catch_up(w, stream);
  w.layout.listing_end_file();
  --w.include_depth;
  return saved_file_line;
}

}  // namespace

void process_unit(UnitWorker& worker, const std::string& name) {
  LineLayout& layout = worker.layout;
  layout.out = &worker.chunk->records;
  layout.column = 0;
  layout.line_wrapped = false;
  layout.continuations = 0;
  layout.segment_has_nul = false;
  layout.lines_numbered = 0;
  layout.lines_written = 0;
  worker.chunk->start_at(layout);
  worker.include_depth = 0;
  worker.pending = 0;
  process_file(worker, name, 0);
}

}  // namespace qz
