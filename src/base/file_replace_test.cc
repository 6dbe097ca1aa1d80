// Files written under a new name and renamed, and scratch files: what a
// reader of the folder sees at each step.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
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

// The program's own kind of output, for the tests: a head of "OWN".
bool own_kind(std::string_view head) { return head.starts_with("OWN"); }

// Writes "OWN new" to name by the output rule; the reason when refused.
std::string write_output(const fsys::path& name, bool force) {
  qz::OutputFile out;
  std::string why;
  if (!out.open(name.string(), own_kind, "own output", force, why)) return why;
  if (!out.write("OWN new") || !out.commit()) return "failed: " + qz::error_text(errno);
  return "ok";
}

TEST(OutputFile, ReplacesOnlyItsOwnKindOfFileUnlessForced) {
  struct Case {
    const char* old_text;  // nullptr: no such file
    bool force;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {nullptr, false, true},       // a new name
      {"OWN old", false, true},     // its own output
      {"", false, true},            // empty: nothing to lose
      {"int main;", false, false},  // a source file named by mistake
      {"int main;", true, true},    // the user insists
      {"OW", false, false},         // shorter than the mark
  };
  for (const Case& c : cases) {
    Folder dir;
    fsys::path target = dir.path / "out";
    if (c.old_text != nullptr) std::ofstream(target) << c.old_text;
    std::string result = write_output(target, c.force);
    SCOPED_TRACE(c.old_text == nullptr ? "(none)" : c.old_text);
    if (c.replaced) {
      EXPECT_EQ(result, "ok");
      EXPECT_EQ(read_all(target), "OWN new");
    } else {
      EXPECT_EQ(result, "it is not own output (give --force to replace it)");
      EXPECT_EQ(read_all(target), c.old_text);
    }
    EXPECT_EQ(entries(dir.path), 1u);  // no new file left beside it
  }
}

TEST(OutputFile, FollowsLinksAndRefusesFolders) {
  Folder dir;
  fsys::create_directory(dir.path / "sub");
  std::ofstream(dir.path / "sub" / "real") << "OWN old";
  // A relative link, read from its own folder, through a second link.
  fsys::create_symlink("real", dir.path / "sub" / "link");
  fsys::create_symlink("sub/link", dir.path / "outer");
  EXPECT_EQ(write_output(dir.path / "outer", false), "ok");
  EXPECT_TRUE(fsys::is_symlink(dir.path / "outer"));
  EXPECT_TRUE(fsys::is_symlink(dir.path / "sub" / "link"));
  EXPECT_EQ(read_all(dir.path / "sub" / "real"), "OWN new");

  // A link to a name still to be made makes that file.
  fsys::create_symlink("made", dir.path / "dangling");
  EXPECT_EQ(write_output(dir.path / "dangling", false), "ok");
  EXPECT_TRUE(fsys::is_symlink(dir.path / "dangling"));
  EXPECT_EQ(read_all(dir.path / "made"), "OWN new");

  // A link to a foreign file is judged by that file.
  std::ofstream(dir.path / "source.c") << "int x;";
  fsys::create_symlink("source.c", dir.path / "to-source");
  EXPECT_NE(write_output(dir.path / "to-source", false), "ok");
  EXPECT_EQ(read_all(dir.path / "source.c"), "int x;");

  fsys::create_symlink("loop", dir.path / "loop");
  EXPECT_EQ(write_output(dir.path / "loop", true), qz::error_text(ELOOP));
  EXPECT_EQ(write_output(dir.path / "sub", true), "it is a folder");
  EXPECT_TRUE(fsys::is_directory(dir.path / "sub"));
  fsys::create_symlink("sub", dir.path / "to-folder");
  EXPECT_EQ(write_output(dir.path / "to-folder", true), "it is a folder");
}

TEST(OutputFile, WritesStraightIntoAFifoASocketAndADevice) {
  Folder dir;
  fsys::path fifo = dir.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = read_all(fifo); });
  EXPECT_EQ(write_output(fifo, false), "ok");
  reader.join();
  EXPECT_EQ(got, "OWN new");
  EXPECT_EQ(fsys::status(fifo).type(), fsys::file_type::fifo);

  fsys::path socket_path = dir.path / "socket";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::string received;
  std::thread server([&] {
    int c = ::accept(listener, nullptr, nullptr);
    char buf[64];
    ssize_t n;
    while ((n = ::read(c, buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
    ::close(c);
  });
  EXPECT_EQ(write_output(socket_path, false), "ok");
  server.join();
  ::close(listener);
  EXPECT_EQ(received, "OWN new");
  EXPECT_EQ(fsys::status(socket_path).type(), fsys::file_type::socket);

  if (::geteuid() != 0) GTEST_SKIP() << "a device node needs root to make";
  fsys::path null_device = dir.path / "null";
  ASSERT_EQ(::mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  fsys::create_symlink("null", dir.path / "to-null");
  EXPECT_EQ(write_output(dir.path / "to-null", false), "ok");
  EXPECT_EQ(fsys::status(null_device).type(), fsys::file_type::character);
  EXPECT_TRUE(fsys::is_symlink(dir.path / "to-null"));
  EXPECT_EQ(entries(dir.path), 4u);  // the fifo, the socket, the node and its link: no new file
}

}  // namespace
