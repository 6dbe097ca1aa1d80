// How near a name's definitions stand to the place a question is asked
// from, and the order a lookup gives them in: worked out by hand over a
// small file.

#include "kinds/site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qz::Kind;
using qz::Nearness;

// Line by line, with the columns of the names the cases ask about.
const char* const kText =
    "static int total;\n"          // 1: total at 12
    "int f(int a)\n"               // 2: a at 11
    "{\n"                          // 3
    "\tint b = a;\n"               // 4: b at 6
    "#define TWICE(x) ((x) * 2)\n"  // 5: a #define inside the body ends nothing
    "again:\n"                     // 6: again at 1
    "\tb = TWICE(b);\n"            // 7
    "\tif (b < total) goto again;\n"  // 8
    "\treturn b;\n"                // 9
    "}\n"                          // 10
    "int g(int a) { return a; }\n";  // 11: a at 11, its use at 23

// Asks from four sorts of site over one text: a whole line, an exact token, a file with no
// function known, and no file at all.
TEST(AskingSite, NearnessFromThePlaceAskedFrom) {
  qz::FileKinds kinds;
  qz::classify_text(kText, kinds, qz::Reading::kC);
  qz::AskingSite in_f = qz::site_at(kinds, kText, 8, UINT32_MAX);
  qz::AskingSite in_g = qz::site_at(kinds, kText, 11, 23);
  qz::AskingSite file_only{&kinds, -1};
  qz::AskingSite none;
  struct Case {
    const qz::AskingSite* site;
    bool same_file;
    Kind kind;
    uint32_t line, column;
    Nearness want;
  };
  // Both functions name their parameter a, so 2:11 and 11:11 show that the owning function is
  // compared, not the name. Rows with same_file false never have their position looked up: 3:1
  // holds only a brace. With no function known a parameter is hidden, yet the static is still
  // kFile; with no kinds even a parameter is kElsewhere.
  const Case cases[] = {
      {&in_f, true, Kind::kParameter, 2, 11, Nearness::kHere},
      {&in_f, true, Kind::kLocal, 4, 6, Nearness::kHere},
      {&in_f, true, Kind::kLabel, 6, 1, Nearness::kHere},
      {&in_f, true, Kind::kParameter, 11, 11, Nearness::kHidden},
      {&in_f, true, Kind::kVariable, 1, 12, Nearness::kFile},
      {&in_f, false, Kind::kFunction, 3, 1, Nearness::kElsewhere},
      {&in_f, false, Kind::kLocal, 4, 6, Nearness::kHidden},
      {&in_g, true, Kind::kParameter, 11, 11, Nearness::kHere},
      {&in_g, true, Kind::kParameter, 2, 11, Nearness::kHidden},
      {&file_only, true, Kind::kParameter, 2, 11, Nearness::kHidden},
      {&file_only, true, Kind::kVariable, 1, 12, Nearness::kFile},
      {&none, true, Kind::kParameter, 2, 11, Nearness::kElsewhere},
  };
  for (const Case& c : cases) {
    // -2 in the failure text stands for no site, as -1 already means file scope.
    EXPECT_EQ(qz::nearness(*c.site, c.same_file, c.kind, c.line, c.column), c.want)
        << c.line << ":" << c.column << " asked from " << (c.site->kinds ? c.site->function : -2);
  }
  // g's use of a is an exact site, f's line is not.
  EXPECT_TRUE(in_g.exact);
  EXPECT_EQ(in_g.kind, Kind::kOther);
  EXPECT_FALSE(in_f.exact);
}

// Sites are built by hand here, so each row depends on the site token's kind and not on where a
// function begins.
TEST(AskingSite, TheTokenAskedFromTellsMembersApart) {
  qz::FileKinds kinds;
  qz::classify_text(kText, kinds, qz::Reading::kC);
  struct Case {
    Kind site;
    bool same_file;
    Kind kind;
    Nearness want;
  };
  const Case cases[] = {
      {Kind::kMemberAccess, true, Kind::kMember, Nearness::kFile},
      {Kind::kMemberAccess, false, Kind::kMember, Nearness::kElsewhere},
      {Kind::kMemberAccess, false, Kind::kMacro, Nearness::kElsewhere},
      {Kind::kMemberAccess, false, Kind::kVariable, Nearness::kHidden},
      {Kind::kMemberAccess, false, Kind::kFunction, Nearness::kHidden},
      {Kind::kOther, false, Kind::kMember, Nearness::kHidden},
      {Kind::kCall, false, Kind::kMember, Nearness::kHidden},
      {Kind::kOther, false, Kind::kVariable, Nearness::kElsewhere},
  };
  for (const Case& c : cases) {
    qz::AskingSite site{&kinds, -1, true, c.site};
    // A place that is no token of the asking file: line 99.
    EXPECT_EQ(qz::nearness(site, c.same_file, c.kind, 99, 1), c.want)
        << qz::kind_info(c.site).name << " " << qz::kind_info(c.kind).name << " " << c.same_file;
  }
}

// One name serves as both tag and parameter inside f, so only the token before the asking one can
// separate the two.
TEST(AskingSite, AfterStructOnlyATagIsMeant) {
  const char* const text =
      "struct item { int n; };\n"     // 1
      "int f(struct item *item)\n"    // 2: the tag at 14, the parameter at 20
      "{\n"                           // 3
      "\treturn item->n;\n"           // 4: the parameter's use at 9
      "}\n";
  qz::FileKinds kinds;
  qz::classify_text(text, kinds, qz::Reading::kC);
  qz::AskingSite at_tag = qz::site_at(kinds, text, 2, 14);
  qz::AskingSite at_use = qz::site_at(kinds, text, 4, 9);
  EXPECT_TRUE(at_tag.tag);
  EXPECT_FALSE(at_use.tag);
  EXPECT_EQ(qz::nearness(at_tag, true, Kind::kStruct, 1, 8), Nearness::kElsewhere);
  EXPECT_EQ(qz::nearness(at_tag, true, Kind::kParameter, 2, 20), Nearness::kHidden);
  EXPECT_EQ(qz::nearness(at_tag, false, Kind::kMacro, 9, 1), Nearness::kElsewhere);
  EXPECT_EQ(qz::nearness(at_use, true, Kind::kParameter, 2, 20), Nearness::kHere);
  EXPECT_EQ(qz::nearness(at_use, false, Kind::kStruct, 9, 1), Nearness::kElsewhere);
}

// With ranks below 16 the keys fall in bands: kHere under 32, kFile from 32, kElsewhere from 64,
// kHidden from 96 and non-definitions from 128. Within kElsewhere a .c file's function counts from
// 64 and a header's from 80; a member counts from 80 even in a .c file, since its rank is not
// below kMember's own.
TEST(AskingSite, PlaceOrder) {
  struct Place {
    const char* name;
    Kind kind;
    Nearness near;
    bool header;
  };
  // In the order wanted.
  const std::vector<Place> want = {
      {"local here", Kind::kLocal, Nearness::kHere, false},
      {"static of the file", Kind::kVariable, Nearness::kFile, false},
      {"function in a .c", Kind::kFunction, Nearness::kElsewhere, false},
      {"variable in a .c", Kind::kVariable, Nearness::kElsewhere, false},
      {"function in a header", Kind::kFunction, Nearness::kElsewhere, true},
      {"macro in a header", Kind::kMacro, Nearness::kElsewhere, true},
      {"member in a .c", Kind::kMember, Nearness::kElsewhere, false},
      {"parameter", Kind::kParameter, Nearness::kElsewhere, false},
      {"local elsewhere", Kind::kLocal, Nearness::kHidden, false},
      {"prototype", Kind::kPrototype, Nearness::kElsewhere, false},
      {"use", Kind::kOther, Nearness::kElsewhere, false},
  };
  std::vector<Place> got(want.rbegin(), want.rend());
  // The input is the wanted order reversed, and a stable sort leaves equal keys that way round, so
  // a tie between two places fails the test too.
  std::stable_sort(got.begin(), got.end(), [](const Place& a, const Place& b) {
    return qz::place_order(a.kind, a.near, a.header) < qz::place_order(b.kind, b.near, b.header);
  });
  std::vector<std::string> want_names, got_names;
  for (const Place& p : want) want_names.push_back(p.name);
  for (const Place& p : got) got_names.push_back(p.name);
  EXPECT_EQ(got_names, want_names);
  EXPECT_TRUE(qz::is_header_name("a/b.h"));
  EXPECT_FALSE(qz::is_header_name("b.c"));
  // One character is too short for the suffix and must give false without reaching substr.
  EXPECT_FALSE(qz::is_header_name("h"));
}

}  // namespace
