// One qz run driven by a fuzz input, shared by the libFuzzer target and the
// test that replays saved inputs. The whole input is the source file f.c,
// held in memory; its first four bytes also choose the switches:
//
//   byte 0  bit 0 -r, bit 1 -s, bit 2 -l, bit 3 -o (to an in-memory list
//           file), bit 4 -q, bits 5-6 inclusion (none, -i, -is, -il),
//           bit 7 -f with the input itself as the Names file
//   byte 1  0: no -w; otherwise -w(20 + value), partly out of range
//   byte 2  low nibble 0: no -t; otherwise -t(value), partly out of range;
//           bits 4-5: reads fail (1), list writes fail (2), both (3);
//           bits 6-7: the file name before the switches (1), given twice (2),
//           -o with an empty name (3)
//   byte 3  where an injected failure happens: after 16 * value bytes
//
// The file is reachable by its own name both as "f.c" and under the default
// include path, so #include "f.c" and #include <f.c> include it again.
// Opens are limited, so that a file including itself several times cannot
// nest into an exponential amount of work: past the limit a file cannot be
// opened, which the run reports and goes on from.
//
// Besides ending with status 0 or 1 and nothing on standard error, a run is
// held to what can be told without a second qz: a bad -w or -t value is a
// usage error that creates no list file; a run with no injected failure, no
// Names file, a list file that can be created and no "#include" in its text
// ends with status 0; and such a run with -l and -o writes exactly the
// listing that the layout rules give (expected_list.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/platform.h"
#include "driver/run.h"
#include "expected_list.h"

namespace qz_fuzz {

/// Opens allowed in one run: enough to reach the include nesting limit.
inline constexpr int kOpenBudget = 100;

/// Files in memory, with a limited number of opens for reading.
class BudgetFileSystem final : public qz::FileSystem {
 public:
  /// Opens name while the budget lasts; nullptr afterwards.
  std::unique_ptr<qz::ByteSource> open_read(const std::string& name) override {
    if (opens_ >= kOpenBudget) return nullptr;
    ++opens_;
    return files.open_read(name);
  }
  /// Creates name in memory.
  std::unique_ptr<qz::ByteSink> open_write(const std::string& name) override {
    return files.open_write(name);
  }

  qz::MemoryFileSystem files;  ///< the files of the run

 private:
  int opens_ = 0;
};

/// Standard output of a fuzz run: counted, not kept.
class DiscardSink final : public qz::ByteSink {
 public:
  /// Counts n bytes.
  bool write_block(const char*, std::size_t n) override {
    bytes += n;
    return true;
  }
  std::size_t bytes = 0;  ///< bytes written
};

/// Standard error of a fuzz run: kept, since nothing may arrive there.
class KeepSink final : public qz::ByteSink {
 public:
  /// Appends n bytes.
  bool write_block(const char* buf, std::size_t n) override {
    text.append(buf, n);
    return true;
  }
  std::string text;  ///< bytes written
};

/// How a fuzz run ended.
struct Outcome {
  int status = -1;      ///< exit status of the run
  std::string err;      ///< what reached standard error
  std::string problem;  ///< how the run broke a rule; empty when it kept them
};

/// The command line that the first bytes of an input choose.
inline std::vector<std::string> fuzz_args(const uint8_t* data, std::size_t size) {
  uint8_t head[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < 4 && i < size; ++i) head[i] = data[i];
  const unsigned flags = head[0];
  const unsigned shape = head[2] >> 6;
  std::vector<std::string> args{"qz"};
  if (shape == 1) args.push_back("f.c");
  if (flags & 1u) args.push_back("-r");
  if (flags & 2u) args.push_back("-s");
  if (flags & 4u) args.push_back("-l");
  if (flags & 8u) args.push_back(shape == 3 ? "-o" : "-oout.lst");
  if (flags & 16u) args.push_back("-q");
  static const char* const kInclude[] = {nullptr, "-i", "-is", "-il"};
  if (const char* inc = kInclude[(flags >> 5) & 3u]) args.push_back(inc);
  if (flags & 128u) args.push_back("-fnames");
  if (head[1] != 0) args.push_back("-w" + std::to_string(20 + head[1]));
  if ((head[2] & 15u) != 0) args.push_back("-t" + std::to_string(head[2] & 15u));
  if (shape != 1) args.push_back("f.c");
  if (shape == 2) args.push_back("f.c");
  return args;
}

/// Runs qz in memory on one fuzz input.
inline Outcome run_input(const uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const unsigned faults = size > 2 ? (data[2] >> 4) & 3u : 0u;
  const long fail_at = size > 3 ? 16L * data[3] : 0L;

  BudgetFileSystem fs;
  const long read_fail = (faults & 1u) ? fail_at : -1;
  fs.files.add("f.c", text, read_fail);
  fs.files.add(std::string(qz::kDefaultIncludePath) + "f.c", text, read_fail);
  fs.files.add("names", text, read_fail);
  if (faults & 2u) fs.files.limit_writes("out.lst", fail_at);

  DiscardSink out;
  KeepSink err;
  Outcome outcome;
  outcome.status = qz::run_qz(fuzz_args(data, size), fs, out, err);
  outcome.err = err.text;
  if (outcome.status != 0 && outcome.status != 1) outcome.problem = "exit status not 0 or 1";
  if (!outcome.err.empty()) outcome.problem += "; output on standard error";

  const unsigned flags = size > 0 ? data[0] : 0u;
  const unsigned width_code = size > 1 ? data[1] : 0u;
  const unsigned tab = size > 2 ? data[2] & 15u : 0u;
  const unsigned shape = size > 2 ? data[2] >> 6 : 0u;
  const int width = width_code == 0 ? 78 : static_cast<int>(20 + width_code);
  const bool bad_switch = width < 31 || width > 254 || (tab != 0 && (tab < 2 || tab > 10));
  const bool to_list = (flags & 8u) != 0 && shape != 3;
  const std::string listed = text_mode(text);
  if (bad_switch) {
    if (outcome.status != 1) outcome.problem += "; a bad -w or -t value was taken";
    if (fs.files.written.count("out.lst") != 0) outcome.problem += "; list file made before a usage error";
    return outcome;
  }
  const bool plain = faults == 0 && (flags & 128u) == 0 && ((flags & 8u) == 0 || to_list) &&
                     listed.find("#include") == std::string::npos;
  if (!plain) return outcome;
  if (outcome.status != 0) outcome.problem += "; a plain run did not end with status 0";
  if (to_list && (flags & 4u) != 0) {
    ExpectedList list(width, tab == 0 ? 4 : static_cast<int>(tab));
    for (int copy = 0; copy < (shape == 2 ? 2 : 1); ++copy) {
      list.begin_file("f.c");
      list.put_all(listed);
      list.end_file();
    }
    list.report_line("");  // the line end that closes the list file
    if (fs.files.written["out.lst"] != list.out) outcome.problem += "; listing differs from the rules";
  }
  return outcome;
}

}  // namespace qz_fuzz
