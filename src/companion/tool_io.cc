#include "companion/tool_io.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "base/exit.h"
#include "base/options.h"
#include "base/out_stream.h"

#ifndef QZ_VERSION
#define QZ_VERSION "unknown"
#endif

namespace qz {

namespace {

// The program companion_main runs, for the message of an exception no
// thread caught.
std::string_view running_program = "qz";

// What a failure that ended the work says: out of memory, or its own words.
// The text lives as long as the exception that failure holds.
const char* failure_reason(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Tells of the failure on standard error, with nothing to allocate.
void tell_failure(const std::exception_ptr& failure) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(running_program.size()), running_program.data(),
               failure_reason(failure));
}

// An exception that left a thread of its own: told as one on main()'s
// thread would be, status 2 (any file being written is only ever a new
// name, so nothing old is lost). A terminate with no exception is a fault
// of the program, and aborts.
[[noreturn]] void end_on_uncaught() {
  std::exception_ptr failure = std::current_exception();
  if (!failure) std::abort();
  tell_failure(failure);
  std::_Exit(2);
}

}  // namespace

int companion_main(std::string_view program, int argc, char** argv, ClosedPipe closed_pipe,
                   const CompanionFn& run) {
  running_program = program;
  std::set_terminate(end_on_uncaught);
  ignore_broken_pipe();
  RealFileSystem fs;
  FileSink out(stdout, false);
  FileSink err(stderr, false);
  int status = 2;
  try {
    std::vector<std::string> args(argv, argv + argc);
    status = run(args, fs, out, err);
  } catch (...) {
    // Memory or a thread that cannot be had: said, never a crash.
    tell_failure(std::current_exception());
    return 2;
  }
  if (closed_pipe == ClosedPipe::kEndQuietly && status == kBrokenPipeStatus) end_by_broken_pipe();
  return status;
}

int write_whole(ByteSink& out, std::string_view text, ClosedPipe closed_pipe) {
  OutStream stream(&out);
  stream.write(text);
  if (stream.finish()) return 0;
  return closed_pipe == ClosedPipe::kEndQuietly && out.broken_pipe() ? kBrokenPipeStatus : 2;
}

void tell(ByteSink& err, std::string_view program, std::string_view text) {
  std::string line;
  line.append(program).append(": ").append(text).push_back('\n');
  err.write_block(line.data(), line.size());
}

int usage_failure(ByteSink& err, std::string_view program, std::string_view text) {
  tell(err, program, text);
  std::string hint = "Try '";
  hint.append(program).append(" --help' for more information.\n");
  err.write_block(hint.data(), hint.size());
  return 2;
}

std::string_view qz_version() { return QZ_VERSION; }

std::string version_line(std::string_view program) {
  std::string line(program);
  line.append(" (qz) ").append(qz_version()).append("\n");
  return line;
}

std::string qz_switch_error(const std::string& arg) {
  Settings scratch;
  char code = read_options({"qz", arg}, scratch);
  return code == '\0' ? std::string() : usage_reason(code);
}

std::string shown_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 32 && u < 127) return std::string(1, c);
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", u);
  return buf;
}

std::string shown_path(std::string_view path) {
  std::string shown;
  shown.reserve(path.size());
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': shown += "\\\\"; continue;
      case '\n': shown += "\\n"; continue;
      case '\r': shown += "\\r"; continue;
      case '\t': shown += "\\t"; continue;
      case '\a': shown += "\\a"; continue;
      case '\b': shown += "\\b"; continue;
      case '\f': shown += "\\f"; continue;
      case '\v': shown += "\\v"; continue;
      default: break;
    }
    if (u >= 32 && u != 127) {
      shown.push_back(c);
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03o", u);
    shown += buf;
  }
  return shown;
}

}  // namespace qz
