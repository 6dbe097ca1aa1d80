// Files written under a new name and renamed, and scratch files: what a
// reader of the folder sees at each step.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/file_replace.h"

namespace {

namespace fsys = std::filesystem;

std::string read_all(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name of a test's file: its thread and its number.
std::string file_name(int thread, int number) {
  std::string name = "f";
  name += std::to_string(thread);
  name += '-';
  name += std::to_string(number);
  return name;
}

std::size_t entries(const fsys::path& dir) {
  return static_cast<std::size_t>(std::distance(fsys::directory_iterator(dir), fsys::directory_iterator()));
}

struct Folder {
  fsys::path path;
  Folder() {
    std::string t = (fsys::temp_directory_path() / "qz-replace.XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~Folder() { fsys::remove_all(path); }
};

TEST(ReplacementFile, TheTargetIsTheOldFileUntilCommitted) {
  Folder dir;
  fsys::path target = dir.path / "out.pdf";
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0640);
  {
    qz::ReplacementFile f;
    ASSERT_TRUE(f.open(target.string()));
    std::fputs("new", f.file());
    std::fflush(f.file());
    EXPECT_EQ(read_all(target), "old");
    EXPECT_EQ(entries(dir.path), 2u);  // the target and the hidden new file
    ASSERT_TRUE(f.commit());
  }
  EXPECT_EQ(read_all(target), "new");
  EXPECT_EQ(entries(dir.path), 1u);
  EXPECT_EQ(fsys::status(target).permissions() & fsys::perms::all,
            fsys::perms::owner_read | fsys::perms::owner_write | fsys::perms::group_read);
}

TEST(ReplacementFile, NotCommittedLeavesNothing) {
  Folder dir;
  fsys::path target = dir.path / "out.pdf";
  {
    qz::ReplacementFile f;
    ASSERT_TRUE(f.open(target.string()));
    std::fputs("half", f.file());
  }
  EXPECT_EQ(entries(dir.path), 0u);
  qz::ReplacementFile missing;
  EXPECT_FALSE(missing.open((dir.path / "no" / "out.pdf").string()));
}

// The target is the old file whole until the rename, and the new one whole
// after it; a writer stopped before the rename leaves the target alone.
TEST(ReplacementFile, TheTargetIsOldOrNewNeverHalf) {
  Folder dir;
  std::string target = (dir.path / "t").string();
  std::ofstream(target) << "old";
  {
    qz::ReplacementFile f;
    ASSERT_TRUE(f.open(target));
    ASSERT_TRUE(f.write("new "));
    std::fflush(f.file());
    EXPECT_EQ(read_all(target), "old");
    ASSERT_TRUE(f.write("text"));
    ASSERT_TRUE(f.commit());
  }
  EXPECT_EQ(read_all(target), "new text");
  {
    // Dropped without commit: the temporary file goes, the target stays.
    qz::ReplacementFile f;
    ASSERT_TRUE(f.open(target));
    ASSERT_TRUE(f.write("partial"));
  }
  EXPECT_EQ(read_all(target), "new text");
  EXPECT_EQ(entries(dir.path), 1u);
  {
    // A crash between writing and renaming: the temporary file is left, the
    // target is the old file whole.
    qz::ReplacementFile f;
    ASSERT_TRUE(f.open(target));
    ASSERT_TRUE(f.write("crash"));
    std::string temp = f.temporary_name();
    f.abandon_for_test();
    EXPECT_EQ(read_all(temp), "crash");
  }
  EXPECT_EQ(read_all(target), "new text");
  EXPECT_EQ(entries(dir.path), 2u);
  // A folder that is not there: the reason, nothing written.
  std::string why;
  EXPECT_FALSE(qz::write_file_atomically((dir.path / "no/such").string(), "x", &why));
  EXPECT_EQ(why, "No such file or directory");
}

// Two replacements open at once, then a termination signal: the process
// ends by the signal and neither temporary file is left, while the targets
// stay their old selves.
TEST(ReplacementFile, ASignalRemovesEveryOpenReplacement) {
  Folder dir;
  fsys::path a = dir.path / "a";
  fsys::path b = dir.path / "b";
  std::ofstream(a) << "old a";
  std::ofstream(b) << "old b";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qz::ReplacementFile fa;
    qz::ReplacementFile fb;
    if (!fa.open(a.string()) || !fb.open(b.string())) ::_exit(3);
    fa.write("half a");
    fb.write("half b");
    if (entries(dir.path) != 4) ::_exit(4);
    ::kill(::getpid(), SIGTERM);
    ::_exit(5);  // not reached: the signal ends the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(entries(dir.path), 2u);
  EXPECT_EQ(read_all(a), "old a");
  EXPECT_EQ(read_all(b), "old b");
}

// Replacements written and committed from several threads at once, more
// of them than threads, each its own target: every target whole, nothing
// else left in the folder.
TEST(ReplacementFile, ThreadsCommitSideBySide) {
  Folder dir;
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string name = file_name(t, i);
        std::string why;
        if (!qz::write_file_atomically((dir.path / name).string(), std::string(1000, char('a' + t)) + name,
                                       &why)) {
          ++failures[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(entries(dir.path), std::size_t{kThreads * kEach});
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      std::string name = file_name(t, i);
      EXPECT_EQ(read_all(dir.path / name), std::string(1000, char('a' + t)) + name);
    }
  }
}

TEST(ScratchFile, ReadsBackAndIsNeverInTheFolder) {
  Folder dir;
  ::setenv("TMPDIR", dir.path.c_str(), 1);
  std::FILE* f = qz::open_scratch_file();
  ::unsetenv("TMPDIR");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(entries(dir.path), 0u);
  std::fputs("kept", f);
  std::rewind(f);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
  EXPECT_EQ(std::string(buf), "kept");
  std::fclose(f);
}

}  // namespace
