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
//           -o with a name that byte 3 chooses (3)
//   byte 3  where an injected failure happens: after 16 * value bytes;
//           without injected failures, bits 0-1 choose the -o name of
//           byte 2's shape 3: empty, the input f.c, the Names file, out.lst
//   byte 4  how the run is shared out to threads (fuzz_threading): bits 0-1
//           the workers less one (1 to 4), bits 2-3 the recording threads
//           (0: as many as the cores are worth), bits 4-5 the bounds on
//           output ahead (as shipped, a byte with every two new names of a
//           shard sorted on the side, a few KiB, none held ahead of the file
//           being written), bit 6 console and list file written on writer
//           threads
//
// The file is reachable by its own name both as "f.c" and under the default
// include path, so #include "f.c" and #include <f.c> include it again.
// Opens are limited, so that a file including itself several times cannot
// nest into an exponential amount of work: past the limit a file cannot be
// opened, which the run reports and goes on from. Which open fails then
// depends on the order of the opens, so such a run reads its files on one
// worker; an input that cannot name an #include (no "include" in it once
// CRs are dropped) opens each top-level file once, needs no limit, and runs
// on the workers byte 4 chooses.
//
// A run must give exactly what the plain model of support/model/run.h
// gives: status (0, 1 or 2), standard output, standard error and list file.
// When list writes are made to fail, the list file must be a beginning of
// the model's and the console must end with the write error.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/options.h"
#include "support/model_check.h"

namespace qz_fuzz {

/// Opens allowed in one run: enough to reach the include nesting limit.
inline constexpr int kOpenBudget = 100;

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
  static const char* const kListNames[] = {"-o", "-of.c", "-onames", "-oout.lst"};
  const bool faults = (head[2] & 0x30u) != 0;
  if (flags & 8u) args.push_back(shape != 3 ? "-oout.lst" : faults ? "-o" : kListNames[head[3] & 3u]);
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

/// How byte 4 of an input shares the run out: workers, recording threads,
/// bounds; background tells whether the files are written on writer threads.
inline qz::Threading fuzz_threading(const uint8_t* data, std::size_t size, bool& background) {
  const unsigned b = size > 4 ? data[4] : 0u;
  qz::Threading t;
  t.workers = 1 + (b & 3u);
  t.recorders = (b >> 2) & 3u;
  switch ((b >> 4) & 3u) {
    case 1:
      t.ahead_bytes = 1;
      t.head_bytes = 1;
      t.sorted_run = 2;
      break;
    case 2:
      t.ahead_bytes = 4096;
      t.head_bytes = 1024;
      t.memory_budget = 0;
      break;
    case 3:
      t.ahead_bytes = 0;
      t.head_bytes = 0;
      break;
    default:
      break;
  }
  background = (b & 64u) != 0;
  return t;
}

/// True when the text may name an #include: its characters once CRs are
/// dropped, as the stream drops them, hold "include".
inline bool may_include(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (char c : text)
    if (c != '\r') plain += c;
  return plain.find("include") != std::string::npos;
}

/// Runs qz in memory on one fuzz input and holds it to the model.
inline Outcome run_input(const uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const unsigned faults = size > 2 ? (data[2] >> 4) & 3u : 0u;
  const long fail_at = size > 3 ? 16L * data[3] : 0L;
  const long read_fail = (faults & 1u) ? fail_at : -1;
  const long write_limit = (faults & 2u) ? fail_at : -1;
  const std::vector<std::string> args = fuzz_args(data, size);
  const std::string names[] = {"f.c", std::string(qz::kDefaultIncludePath) + "f.c", "names"};

  std::map<std::string, qz_model::ModelFile> files;
  for (const std::string& name : names) files[name] = qz_model::ModelFile{text, read_fail};
  bool background = false;
  const qz::Threading threading = fuzz_threading(data, size, background);
  const int budget = may_include(text) ? kOpenBudget : INT_MAX;
  const qz_test::BothRuns both =
      qz_test::run_both(files, args, budget, "out.lst", write_limit, background, threading);

  Outcome outcome;
  outcome.status = both.got.status;
  outcome.err = both.got.err;
  std::string& problem = outcome.problem;
  if (outcome.status < 0 || outcome.status > 2) problem += "exit status not 0, 1 or 2; ";
  problem += qz_test::differences_with_failed_writes(both, "out.lst", write_limit);
  return outcome;
}

}  // namespace qz_fuzz
