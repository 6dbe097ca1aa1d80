// The web companion's pieces: its file names, page titles, and the output
// folder that is written whole or not at all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "html/html_folder.h"
#include "html/html_site.h"
#include "html/html_names.h"

namespace {

TEST(HtmlText, SiteFileNames) {
  EXPECT_EQ(qz::site_file('l', 12), "l12.html");
  EXPECT_EQ(qz::site_path("a\\b/c.h"), "a/b/c.h");
}

TEST(HtmlText, TitleName) {
  EXPECT_EQ(qz::title_name("QZ: C XREF Utility                 main.c                 Page    1"), "main.c");
  EXPECT_EQ(qz::title_name("QZ: C XREF Utility                                                   Page    2"), "");
  EXPECT_EQ(qz::title_name("QZ: C XREF Utility  a Page b.c  Page 10000"), "a Page b.c");
}

namespace fs = std::filesystem;

// A scratch folder of the test's own, removed at the end.
struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::temp_directory_path() / ("qz-html-test-" + std::to_string(::getpid()) +
                                       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OutputFolder, WrittenWholeOrNotAtAll) {
  Scratch s;
  std::string error;
  std::string site = (s.dir / "site").string();
  {
    // Abandoned: nothing is left.
    qz::OutputFolder f(site);
    EXPECT_FALSE(f.exists());
    ASSERT_TRUE(f.open(error)) << error;
    ASSERT_TRUE(f.write_file("a.html", "one", error)) << error;
    EXPECT_EQ(s.names().size(), 1u);
  }
  EXPECT_TRUE(s.names().empty());
  {
    qz::OutputFolder f(site + "/");  // a trailing slash names the same folder
    ASSERT_TRUE(f.open(error));
    ASSERT_TRUE(f.write_file("a.html", "one", error));
    ASSERT_TRUE(f.commit(false, error)) << error;
  }
  EXPECT_EQ(s.names(), std::vector<std::string>{"site"});
  EXPECT_EQ(slurp(s.dir / "site" / "a.html"), "one");
  {
    // A folder that exists is kept unless replace is asked for.
    qz::OutputFolder f(site);
    EXPECT_TRUE(f.exists());
    ASSERT_TRUE(f.open(error));
    ASSERT_TRUE(f.write_file("b.html", "two", error));
    EXPECT_FALSE(f.commit(false, error));
    EXPECT_EQ(error, "it exists");
    EXPECT_EQ(slurp(s.dir / "site" / "a.html"), "one");
  }
  EXPECT_EQ(s.names(), std::vector<std::string>{"site"});
  {
    qz::OutputFolder f(site);
    ASSERT_TRUE(f.open(error));
    ASSERT_TRUE(f.write_file("b.html", "two", error));
    ASSERT_TRUE(f.commit(true, error)) << error;
  }
  EXPECT_EQ(s.names(), std::vector<std::string>{"site"});
  EXPECT_FALSE(fs::exists(s.dir / "site" / "a.html"));
  EXPECT_EQ(slurp(s.dir / "site" / "b.html"), "two");
  {
    // Replaced with the old one's files removed on a pool's threads: more
    // files than one thread's share, a folder and a link among them, and
    // what the link names kept.
    {
      std::ofstream(s.dir / "kept") << "kept";
    }
    for (std::size_t k = 1; k <= 600; ++k) std::ofstream(s.dir / "site" / qz::site_file('l', k)) << k;
    fs::create_directory(s.dir / "site" / "sub");
    std::ofstream(s.dir / "site" / "sub" / "x") << "x";
    fs::create_symlink(s.dir / "kept", s.dir / "site" / "link");
    qz::WorkerPool pool(4);
    qz::OutputFolder f(site);
    ASSERT_TRUE(f.open(error));
    ASSERT_TRUE(f.write_file("c.html", "three", error));
    ASSERT_TRUE(f.commit(true, error, &pool)) << error;
  }
  EXPECT_EQ(s.names(), (std::vector<std::string>{"kept", "site"}));
  EXPECT_EQ(slurp(s.dir / "kept"), "kept");
  std::vector<std::string> in_site;
  for (const auto& e : fs::directory_iterator(s.dir / "site")) in_site.push_back(e.path().filename().string());
  std::sort(in_site.begin(), in_site.end());
  EXPECT_EQ(in_site, (std::vector<std::string>{".qz-site", "c.html"}));
  EXPECT_EQ(slurp(s.dir / "site" / "c.html"), "three");
  // A file of the same name is no folder to write into.
  qz::OutputFolder bad((s.dir / "site" / "b.html" / "x").string());
  EXPECT_FALSE(bad.open(error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
