// End-to-end cases: each folder under tests/golden/ is one run of the real qz
// binary, compared byte for byte with what the case expects.
//
// A case folder holds:
//   args     required; the arguments, one per line (an empty line is an empty
//            argument; an empty file is no argument at all)
//   stdout   required; the expected standard output
//   status   required; the expected exit status, in decimal
//   stderr   optional; the expected standard error (empty when absent)
//   in/      optional; files copied into the empty folder the run starts in
//   out/     optional; files that must exist after the run, byte for byte
//   about    optional; what the case shows, for people
// Any other entry is an error, so a misspelt expected file is never skipped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace fs = std::filesystem;
using qz_test::read_file;

namespace {

std::vector<std::string> read_args(const fs::path& p) {
  std::string text = read_file(p);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    args.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return args;
}

// Shows bytes so that control characters are visible in a failure message.
std::string visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string compare(const std::string& what, const std::string& expected,
                    const std::string& actual) {
  if (expected == actual) return "";
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  std::size_t from = i > 80 ? i - 80 : 0;
  std::ostringstream m;
  m << what << " differs at byte " << i << " (expected " << expected.size() << " bytes, got "
    << actual.size() << ")\n--- expected from byte " << from << ":\n"
    << visible(expected.substr(from, 240)) << "\n--- actual from byte " << from << ":\n"
    << visible(actual.substr(from, 240)) << "\n";
  return m.str();
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(QZ_GOLDEN_DIR)) {
    if (e.is_directory()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, MatchesExpected) {
  fs::path src = fs::path(QZ_GOLDEN_DIR) / GetParam();
  static const std::set<std::string> kKnown = {"args", "stdout", "status", "stderr",
                                               "in",   "out",    "about"};
  for (const auto& e : fs::directory_iterator(src)) {
    std::string name = e.path().filename().string();
    ASSERT_TRUE(kKnown.count(name) != 0) << "unknown entry in case: " << name;
  }
  for (const char* required : {"args", "stdout", "status"}) {
    ASSERT_TRUE(fs::is_regular_file(src / required)) << "case lacks its " << required << " file";
  }

  fs::path work = fs::temp_directory_path() / ("qz-golden-" + GetParam() + "-" +
                                               std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  if (fs::is_directory(src / "in")) {
    fs::copy(src / "in", work, fs::copy_options::recursive);
  }

  // A hang fails the case instead of the whole suite.
  qz_test::Outcome r = qz_test::run_binary(work, read_args(src / "args"), {}, 0, 60);

  std::string status_text = read_file(src / "status");
  EXPECT_EQ(std::atoi(status_text.c_str()), r.status) << "exit status";
  std::string problems = compare("standard output", read_file(src / "stdout"), r.out);
  std::string expected_err = fs::exists(src / "stderr") ? read_file(src / "stderr") : "";
  problems += compare("standard error", expected_err, r.err);
  if (fs::is_directory(src / "out")) {
    for (const auto& e : fs::recursive_directory_iterator(src / "out")) {
      if (!e.is_regular_file()) continue;
      fs::path rel = fs::relative(e.path(), src / "out");
      if (!fs::exists(work / rel)) {
        problems += "expected file " + rel.string() + " was not written\n";
        continue;
      }
      problems += compare("file " + rel.string(), read_file(e.path()), read_file(work / rel));
    }
  }
  EXPECT_TRUE(problems.empty()) << problems;
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& case_info) {
                           std::string n = case_info.param;
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

TEST(GoldenHarness, FindsCaseFolder) { EXPECT_TRUE(fs::is_directory(QZ_GOLDEN_DIR)); }

}  // namespace
