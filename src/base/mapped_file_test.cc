// The platform's mapped files, the status of a name and the writer's lock.

#include "base/mapped_file.h"

#include "base/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fsys = std::filesystem;

// A fresh folder of the test's own, removed afterwards.
struct Folder {
  fsys::path path;
  Folder() {
    // The process id and the test's name both go into the folder name, so tests running at the
    // same time in separate processes do not write into each other's folder.
    path = fsys::temp_directory_path() /
           ("qz-mapped-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same id would otherwise lend its files to this
    // test.
    fsys::remove_all(path);
    fsys::create_directories(path);
  }
  ~Folder() { fsys::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Binary mode keeps the bytes as given, and the stream closes on return, so the file is complete
// before the next step looks at it.
void write_all(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST(MappedFile, MapsWholeFilesAndTellsWhyNot) {
  Folder dir;
  // The length is passed because the literal holds a NUL: without it the string would end after
  // "one", 3 bytes instead of 7.
  write_all(dir / "a", std::string("one\0two", 7));
  write_all(dir / "empty", "");
  qz::MappedFile m;
  std::string why;
  ASSERT_TRUE(m.open(dir / "a", &why)) << why;
  EXPECT_EQ(m.bytes(), std::string_view("one\0two", 7));
  EXPECT_EQ(m.status().size, 7u);
  EXPECT_TRUE(m.status().identity.regular);
  // The object moved from must be left empty and fit for another open, which the lines below rely
  // on.
  qz::MappedFile moved = std::move(m);
  EXPECT_EQ(moved.bytes().size(), 7u);
  EXPECT_TRUE(m.bytes().empty());
  ASSERT_TRUE(m.open(dir / "empty", &why));
  EXPECT_TRUE(m.bytes().empty());
  EXPECT_FALSE(m.open(dir / "none", &why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_FALSE(m.open(dir.path.string(), &why));
  EXPECT_EQ(why, "not a regular file");
}

// A file's size when opened is the room its reader makes; a source whose
// size cannot be known (empty, or a device) tells 0, and the size is no
// limit: what is written after the open is still read.
TEST(RealFileSystem, OpenedFileTellsItsSizeAsItWas) {
  Folder dir;
  write_all(dir / "a", std::string("one\0two", 7));
  write_all(dir / "empty", "");
  qz::RealFileSystem fs;
  struct Case {
    std::string name;
    uint64_t bytes;
  };
  for (const Case& c : {Case{dir / "a", 7}, Case{dir / "empty", 0}, Case{"/dev/null", 0}}) {
    std::unique_ptr<qz::ByteSource> source = fs.open_read(c.name);
    ASSERT_NE(source, nullptr) << c.name;
    EXPECT_EQ(source->expected_bytes(), c.bytes) << c.name;
  }
  std::unique_ptr<qz::ByteSource> source = fs.open_read(dir / "a");
  // This truncates and rewrites the same file in place, so the source opened above sees the 17 new
  // bytes while its expected size stays 7.
  write_all(dir / "a", "longer than seven");
  char buf[64];
  EXPECT_EQ(source->read_block(buf, sizeof buf), 17);
  EXPECT_EQ(source->expected_bytes(), 7u);
}

TEST(FileStatus, ChangesWithSizeTimeAndIdentity) {
  Folder dir;
  write_all(dir / "f", "abc");
  auto a = qz::file_status(dir / "f");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->size, 3u);
  // Setting the time by hand needs no sleep and leaves size and inode alone, so only the
  // modification time can make the two statuses differ.
  fsys::last_write_time(dir / "f", fsys::last_write_time(dir / "f") + std::chrono::seconds(5));
  auto b = qz::file_status(dir / "f");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->mtime_ns - a->mtime_ns, 5'000'000'000);
  EXPECT_FALSE(*a == *b);
  // Written under another name and renamed over: another inode.
  write_all(dir / "g", "abc");
  // With the size and time of "f" copied, the inode alone tells the files apart. Both exist until
  // the rename, so they cannot share one.
  fsys::last_write_time(dir / "g", fsys::last_write_time(dir / "f"));
  fsys::rename(dir / "g", dir / "f");
  auto c = qz::file_status(dir / "f");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->size, b->size);
  EXPECT_EQ(c->mtime_ns, b->mtime_ns);
  EXPECT_NE(c->identity.inode, b->identity.inode);
  EXPECT_FALSE(qz::file_status(dir / "none").has_value());
}

TEST(FileLock, OneHolderAtATime) {
  Folder dir;
  std::string why;
  qz::FileLock a;
  ASSERT_TRUE(a.lock(dir / "lock", &why)) << why;
  {
    // The second holder is in the same process, so the lock must belong to the opened file: a lock
    // owned by the process would let it in.
    qz::FileLock b;
    EXPECT_FALSE(b.lock(dir / "lock", &why));
    EXPECT_EQ(why, "busy");
  }
  qz::FileLock c;
  // The lock file is made when missing, but not the folder it should lie in.
  EXPECT_FALSE(c.lock(dir / "no/lock", &why));
}

TEST(Folders, MadeOnceListedAndRemoved) {
  Folder dir;
  std::string why;
  EXPECT_TRUE(qz::make_folder(dir / "d", &why));
  EXPECT_TRUE(qz::make_folder(dir / "d", &why));
  write_all(dir / "f", "");
  EXPECT_FALSE(qz::make_folder(dir / "f", &why));
  EXPECT_EQ(why, "Not a directory");
  EXPECT_TRUE(qz::remove_file(dir / "f"));
  EXPECT_TRUE(qz::remove_file(dir / "f"));
  // Comparing the whole list also shows that "f" is gone and that "." and ".." are left out.
  EXPECT_EQ(qz::folder_entries(dir.path.string()), std::vector<std::string>{"d"});
  EXPECT_FALSE(qz::working_folder().empty());
}

}  // namespace
