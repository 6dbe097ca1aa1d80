// The language server: its framing and dispatch on broken input, positions
// on non-ASCII lines, and each feature's answers over a small indexed tree,
// the expected places worked out by hand from the fixture's text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/mapped_file.h"
#include "base/standard_input.h"
#include "index/index_build.h"
#include "lsp/framing.h"
#include "lsp/json.h"
#include "lsp/positions.h"
#include "lsp/rpc.h"
#include "lsp/server.h"
#include "lsp/workspace.h"
#include "support/memory_io.h"
#include "lsp_fuzz_input.h"

namespace {

namespace fsys = std::filesystem;
using qz::Framed;

// Puts the header before a body. The length counts bytes, not characters, so an é in UTF-8 adds
// two to it.
std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads each input to the end of its expected list and compares the results in order. Some cases
// put a good message after the bad part, to show that reading picks up again at the next frame.
TEST(LspFraming, BrokenInputsTable) {
  const std::string big(9000, 'x');
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::pair<Framed, std::string>> expected;
  } cases[] = {
      {"plain", framed("{}"), {{Framed::kMessage, "{}"}, {Framed::kEnd, ""}}},
      {"LF line ends, odd case and blanks", "content-LENGTH:  2 \n\n[]", {{Framed::kMessage, "[]"}, {Framed::kEnd, ""}}},
      {"other headers", "Content-Type: x\r\nContent-Length: 1\r\n\r\n5", {{Framed::kMessage, "5"}, {Framed::kEnd, ""}}},
      {"blank lines between", "\r\n\r\n" + framed("1") + "\r\n" + framed("2"),
       {{Framed::kMessage, "1"}, {Framed::kMessage, "2"}, {Framed::kEnd, ""}}},
      {"no length", "Content-Type: x\r\n\r\n" + framed("1"),
       {{Framed::kBroken, ""}, {Framed::kMessage, "1"}, {Framed::kEnd, ""}}},
      {"length not a number", "Content-Length: 2x\r\n\r\n", {{Framed::kBroken, ""}, {Framed::kEnd, ""}}},
      {"length past 64 bits", "Content-Length: 99999999999999999999999\r\n\r\n", {{Framed::kBroken, ""}, {Framed::kEnd, ""}}},
      {"negative length", "Content-Length: -1\r\n\r\n", {{Framed::kBroken, ""}, {Framed::kEnd, ""}}},
      {"a line without a colon", "garbage\r\n\r\n" + framed("1"),
       {{Framed::kBroken, ""}, {Framed::kMessage, "1"}, {Framed::kEnd, ""}}},
      // The block is refused; its body is then an unended line at the end.
      {"a header line over the bound", "X-" + big + ": 1\r\nContent-Length: 1\r\n\r\n1",
       {{Framed::kBroken, ""}, {Framed::kEnd, ""}}},
      {"over the size limit, then one within", framed("0123456789") + framed("1"),
       {{Framed::kTooLarge, ""}, {Framed::kMessage, "1"}, {Framed::kEnd, ""}}},
      {"cut inside the body", "Content-Length: 10\r\n\r\n01", {{Framed::kCut, ""}}},
      {"cut inside the header", "Content-Length: 1", {{Framed::kEnd, ""}}},
      {"empty", "", {{Framed::kEnd, ""}}},
  };
  for (const Case& c : cases) {
    qz::MemorySource in(c.input);
    // Bodies over 8 bytes are refused, so the ten digits are too large while "{}" passes. The body
    // cut after 2 of its 10 bytes is over the limit too, yet it must be told as cut.
    qz::MessageReader reader(in, 8);
    std::string body;
    for (const auto& [want, want_body] : c.expected) {
      Framed got = reader.next(body);
      EXPECT_EQ(got, want) << c.what;
      // The body is compared for a message alone; the empty strings beside the other results only
      // fill the table.
      if (want == Framed::kMessage) {
        EXPECT_EQ(body, want_body) << c.what;
      }
    }
  }
}

// The fuzz target's seeds (a whole session on an open document, broken
// frames) and a few hostile streams: every answer framed JSON.
TEST(LspFuzzInputs, AnswersStayFramedJson) {
  // Well framed JSON of the wrong shape: null params, a number for a uri, an array for an item, a
  // line of 2^32 (one past what 32 bits hold) with a negative character, and whole messages that
  // are an array, a string or have a fractional id.
  std::vector<std::string> inputs = {
      framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":null})") +
          framed(R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":7}}})"),
      framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
          framed(R"({"jsonrpc":"2.0","id":2,"method":"callHierarchy/outgoingCalls","params":{"item":[]}})") +
          framed(R"({"jsonrpc":"2.0","id":3,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///x"},"position":{"line":4294967296,"character":-1}}})"),
      framed("[1,2]") + framed("\"\\u00e9\"") + framed(R"({"id":1.5,"method":"x"})"),
  };
  // Set once a seed is read. Without it an empty corpus folder would let the test pass on the
  // handwritten inputs alone.
  bool seeded = false;
  for (const auto& f : fsys::directory_iterator(QZ_LSP_CORPUS)) {
    std::ifstream in(f.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    seeded = true;
  }
  EXPECT_TRUE(seeded) << "no seed in " << QZ_LSP_CORPUS;
  for (const std::string& input : inputs) EXPECT_TRUE(qz::lsp_answers_well_framed(input)) << input;
}

TEST(LspPositions, Utf16AndUtf8ColumnsOnNonAsciiLines) {
  using qz::PositionEncoding;
  // (line, byte offset, UTF-16 units before it)
  struct Case {
    // Raw bytes, not necessarily valid UTF-8.
    std::string line;
    // Where a character starts; the same number is the column expected in UTF-8 mode.
    std::size_t byte;
    uint32_t utf16;
  } cases[] = {
      {"int x;", 4, 4},
      {"/* \xc3\xa9 */ x", 9, 8},               // é: two bytes, one unit
      {"\xe2\x82\xac" "a", 3, 1},               // €: three bytes, one unit
      {"\xf0\x9f\x98\x80" "b", 4, 2},           // an emoji: four bytes, two units
      {"\xe9t\xe9 x", 4, 4},                    // Latin-1 bytes: one unit each
      {"\xed\xa0\x80" "c", 3, 3},               // a surrogate's bytes are not UTF-8
      {"\xf0\x9f" "d", 2, 2},                   // a cut sequence
  };
  // Each row is checked in both directions, so the two conversions must be inverses at these
  // offsets. In the first non-ASCII row x stands after 3 + 2 + 4 = 9 bytes, but after 3 + 1 + 4 =
  // 8 units.
  for (const Case& c : cases) {
    EXPECT_EQ(qz::character_of_byte(c.line, c.byte, PositionEncoding::kUtf16), c.utf16) << c.line;
    EXPECT_EQ(qz::byte_of_character(c.line, c.utf16, PositionEncoding::kUtf16), c.byte) << c.line;
    EXPECT_EQ(qz::character_of_byte(c.line, c.byte, PositionEncoding::kUtf8), c.byte) << c.line;
  }
  // A character past the line's end is brought back to its length, here 2, in both encodings.
  EXPECT_EQ(qz::byte_of_character("ab", 9, PositionEncoding::kUtf16), 2u);
  EXPECT_EQ(qz::byte_of_character("ab", 9, PositionEncoding::kUtf8), 2u);
  // Lines count from 0 and come without their end, be it CR LF or LF. A line past the last one is
  // empty.
  EXPECT_EQ(qz::line_of_text("a\r\nbc\nd", 1), "bc");
  EXPECT_EQ(qz::line_of_text("a\r\nbc\nd", 0), "a");
  EXPECT_EQ(qz::line_of_text("a\nb", 5), "");
}

// A session with the server: the messages sent, the answers read back.
struct Session {
  // Framed messages in sending order. A test may push raw bytes here to send a broken frame.
  std::vector<std::string> sent;
  // Everything the server wrote, in order: answers, notifications and its own requests.
  std::vector<rapidjson::Document> got;
  // The output's bytes as written, shown when an answer can't be found.
  std::string raw;
  // Stays -1 until run() sets it, a value no test expects.
  int status = -1;

  // Only queues the message; nothing reaches the server before run(). Returning the session lets
  // calls be chained.
  Session& send(const std::string& body) {
    sent.push_back(framed(body));
    return *this;
  }
  // method and params are pasted in unescaped, so params must already be JSON text.
  Session& request(int id, const std::string& method, const std::string& params = "{}") {
    return send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
                R"(","params":)" + params + "}");
  }
  // Has no id, which in JSON-RPC makes it a notification: no answer is due.
  Session& note(const std::string& method, const std::string& params = "{}") {
    return send(R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + "}");
  }
  Session& initialize(const std::string& root, const std::string& caps = "{}") {
    request(1, "initialize", R"({"rootUri":"file://)" + root + R"(","capabilities":)" + caps + "}");
    return note("initialized");
  }
  // The orderly ending, which gives status 0. Its id 999 keeps clear of the tests' own small ids.
  Session& end() {
    request(999, "shutdown");
    return note("exit");
  }
  // Plays the whole session in one go and then parses what came back. max_message bounds only what
  // the server reads; the default is 1 MiB.
  void run(std::size_t max_message = std::size_t{1} << 20) {
    std::string input;
    for (const std::string& m : sent) input += m;
    // All messages are there before the server starts, so a later one, such as a cancel or an
    // exit, may already be waiting while an earlier one is answered.
    qz::MemorySource in(input);
    qz::StringSink out(&raw);
    std::string err_text;
    qz::StringSink err(&err_text);
    qz::ServerOptions options;
    options.max_message = max_message;
    status = qz::serve_lsp(in, out, err, options);
    qz::MemorySource back(raw);
    // The answers are read with a bound of 1 GiB, so a small max_message doesn't cut off what the
    // server sends back.
    qz::MessageReader reader(back, std::size_t{1} << 30);
    std::string body;
    // Stops at the first result that isn't a message. A badly framed answer thus shows up as
    // missing answers, and raw then tells why.
    while (reader.next(body) == Framed::kMessage) {
      got.emplace_back();
      // Parse copies the strings into the document, so body can be reused for the next message.
      got.back().Parse(body.data(), body.size());
      EXPECT_FALSE(got.back().HasParseError()) << body;
    }
  }
  // The answer to request id.
  const rapidjson::Value& answer(int id) const {
    // The first match wins: when id 1 is sent twice, this finds the answer to the first
    // initialize.
    for (const auto& d : got) {
      if (d.IsObject() && d.HasMember("id") && d["id"].IsInt() && d["id"].GetInt() == id) return d;
    }
    ADD_FAILURE() << "no answer to " << id << " in " << raw;
    // After the failure is noted, an empty object goes back instead of null, since HasMember in
    // the callers needs an object.
    static rapidjson::Document none;
    none.SetObject();
    return none;
  }
  // The error code of an answer, or 0 when it has none. A missing answer also gives 0, but
  // answer() has then failed the test already.
  int error(int id) const {
    const rapidjson::Value& a = answer(id);
    return a.HasMember("error") ? a["error"]["code"].GetInt() : 0;
  }
  const rapidjson::Value& result(int id) const {
    const rapidjson::Value& a = answer(id);
    // An error answer fails here with its text, and the caller goes on with a null.
    EXPECT_TRUE(a.HasMember("result")) << qz::json_text(a);
    static rapidjson::Value null;
    return a.HasMember("result") ? a["result"] : null;
  }
  // The notifications of method sent, their params as JSON text.
  std::vector<std::string> notes(const std::string& method) const {
    // Only messages with params may match. The text is written anew without blanks, so tests can
    // search it for pieces such as "type":1 whatever spacing the server used.
    std::vector<std::string> out;
    for (const auto& d : got) {
      if (d.IsObject() && d.HasMember("method") && d["method"].GetString() == method) {
        out.push_back(qz::json_text(d["params"]));
      }
    }
    return out;
  }
};

// Tests that enter a folder go back where they were.
class LspTree : public ::testing::Test {
 protected:
  // The starting folder is noted first, since index() works from inside the tree and TearDown
  // needs a way back. The test's name in the path keeps the tests apart.
  void SetUp() override {
    home_ = qz::working_folder();
    root_ = (fsys::temp_directory_path() / ("qz-lsp-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    // An earlier run may have left a folder of the same name, whose old index would change the
    // answers.
    fsys::remove_all(root_);
    fsys::create_directories(root_);
  }
  // Goes back before removing the tree, so the process isn't left standing in a deleted folder.
  // This also covers a test that stopped halfway through index().
  void TearDown() override {
    std::string why;
    qz::change_folder(home_, &why);
    fsys::remove_all(root_);
  }
  // Creates the folders in name as needed and replaces a file already there. Binary mode keeps the
  // bytes as given, which the expected columns rely on; the stream closes at the end of the
  // statement, so the file is complete for the next reader.
  void write(const std::string& name, const std::string& text) {
    fsys::create_directories(fsys::path(root_ + "/" + name).parent_path());
    std::ofstream(root_ + "/" + name, std::ios::binary) << text;
  }
  // Indexes the named files from inside the root, so that they are given relative to it, then
  // returns to the starting folder. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void index(const std::vector<std::string>& files) {
    std::string why;
    ASSERT_TRUE(qz::change_folder(root_, &why)) << why;
    // The first argument stands for the program's name, as in main.
    std::vector<std::string> args{"qz-index"};
    args.insert(args.end(), files.begin(), files.end());
    std::string out, err;
    qz::StringSink o(&out), e(&err);
    ASSERT_EQ(qz::qz_index(args, o, e), 0) << err;
    ASSERT_TRUE(qz::change_folder(home_, &why)) << why;
  }
  // Escapes nothing, so names must be plain characters that a URI can hold as they are.
  std::string uri(const std::string& name) const { return "file://" + root_ + "/" + name; }
  // Params for the requests that take a document and a position, both numbers counted from 0.
  std::string at(const std::string& name, int line, int character) const {
    return R"({"textDocument":{"uri":")" + uri(name) + R"("},"position":{"line":)" + std::to_string(line) +
           R"(,"character":)" + std::to_string(character) + "}}";
  }
  // "file:line:character" of each Location of an array, the tree's path left out.
  std::vector<std::string> places(const rapidjson::Value& locations) const {
    // Null gives an empty list just as an empty array does, so tests that expect null check for it
    // themselves.
    std::vector<std::string> out;
    if (!locations.IsArray()) return out;
    for (const auto& l : locations.GetArray()) {
      std::string u = l["uri"].GetString();
      // Cuts the prefix by its length without comparing it, so each uri is taken to lie under the
      // root. Only the start of a range is kept.
      out.push_back(u.substr(("file://" + root_ + "/").size()) + ":" +
                    std::to_string(l["range"]["start"]["line"].GetInt()) + ":" +
                    std::to_string(l["range"]["start"]["character"].GetInt()));
    }
    return out;
  }

  // The folder to go back to, and the tree's absolute path without a slash at its end.
  std::string home_, root_;
};

using Lines = std::vector<std::string>;

// One session mixes broken messages with good ones, to show that each bad one gets its own error
// and the server carries on. The checks go by id, or by code where the answer's id is null.
TEST_F(LspTree, DispatchOfBrokenAndUnknownMessages) {
  Session s;
  s.request(2, "textDocument/hover", at("a.c", 0, 0));  // before initialize
  s.initialize(root_);
  s.send("{not json");
  s.send(R"({"jsonrpc":"2.0","id":3,"method":"no/such"})");
  // A shutdown with an object for an id must be refused and not carried out: 8 below is still
  // answered as an unknown method, not as a request after shutdown.
  s.send(R"({"jsonrpc":"2.0","id":{"x":1},"method":"shutdown"})");
  s.send(R"({"jsonrpc":"2.0","id":4})");
  // The cancel comes before the request it names, and 5 must still be answered as cancelled.
  s.note("$/cancelRequest", R"({"id":5})");
  s.request(5, "workspace/symbol", R"({"query":"x"})");
  s.send(R"({"jsonrpc":"2.0","id":"six","method":"workspace/symbol","params":{"query":"zz"}})");
  // Pushed straight into the list, because framed() would add the length this header is meant to
  // lack.
  s.sent.push_back("Content-Type: x\r\n\r\n");
  // The 600 letters take this message over the 512 bytes given to run(). It is refused without its
  // id being known, so the answer has a null id instead of 7.
  s.send(std::string(R"({"jsonrpc":"2.0","id":7,"method":"workspace/symbol","params":{"query":")") +
         std::string(600, 'a') + "\"}}");
  s.request(8, "textDocument/rename", R"({"newName":"y"})");
  s.request(1, "initialize", "{}");
  s.end();
  s.request(9, "workspace/symbol", "{}");
  // The bound must stay above the other messages' sizes, the initialize with its root path
  // included.
  s.run(512);
  EXPECT_EQ(s.error(2), qz::kServerNotInitialized);
  EXPECT_EQ(s.error(3), qz::kMethodNotFound);
  EXPECT_EQ(s.error(4), qz::kInvalidRequest);
  EXPECT_EQ(s.error(5), qz::kRequestCancelled);
  EXPECT_EQ(s.error(8), qz::kMethodNotFound);
  EXPECT_EQ(s.error(999), 0);
  // Read no more after exit: 9 is never answered.
  int nulls_parse = 0, nulls_invalid = 0, string_id = 0, nine = 0, ones = 0;
  for (const auto& d : s.got) {
    // An answer with a null id can't be tied to its request, so these are counted by error code.
    // Each is taken to carry an error.
    if (d.HasMember("id") && d["id"].IsNull()) {
      int code = d["error"]["code"].GetInt();
      nulls_parse += code == qz::kParseError;
      nulls_invalid += code == qz::kInvalidRequest;
    }
    if (d.HasMember("id") && d["id"].IsString() && d["id"].GetString() == std::string("six")) ++string_id;
    if (d.HasMember("id") && d["id"].IsInt() && d["id"].GetInt() == 9) ++nine;
    if (d.HasMember("id") && d["id"].IsInt() && d["id"].GetInt() == 1) ++ones;
  }
  EXPECT_EQ(nulls_parse, 2);    // the broken JSON and the header without a length
  EXPECT_EQ(nulls_invalid, 2);  // the object id, and the message over 512 bytes
  EXPECT_EQ(string_id, 1);
  EXPECT_EQ(nine, 0);
  EXPECT_EQ(ones, 2);  // the first initialize, and the second refused
  EXPECT_EQ(s.status, 0);
}

// Four ways to end: exit without shutdown gives 1, shutdown and then exit 0, input that stops
// without an exit 1. A request between shutdown and exit is refused but leaves the status 0.
TEST_F(LspTree, ExitStatuses) {
  Session without;
  without.initialize(root_).note("exit");
  without.run();
  EXPECT_EQ(without.status, 1);
  Session with;
  with.initialize(root_).end();
  with.run();
  EXPECT_EQ(with.status, 0);
  Session cut;
  cut.initialize(root_);
  cut.run();
  EXPECT_EQ(cut.status, 1);
  Session after;
  // The shutdown is sent by hand, since end() would put the exit right behind it and leave no room
  // for request 3.
  after.initialize(root_).request(999, "shutdown").request(3, "textDocument/hover", at("a.c", 0, 0)).note("exit");
  after.run();
  EXPECT_EQ(after.error(3), qz::kInvalidRequest);
  EXPECT_EQ(after.status, 0);
}

}  // namespace

namespace {

// The tree the features are asked about. Its columns (0-based, UTF-16 on
// b.c's second line, where "é" is two bytes and one unit) are noted by each line.
const char kA[] =
    "static int count;\n"              // 0: count 11
    "static int helper(int count)\n"   // 1: helper 11, parameter count 22
    "{\n"                              // 2
    "  return count + 1;\n"            // 3: count 9
    "}\n"                              // 4
    "int run(void)\n"                  // 5: run 4
    "{\n"                              // 6
    "  int n = helper(count);\n"       // 7: n 6, helper 10, count 17
    "  return n + helper(2);\n"        // 8: helper 13
    "}\n";                             // 9
// The backslash carries LIMIT's definition over two lines, which the hover test shows whole. run
// and total are only declared here and defined in the .c files.
const char kDefs[] =
    "#define LIMIT(a) \\\n"            // 0: LIMIT 8
    "  ((a) > 9 ? 9 : (a))\n"          // 1
    "struct box { int count; int size; };\n"  // 2: box 7, count 17, size 28
    "int run(void);\n"                 // 3: run 4
    "extern int total;\n";             // 4: total 11
const char kB[] =
    "int total;\n"                     // 0: total 4
    "/* \xc3\xa9 */ int count(struct box *b) { return b->count + run(); }\n"  // 1: count 12, run 53
    "int cap(int v) { return LIMIT(v); }\n";  // 2: cap 4, LIMIT 24

class LspFeatures : public LspTree {
 protected:
  // The base makes the empty root first, then the files are written, and only then can index()
  // name them.
  void SetUp() override {
    LspTree::SetUp();
    write("a.c", kA);
    write("defs.h", kDefs);
    write("b.c", kB);
    index({"a.c", "b.c", "defs.h"});
  }
};

TEST_F(LspFeatures, DefinitionsRankedForTheReader) {
  Session s;
  s.initialize(root_);
  s.request(2, "textDocument/definition", at("a.c", 3, 9));  // count inside helper: its parameter first
  s.request(3, "textDocument/definition", at("a.c", 7, 17)); // count inside run: helper's parameter unseen
  // Unit 46 is the second letter of the member's name, which starts at unit 45; a cursor inside a
  // name counts as on it.
  s.request(4, "textDocument/definition", at("b.c", 1, 46)); // b->count: the member among the rest
  s.request(5, "textDocument/declaration", at("a.c", 5, 4));
  s.request(6, "textDocument/declaration", at("b.c", 0, 4));
  s.request(7, "textDocument/declaration", at("a.c", 7, 10));  // declared nowhere: its definition
  s.request(8, "textDocument/definition", at("a.c", 2, 0));    // on a brace: nothing
  s.request(9, "textDocument/definition", at("nosuch.c", 0, 0));
  s.end().run();
  // The nearest come first: the parameter in scope, the variable of the same file, then other
  // files. From run, outside helper, the parameter drops out altogether.
  EXPECT_EQ(places(s.result(2)), (Lines{"a.c:1:22", "a.c:0:11", "b.c:1:12", "defs.h:2:17"}));
  EXPECT_EQ(places(s.result(3)), (Lines{"a.c:0:11", "b.c:1:12", "defs.h:2:17"}));
  // The reader's own file leads here too, so b.c's function count comes before the member in
  // defs.h, though the cursor is on b->count.
  EXPECT_EQ(places(s.result(4)), (Lines{"b.c:1:12", "a.c:0:11", "defs.h:2:17"}));
  EXPECT_EQ(places(s.result(5)), (Lines{"defs.h:3:4"}));
  EXPECT_EQ(places(s.result(6)), (Lines{"defs.h:4:11"}));
  EXPECT_EQ(places(s.result(7)), (Lines{"a.c:1:11"}));
  // No name under the cursor, or no such file, gives null and not an empty list.
  EXPECT_TRUE(s.result(8).IsNull());
  EXPECT_TRUE(s.result(9).IsNull());
  EXPECT_EQ(s.status, 0);
}

TEST_F(LspFeatures, ReferencesHighlightsAndHover) {
  Session s;
  s.initialize(root_);
  // Written out because at() has no room for the context member. Character 12 is inside helper,
  // which starts at 10.
  s.request(2, "textDocument/references",
            R"({"textDocument":{"uri":")" + uri("a.c") +
                R"("},"position":{"line":7,"character":12},"context":{"includeDeclaration":true}})");
  s.request(3, "textDocument/references",
            R"({"textDocument":{"uri":")" + uri("a.c") +
                R"("},"position":{"line":7,"character":10},"context":{"includeDeclaration":false}})");
  s.request(4, "textDocument/documentHighlight", at("a.c", 8, 13));
  s.request(5, "textDocument/hover", at("b.c", 2, 26));
  s.request(6, "textDocument/hover", at("b.c", 0, 5));
  s.end().run();
  // Both requests find the same two calls; includeDeclaration decides whether the definition at
  // 1:11 is listed with them.
  EXPECT_EQ(places(s.result(2)), (Lines{"a.c:1:11", "a.c:7:10", "a.c:8:13"}));
  EXPECT_EQ(places(s.result(3)), (Lines{"a.c:7:10", "a.c:8:13"}));
  std::vector<std::string> highlights;
  for (const auto& h : s.result(4).GetArray()) {
    highlights.push_back(std::to_string(h["range"]["start"]["line"].GetInt()) + ":" +
                         std::to_string(h["range"]["start"]["character"].GetInt()) + "-" +
                         std::to_string(h["range"]["end"]["character"].GetInt()) + " " +
                         std::to_string(h["kind"].GetInt()));
  }
  // Kind 3 is a write and 2 a read in the protocol: the definition counts as a write, the calls as
  // reads. Each range is six wide, the length of helper, with its end exclusive.
  EXPECT_EQ(highlights, (Lines{"1:11-17 3", "7:10-16 2", "8:13-19 2"}));
  EXPECT_EQ(std::string(s.result(5)["contents"]["value"].GetString()),
            "**macro** `LIMIT` — defs.h:1\n\n```c\n#define LIMIT(a) \\\n  ((a) > 9 ? 9 : (a))\n```\n");
  // The range starts at the name, 24, not at the cursor, 26. Ranges count lines from 0, while the
  // place in the hover's text counts from 1.
  EXPECT_EQ(s.result(5)["range"]["start"]["character"].GetInt(), 24);
  // A variable defined in b.c and declared in defs.h: the definition's line.
  EXPECT_EQ(std::string(s.result(6)["contents"]["value"].GetString()),
            "**variable** `total` — b.c:1\n\n```c\nint total;\n```\n");
}

// "name kind [children]" of DocumentSymbols, in order.
std::string outline(const rapidjson::Value& symbols) {
  std::string out;
  for (const auto& sym : symbols.GetArray()) {
    if (!out.empty()) out += " ";
    out += std::string(sym["name"].GetString()) + ":" + std::to_string(sym["kind"].GetInt());
    // Nested symbols follow in brackets by recursion, so a struct with two fields reads
    // box:23[count:8 size:8].
    if (sym.HasMember("children")) out.append("[").append(outline(sym["children"])).append("]");
  }
  return out;
}

TEST_F(LspFeatures, DocumentAndWorkspaceSymbols) {
  Session s;
  s.initialize(root_);
  s.request(2, "textDocument/documentSymbol", R"({"textDocument":{"uri":")" + uri("defs.h") + R"("}})");
  s.request(3, "textDocument/documentSymbol", R"({"textDocument":{"uri":")" + uri("a.c") + R"("}})");
  // Matches anywhere in a name but heeds case: LIMIT isn't found by "t". total starts with it and
  // so comes before count.
  s.request(4, "workspace/symbol", R"({"query":"t"})");
  s.request(5, "workspace/symbol", R"({"query":"un"})");
  s.request(6, "workspace/symbol", R"({"query":"*"})");  // not an identifier: nothing
  s.request(7, "workspace/symbol", R"({"query":""})");
  s.end().run();
  EXPECT_EQ(outline(s.result(2)), "LIMIT:14 box:23[count:8 size:8]");
  // Parameters and locals stay out: neither helper's count nor run's n is listed.
  EXPECT_EQ(outline(s.result(3)), "count:13 helper:12 run:12");
  // The box's range holds its members'.
  const auto& box = s.result(2)[1];
  // size starts at 28 and is 4 long, so the box must reach at least 32 to hold it.
  EXPECT_EQ(box["range"]["end"]["character"].GetInt(), 32);
  auto listed = [&](int id) {
    std::vector<std::string> out;
    for (const auto& sym : s.result(id).GetArray()) {
      out.push_back(std::string(sym["name"].GetString()) + " " +
                    std::string(sym["location"]["uri"].GetString()).substr(root_.size() + 8) + ":" +
                    std::to_string(sym["location"]["range"]["start"]["line"].GetInt()));
    }
    return out;
  };
  EXPECT_EQ(listed(4), (Lines{"total b.c:0", "count b.c:1", "count a.c:0", "count defs.h:2"}));
  EXPECT_EQ(listed(5), (Lines{"count b.c:1", "count a.c:0", "count defs.h:2", "run a.c:5"}));
  // These must be empty arrays, not null, since listed() reads the result as an array.
  EXPECT_TRUE(listed(6).empty());
  EXPECT_TRUE(listed(7).empty());
}

// "caller@line:char [ranges]" of incoming or outgoing calls.
std::vector<std::string> calls(const rapidjson::Value& result, const char* key) {
  // key is "from" for incoming calls and "to" for outgoing ones, the member that holds the other
  // function. A null result gives an empty list.
  std::vector<std::string> out;
  if (!result.IsArray()) return out;
  for (const auto& c : result.GetArray()) {
    const auto& item = c[key];
    std::string line = std::string(item["name"].GetString()) + "@" + item["detail"].GetString() + ":" +
                       std::to_string(item["selectionRange"]["start"]["line"].GetInt()) + ":" +
                       std::to_string(item["selectionRange"]["start"]["character"].GetInt());
    for (const auto& r : c["fromRanges"].GetArray()) {
      line.append(" ").append(std::to_string(r["start"]["line"].GetInt())).append(":");
      line.append(std::to_string(r["start"]["character"].GetInt()));
    }
    out.push_back(line);
  }
  return out;
}

TEST_F(LspFeatures, CallHierarchy) {
  // An item as a client would send it back. Its name is "x" and its range is zero each time, so
  // the right answers show that the uri and the start of selectionRange are enough to find the
  // function.
  auto item = [&](const std::string& file, int line, int character) {
    return R"({"item":{"name":"x","kind":12,"uri":")" + uri(file) +
           R"(","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"selectionRange":{"start":{"line":)" +
           std::to_string(line) + R"(,"character":)" + std::to_string(character) +
           R"(},"end":{"line":0,"character":0}}}})";
  };
  Session s;
  s.initialize(root_);
  s.request(2, "textDocument/prepareCallHierarchy", at("a.c", 7, 11));
  s.request(3, "callHierarchy/incomingCalls", item("a.c", 1, 11));
  s.request(4, "callHierarchy/outgoingCalls", item("a.c", 5, 4));
  s.request(5, "callHierarchy/incomingCalls", item("a.c", 5, 4));
  s.request(6, "callHierarchy/outgoingCalls", item("b.c", 1, 12));
  s.end().run();
  const auto& prepared = s.result(2);
  ASSERT_TRUE(prepared.IsArray());
  ASSERT_EQ(prepared.Size(), 1u);
  EXPECT_EQ(prepared[0]["selectionRange"]["start"]["line"].GetInt(), 1);
  // Two calls from the same function make one entry with two ranges, not two entries.
  EXPECT_EQ(calls(s.result(3), "from"), (Lines{"run@a.c:5:4 7:10 8:13"}));
  EXPECT_EQ(calls(s.result(4), "to"), (Lines{"helper@a.c:1:11 7:10 8:13"}));
  EXPECT_EQ(calls(s.result(5), "from"), (Lines{"count@b.c:1:12 1:53"}));
  // b->count is no call, so run is the only entry. It is placed at its definition in a.c, not at
  // the prototype in defs.h.
  EXPECT_EQ(calls(s.result(6), "to"), (Lines{"run@a.c:5:4 1:53"}));
}

// The buffer differs from the disk: a blank first line moves everything down by one, and fresh
// exists in the buffer alone. Answers must follow the buffer while it is open and the index again
// after it closes.
TEST_F(LspFeatures, OpenBuffersAnswerFromTheirText) {
  const std::string text = std::string("\n") + kB + "int fresh(void) { return helper(1); }\n";
  rapidjson::StringBuffer b;
  qz::JsonWriter w(b);
  // Escapes the text's newlines and é, so that it can be pasted into the params as a finished JSON
  // string.
  qz::write_text(w, text);
  Session s;
  s.initialize(root_);
  s.note("textDocument/didOpen", R"({"textDocument":{"uri":")" + uri("b.c") +
                                     R"(","languageId":"c","version":1,"text":)" + b.GetString() + "}}");
  s.request(2, "textDocument/references", at("defs.h", 4, 11));
  s.request(3, "textDocument/definition", at("b.c", 4, 6));
  s.request(4, "textDocument/references", at("a.c", 1, 12));
  s.request(5, "textDocument/documentSymbol", R"({"textDocument":{"uri":")" + uri("b.c") + R"("}})");
  s.note("textDocument/didClose", R"({"textDocument":{"uri":")" + uri("b.c") + R"("}})");
  s.request(6, "textDocument/references", at("defs.h", 4, 11));
  s.end().run();
  EXPECT_EQ(places(s.result(2)), (Lines{"defs.h:4:11", "b.c:1:4"}));
  EXPECT_EQ(places(s.result(3)), (Lines{"b.c:4:4"}));
  EXPECT_EQ(places(s.result(4)), (Lines{"a.c:1:11", "a.c:7:10", "a.c:8:13", "b.c:4:25"}));
  EXPECT_EQ(outline(s.result(5)), "total:13 count:12 cap:12 fresh:12");
  EXPECT_EQ(places(s.result(6)), (Lines{"b.c:0:4", "defs.h:4:11"}));
}

// Today's C: "//" runs to the line's end, so its apostrophe hides nothing,
// and "/*" inside a comment does not nest.
TEST_F(LspFeatures, OpenBuffersAreReadAsTodaysC) {
  rapidjson::StringBuffer b;
  qz::JsonWriter w(b);
  qz::write_text(w, "// don't\nint f(void) { return 0; }\n/* a/*.c */ int g;\n");
  Session s;
  s.initialize(root_);
  s.note("textDocument/didOpen", R"({"textDocument":{"uri":")" + uri("n.c") +
                                     R"(","languageId":"c","version":1,"text":)" + b.GetString() + "}}");
  s.request(2, "textDocument/documentSymbol", R"({"textDocument":{"uri":")" + uri("n.c") + R"("}})");
  s.end().run();
  EXPECT_EQ(outline(s.result(2)), "f:12 g:13");
}

TEST_F(LspFeatures, Utf8WhenTheClientOffersIt) {
  Session s;
  // utf-8 is listed second and still chosen; the server's answer to initialize says which encoding
  // holds.
  s.initialize(root_, R"({"general":{"positionEncodings":["utf-16","utf-8"]}})");
  s.request(2, "textDocument/definition", at("b.c", 1, 55));  // run, byte 54
  s.request(3, "textDocument/references", at("b.c", 1, 14));  // count, byte 13
  s.end().run();
  EXPECT_EQ(std::string(s.result(1)["capabilities"]["positionEncoding"].GetString()), "utf-8");
  EXPECT_EQ(places(s.result(2)), (Lines{"a.c:5:4"}));
  // Columns in answers are bytes now too: b.c's count is at 13, where the UTF-16 tests have 12.
  EXPECT_EQ(places(s.result(3)), (Lines{"a.c:0:11", "a.c:1:22", "a.c:3:9", "a.c:7:17", "b.c:1:13", "b.c:1:46", "defs.h:2:17"}));
  Session u16;
  // Without utf-8 in the offer, positions stay in UTF-16. There run fills units 53 to 55, so
  // character 55 is still on its last letter.
  u16.initialize(root_, R"({"general":{"positionEncodings":["utf-16"]}})");
  u16.request(2, "textDocument/definition", at("b.c", 1, 55));  // UTF-16: byte 55, in "();"
  u16.end().run();
  EXPECT_EQ(std::string(u16.result(1)["capabilities"]["positionEncoding"].GetString()), "utf-16");
  EXPECT_EQ(places(u16.result(2)), (Lines{"a.c:5:4"}));
}

TEST_F(LspFeatures, ASaveIsSeenByLaterAnswers) {
  write("a.c", std::string(kA) + "int again(void) { return run(); }\n");
  Session s;
  s.initialize(root_);
  s.note("textDocument/didSave", R"({"textDocument":{"uri":")" + uri("a.c") + R"("}})");
  s.request(2, "textDocument/references", at("defs.h", 3, 4));
  s.end().run();
  EXPECT_EQ(places(s.result(2)), (Lines{"a.c:5:4", "a.c:10:25", "b.c:1:53", "defs.h:3:4"}));
}

TEST_F(LspTree, AnIndexIsMadeWhereThereIsNone) {
  write("a.c", "int a;\nint b(void) { return a; }\n");
  write("sub/c.c", "extern int a;\n");
  write("x.txt", "a\n");
  // A client that shows progress is told of it; questions wait for the index.
  Session s;
  s.initialize(root_, R"({"window":{"workDoneProgress":true}})");
  s.request(2, "textDocument/references", at("sub/c.c", 0, 11));
  s.end().run();
  EXPECT_EQ(places(s.result(2)), (Lines{"a.c:0:4", "a.c:1:21", "sub/c.c:0:11"}));
  std::vector<std::string> kinds;
  for (const std::string& p : s.notes("$/progress")) {
    rapidjson::Document d;
    // notes() gives text, so it is parsed again to reach the kind.
    d.Parse(p.c_str());
    kinds.push_back(d["value"]["kind"].GetString());
  }
  EXPECT_EQ(kinds, (Lines{"begin", "report", "report", "end"}));
  bool created = false;
  for (const auto& d : s.got) {
    // The server's own request to the client. The session never answers it, and the progress above
    // is sent all the same.
    if (d.HasMember("method") && d["method"] == "window/workDoneProgress/create") created = true;
  }
  EXPECT_TRUE(created);
  EXPECT_TRUE(fsys::exists(root_ + "/.qz-index/manifest"));

  // The next server finds the index made; a client without progress is told
  // by a message when one is made.
  Session again;
  again.initialize(root_).request(2, "textDocument/definition", at("a.c", 1, 21)).end();
  again.run();
  EXPECT_EQ(places(again.result(2)), (Lines{"a.c:0:4"}));
  EXPECT_TRUE(again.notes("window/showMessage").empty());
  // With the index gone the server must make a new one, and this client offers no progress, so a
  // message has to tell it.
  fsys::remove_all(root_ + "/.qz-index");
  Session quiet;
  quiet.initialize(root_).request(2, "textDocument/definition", at("a.c", 1, 21)).end();
  quiet.run();
  EXPECT_EQ(places(quiet.result(2)), (Lines{"a.c:0:4"}));
  // An ASSERT, because the next line reads the first element.
  ASSERT_EQ(quiet.notes("window/showMessage").size(), 1u);
  EXPECT_NE(quiet.notes("window/showMessage")[0].find("making one"), std::string::npos);
}

// A file not open is kept between requests, and read again once changed.
TEST_F(LspTree, AFileKeptIsReadAgainOnceChanged) {
  write("a.c", "int a;\n");
  // Uses the workspace directly, with no server around it, so that the test decides where each
  // request begins.
  qz::Workspace ws;
  std::string why;
  ASSERT_TRUE(ws.enter(root_, &why)) << why;
  ws.begin_request();
  EXPECT_EQ(ws.text("a.c"), "int a;\n");
  // Names and keywords count as tokens here, punctuation doesn't: int and a make 2, and the added
  // b makes 3.
  EXPECT_EQ(ws.kinds("a.c").tokens.size(), 2u);
  write("a.c", "int a, b;\n");
  EXPECT_EQ(ws.text("a.c"), "int a;\n");  // within one request, as first read
  ws.begin_request();
  EXPECT_EQ(ws.text("a.c"), "int a, b;\n");
  EXPECT_EQ(ws.kinds("a.c").tokens.size(), 3u);
}

TEST_F(LspTree, ADamagedIndexIsTold) {
  write("a.c", "int a;\n");
  index({"a.c"});
  // Overwrites every file of the index but the lock, whatever their names, so no part of it can
  // still be read.
  for (const auto& f : fsys::directory_iterator(root_ + "/.qz-index")) {
    if (f.path().filename() != "lock") std::ofstream(f.path(), std::ios::binary) << "garbage";
  }
  Session damaged;
  damaged.initialize(root_).request(2, "textDocument/definition", at("a.c", 0, 4)).end();
  damaged.run();
  ASSERT_EQ(damaged.notes("window/showMessage").size(), 1u);
  // Type 1 is an error in the protocol. The user is told once by this message, while the request
  // gets an ordinary answer without an error and the session ends with 0.
  EXPECT_NE(damaged.notes("window/showMessage")[0].find("\"type\":1"), std::string::npos);
  EXPECT_EQ(damaged.error(2), 0);
  EXPECT_EQ(damaged.status, 0);
}

}  // namespace
