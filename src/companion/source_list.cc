#include "companion/source_list.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/name_match.h"
#include "base/parallel.h"
#include "base/text_stream.h"
#include "scan/include_name.h"
#include "scan/tokens.h"
#include "companion/tool_io.h"

namespace qz {

namespace {

namespace fsys = std::filesystem;

// Counts the line ends of the characters the scan has taken.
struct LineCounter {
  LineNumber newlines = 0;
  static void consume(void* self, const char* run, std::size_t n) {
    static_cast<LineCounter*>(self)->newlines += std::count(run, run + n, '\n');
  }
};

// A Names file is read as text, line by line, and qz reads a backslash in a
// name as '/': a path holding a line end, a CR, a Ctrl-Z or a backslash
// would name another file there.
bool fits_names_file(const std::string& path) {
  return path.find_first_of(std::string_view("\n\r\x1a\\", 4)) == std::string::npos;
}

struct Walk {
  std::vector<std::string> patterns;
  std::vector<std::string> found;
  ByteSink* err = nullptr;
  std::string_view program;
  bool failed = false;

  bool wanted(const std::string& file_name) const {
    for (const std::string& p : patterns) {
      if (name_matches(p, file_name)) return true;
    }
    return false;
  }

  // Lists the folder `dir` (opened as `open`), whose paths start with
  // `shown`, and the folders below it.
  void folder(const fsys::path& open, const std::string& shown) {
    std::error_code ec;
    fsys::directory_iterator it(open, ec);
    if (ec) {
      cannot_read(open, ec);
      return;
    }
    std::vector<std::string> below;
    for (; it != fsys::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code sec;
      fsys::file_status st = it->symlink_status(sec);
      std::string leaf = it->path().filename().string();
      if (sec) {
        // Too long a path, or a folder that may be listed but not searched.
        tell(*err, program, "cannot read " + shown_path(shown + leaf) + ": " + sec.message());
        failed = true;
        continue;
      }
      if (fsys::is_symlink(st)) continue;
      if (fsys::is_directory(st)) {
        below.push_back(leaf);
      } else if (fsys::is_regular_file(st) && wanted(leaf)) {
        found.push_back(shown + leaf);
      }
    }
    if (ec) cannot_read(open, ec);
    for (const std::string& leaf : below) folder(open / leaf, shown + leaf + "/");
  }

  void cannot_read(const fsys::path& dir, const std::error_code& ec) {
    tell(*err, program, "cannot read folder " + shown_path(dir.string()) + ": " + ec.message());
    failed = true;
  }
};

}  // namespace

NameProblem check_includes(FileSystem& fs, const std::string& name) {
  NameProblem problem;
  std::unique_ptr<ByteSource> source = fs.open_read(name);
  if (source == nullptr) {
    problem.unreadable = fs.unreadable_reason(name);
    if (problem.unreadable.empty()) problem.unreadable = "cannot be opened";
    return problem;
  }
  TextStream stream(std::move(source));
  LineCounter counter;
  stream.set_consumer(&LineCounter::consume, &counter);
  SourceReader src;
  src.stream = &stream;
  // The token loop of a run, less the listing and the recording: only the
  // directive word matters here, and it passes every reserved-word filter.
  char token[kTokenLimit + 1] = {};
  int32_t length = 0;
  while (src.end_flag == 0) {
    bool got = next_token(src, token, length);
    if (src.read_failed) break;
    if (!got || !is_include_directive(token, length)) continue;
    stream.sync();
    LineNumber line = counter.newlines + 1;
    IncludeLine include = read_include_name(src, std::string());
    if (src.read_failed) break;
    if (include.fileid_error != 0) {
      problem.fileid_error = include.fileid_error;
      problem.shown = include.shown;
      problem.line = line;
      return problem;
    }
  }
  problem.read_failed = src.read_failed;
  return problem;
}

std::string left_out_message(const std::string& given_path, const NameProblem& p) {
  const std::string path = shown_path(given_path);
  if (!p.unreadable.empty()) return "cannot read " + path + ": " + p.unreadable;
  if (p.bad_name) {
    return path + ": left out: a line end, carriage return, Ctrl-Z or backslash in the path "
                  "cannot stand in a Names file";
  }
  if (p.read_failed) return path + ": left out: read error";
  std::string text = path + ":" + std::to_string(p.line) + ": left out: ";
  switch (p.fileid_error) {
    case 1:
      return text + "#include and no name before the end of the file "
                    "(qz: Error scanning #INCLUDE fileid(1))";
    case 2:
      return text + "#include name begins with '" + shown_byte(p.shown) +
             "', not '<' or '\"' (qz: Error scanning #INCLUDE fileid(2): " + shown_byte(p.shown) + ")";
    default:
      return text + "#include name not closed by " + shown_byte(p.shown) +
             " before the end of the file (qz: Error scanning #INCLUDE fileid(3): " +
             shown_byte(p.shown) + ")";
  }
}

bool list_sources(std::string_view program, const std::vector<std::string>& folders,
                  const std::vector<std::string>& patterns, std::vector<std::string>& files, ByteSink& err) {
  Walk walk;
  walk.err = &err;
  walk.program = program;
  walk.patterns = patterns;
  if (walk.patterns.empty()) walk.patterns = {"*.c", "*.h"};
  for (const std::string& f : folders) {
    std::error_code ec;
    if (!fsys::is_directory(f, ec)) {
      tell(err, program, shown_path(f) + ": not a folder");
      walk.failed = true;
      continue;
    }
    std::string shown = f == "." ? std::string() : (f.ends_with('/') ? f : f + "/");
    walk.folder(f, shown);
  }
  std::vector<std::string>& paths = walk.found;
  // std::string compares as memcmp does: the order of LC_ALL=C sort.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

  std::vector<NameProblem> problems(paths.size());
  WorkerPool pool(worker_count(paths.size(), 8));
  pool.share_out(paths.size(), [&](std::size_t i) {
    if (!fits_names_file(paths[i])) {
      problems[i].bad_name = true;
      return;
    }
    RealFileSystem fs;
    problems[i] = check_includes(fs, paths[i]);
  });
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (problems[i].any()) {
      tell(err, program, left_out_message(paths[i], problems[i]));
      // A file qz could not open ends its run with status 2: an error here.
      if (!problems[i].unreadable.empty()) walk.failed = true;
      continue;
    }
    files.push_back(std::move(paths[i]));
  }
  return !walk.failed;
}

}  // namespace qz
