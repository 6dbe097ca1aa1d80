/*
 * Runs the program from its arguments to its exit status: reads the options, finds and opens the
 * index, sets the limits to suit the machine, then listens and serves until stopped. Failures are
 * told on err and end with a status before serving begins. The index, the site and the server are
 * locals of qz_serve, each used by the one made after it, so their order there matters.
 */
#include "serve/serve.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "base/cores.h"

#include "companion/args.h"
#include "companion/tool_io.h"
#include "index/index_format.h"
#include "index/index_lookup.h"
#include "serve/http_server.h"
#include "serve/served_index.h"
#include "serve/site.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-serve";

// Most threads serving: answers kept are served side by side, but the
// lookups share one reader.
constexpr unsigned kServingThreads = 16;

constexpr std::string_view kIntro =
    "Usage: qz-serve [-x FOLDER] [--bind=ADDRESS] [--port=N]\n"
    "Serves the kept index (made by qz-index) and the files it indexes as web\n"
    "pages and a JSON API: a folder tree, each source file with its lines\n"
    "numbered and its identifiers linked, each identifier's definitions,\n"
    "declarations and references with their lines' text, and a search. Every\n"
    "page is made on request; after qz-index -u the next request answers from\n"
    "the new index. Only the files the index holds below its folder are shown.\n"
    "\n";

constexpr std::string_view kOutro =
    "\n"
    "Pages: /  /tree/FOLDER  /source/FILE#L12  /ident/NAME  /search?q=PREFIX;\n"
    "JSON: /api/ident/NAME  /api/search?q=PREFIX.\n"
    "\n"
    "Exit status: 0 when stopped by SIGINT or SIGTERM, 2 on an error (no index,\n"
    "a damaged one, an address that cannot be listened on, a bad option).\n";

// The options with their defaults. An empty index means that -x was not given and the folder has
// to be searched for.
struct ServeCommand {
  std::string index;
  std::string bind = "127.0.0.1";
  uint16_t port = 8080;
  HttpLimits limits;
};

// Reads value as a whole number from low to high into n.
bool read_number(const std::string& value, unsigned long low, unsigned long high, unsigned long& n) {
  // from_chars takes no leading space or sign for an unsigned number and reports one too large
  // through ec. Comparing end with the end of value refuses trailing text: "80x" stops at the x
  // and fails.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  return !value.empty() && ec == std::errc() && end == value.data() + value.size() && n >= low && n <= high;
}

// A handler that reads a number from low to high into *to.
template <typename T>
std::function<std::string(const std::string&)> number_into(T* to, unsigned long low, unsigned long high,
                                                            std::string_view what) {
  // Captures copies of the pointer and of the view, so *to and the text behind what must both
  // outlive the handler. The bounds must fit T, as the cast does not check: the port's 65535 is
  // the most a uint16_t holds.
  return [=](const std::string& value) {
    unsigned long n = 0;
    if (!read_number(value, low, high, n)) {
      return std::string(what) + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
    }
    *to = static_cast<T>(n);
    // An empty string stands for success; other text is the message to show.
    return std::string();
  };
}

// Reads the command line into cmd; -1 to go on, else the status to end with.
int read_command(const std::vector<std::string>& args, ServeCommand& cmd, ByteSink& out, ByteSink& err) {
  HttpLimits& limits = cmd.limits;
  // The handlers write straight into cmd, by reference or pointer, so line must not be used after
  // cmd is gone.
  CommandLine line{kProgram,
                   kIntro,
                   {{'x', "index", true, "-x FOLDER, --index=FOLDER",
                     "serve the index in FOLDER (default: .qz-index here or in\nthe nearest folder above that holds one)",
                     [&cmd](const std::string& v) { return cmd.index = v, refuse_empty(v, "empty index folder name"); }},
                    {'\0', "bind", true, "    --bind=ADDRESS",
                     "listen on the numeric ADDRESS (default: 127.0.0.1, this\nmachine only)",
                     [&cmd](const std::string& v) { return cmd.bind = v, refuse_empty(v, "--bind needs an address"); }},
                    {'\0', "port", true, "    --port=N", "listen on port N (default: 8080; 0: any free port)",
                     number_into(&cmd.port, 0, 65535, "--port")},
                    {'\0', "timeout", true, "    --timeout=SECONDS",
                     "a request must arrive whole within SECONDS (default: 10);\na slower client is cut off",
                     number_into(&limits.request_seconds, 1, 3600, "--timeout")},
                    {'\0', "connections", true, "    --connections=N",
                     "serve at most N connections at once (default: 512); more\nare closed at once",
                     number_into(&limits.connections, 1, 1000000, "--connections")}},
                   {},
                   kOutro,
                   false,
                   "no argument may follow it: the index names the files"};
  ReadArgs read;
  if (int status = read_args(args, line, read, err); status >= 0) return status;
  // Comes before the operand check, so a request for help or the version is answered even when a
  // stray operand is present.
  if (int status = answer_help_or_version(read, out, ClosedPipe::kEndQuietly); status >= 0) return status;
  if (!read.operands.empty()) {
    std::string why = shown_path(read.operands[0]);
    why.append(": no file is named, the index names them");
    return usage_failure(err, kProgram, why);
  }
  // Done once the options are read, as --timeout may have lowered request_seconds: --timeout=3
  // brings the idle time from 5 down to 3, while the default of 10 leaves it at 5.
  limits.idle_seconds = std::min(limits.idle_seconds, limits.request_seconds);
  return -1;
}

// The folder the index's relative names start from: the one holding it.
std::string folder_above(const std::string& index) {
  // Trailing slashes go first, or the last part would be empty: "/work/.qz-index/" gives "/work",
  // and a bare ".qz-index" gives ".". The size test below keeps a lone "/" from becoming empty.
  std::string f = index;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  std::size_t slash = f.rfind('/');
  if (slash == std::string::npos) return ".";
  // A slash at position 0 is the root itself, which substr(0, 0) would turn into an empty name.
  return slash == 0 ? "/" : f.substr(0, slash);
}

}  // namespace

int qz_serve(const std::vector<std::string>& args, ByteSink& out, ByteSink& err) {
  ServeCommand cmd;
  int status = read_command(args, cmd, out, err);
  // Zero or more is a finished run, such as help shown or a bad option; only -1 goes on to serve.
  if (status >= 0) return status;
  std::string folder = cmd.index, up;
  // The search runs only without -x; a folder that was named is taken as given, and a wrong one
  // shows up when the index is opened.
  if (folder.empty() && !find_index_folder(kIndexFolder, &folder, &up)) {
    tell(err, kProgram, "no index here or above: make one with qz-index");
    return 2;
  }
  ServedIndex index(folder, folder_above(folder));
  std::string why;
  if (!index.open(&why)) {
    tell(err, kProgram, why);
    return 2;
  }
  // Each connection holds a descriptor: the bound stays below what the
  // process may open, with room for the index and the files read.
  unsigned long files = open_file_limit();
  // A limit of 256 descriptors lowers the default 512 connections to 192; one of 1024 leaves them
  // at 512. The first test keeps the unsigned subtraction from wrapping round or giving 0
  // connections.
  if (files > 64 && cmd.limits.connections > files - 64) {
    cmd.limits.connections = files - 64;
  }
  // One thread for each usable core up to the bound: 4 cores give 4, 64 give 16.
  cmd.limits.threads = std::min(usable_cores(), kServingThreads);
  Site site(index, err);
  // The handler holds site by reference and is called from several threads at once. Being declared
  // last, the server is destroyed first, while site and index still exist.
  HttpServer server([&site](const HttpRequest& r) { return site.answer(r); }, cmd.limits);
  if (!server.listen(cmd.bind, cmd.port, &why)) {
    tell(err, kProgram, why);
    return 2;
  }
  // Only a warning: serving goes on. It can be asked only after listen has succeeded, as it reads
  // the bound address.
  if (!server.loopback()) {
    tell(err, kProgram, "listening on " + cmd.bind + ", beyond this machine: whoever reaches it can read every "
                        "file the index holds");
  }
  std::string host = cmd.bind.find(':') != std::string::npos ? "[" + cmd.bind + "]" : cmd.bind;
  // The port comes from the socket and not from cmd, so --port=0 shows the port the system picked.
  std::string line = "qz-serve: serving " + folder + " on http://" + host + ":" + std::to_string(server.port()) + "/\n";
  // The address is told at once, for whoever waits on it; a closed output
  // does not stop the serving.
  if (out.write_block(line.data(), line.size())) out.finish();
  // Blocks until a signal or stop() ends the loops, which is why reaching the next line counts as
  // success.
  server.run();
  return 0;
}

}  // namespace qz
