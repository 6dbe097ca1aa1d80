// Files written under a new name and renamed, and scratch files: what a
// reader of the folder sees at each step.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/file_replace.h"

namespace {

namespace fsys = std::filesystem;

std::string read_all(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
