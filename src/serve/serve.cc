#include "serve/serve.h"

#include <algorithm>
#include <charconv>

#include "base/cores.h"

#include "companion/tool_io.h"
#include "index/index_format.h"
#include "index/index_lookup.h"
#include "serve/http_server.h"
#include "serve/served_index.h"
#include "serve/site.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-serve";

// Most threads serving: more buys nothing on the lookups, which share
// one reader.
constexpr unsigned kServingThreads = 8;

constexpr std::string_view kHelp =
    "Usage: qz-serve [-x FOLDER] [--bind=ADDRESS] [--port=N]\n"
    "Serves the kept index (made by qz-index) and the files it indexes as web\n"
    "pages and a JSON API: a folder tree, each source file with its lines\n"
    "numbered and its identifiers linked, each identifier's definitions,\n"
    "declarations and references with their lines' text, and a search. Every\n"
    "page is made on request; after qz-index -u the next request answers from\n"
    "the new index. Only the files the index holds below its folder are shown.\n"
    "\n"
    "  -x FOLDER, --index=FOLDER\n"
    "                  serve the index in FOLDER (default: .qz-index here or in\n"
    "                  the nearest folder above that holds one)\n"
    "      --bind=ADDRESS\n"
    "                  listen on the numeric ADDRESS (default: 127.0.0.1, this\n"
    "                  machine only)\n"
    "      --port=N    listen on port N (default: 8080; 0: any free port)\n"
    "      --timeout=SECONDS\n"
    "                  a request must arrive whole within SECONDS (default: 10);\n"
    "                  a slower client is cut off\n"
    "      --connections=N\n"
    "                  serve at most N connections at once (default: 512); more\n"
    "                  are closed at once\n"
    "      --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n"
    "Pages: /  /tree/FOLDER  /source/FILE#L12  /ident/NAME  /search?q=PREFIX;\n"
    "JSON: /api/ident/NAME  /api/search?q=PREFIX.\n"
    "\n"
    "Exit status: 0 when stopped by SIGINT or SIGTERM, 2 on an error (no index,\n"
    "a damaged one, an address that cannot be listened on, a bad option).\n";

struct ServeCommand {
  std::string index;
  std::string bind = "127.0.0.1";
  uint16_t port = 8080;
  HttpLimits limits;
};

// Reads value as a whole number from low to high into n.
bool read_number(const std::string& value, unsigned long low, unsigned long high, unsigned long& n) {
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  return !value.empty() && ec == std::errc() && end == value.data() + value.size() && n >= low && n <= high;
}

// The value of switch arg (short "-x", long "--index"): attached, after '=',
// or the next argument. Empty optional when arg is not that switch.
bool take_value(const std::vector<std::string>& args, std::size_t& a, std::string_view shortname,
                std::string_view longname, std::string& value, bool& missing) {
  const std::string& arg = args[a];
  missing = false;
  std::string eq = std::string(longname) + "=";
  if (arg.starts_with(eq)) {
    value = arg.substr(eq.size());
    return true;
  }
  if (arg == longname || (!shortname.empty() && arg == shortname)) {
    if (a + 1 == args.size()) {
      missing = true;
      return true;
    }
    value = args[++a];
    return true;
  }
  if (!shortname.empty() && arg.starts_with(shortname) && arg.size() > shortname.size()) {
    value = arg.substr(shortname.size());
    return true;
  }
  return false;
}

// Reads the command line into cmd; -1 to go on, else the status to end with.
int read_command(const std::vector<std::string>& args, ServeCommand& cmd, ByteSink& out, ByteSink& err) {
  for (std::size_t a = 1; a < args.size(); ++a) {
    const std::string& arg = args[a];
    bool help = false, version = false, missing = false;
    if (note_help_or_version(arg, help, version)) {
      return write_help_or_version(out, kProgram, help, kHelp, ClosedPipe::kEndQuietly);
    }
    std::string value;
    if (take_value(args, a, "-x", "--index", value, missing)) {
      if (missing) return usage_failure(err, kProgram, "option requires an argument -- 'x'");
      if (value.empty()) return usage_failure(err, kProgram, "empty index folder name");
      cmd.index = value;
    } else if (take_value(args, a, "", "--bind", value, missing)) {
      if (missing || value.empty()) return usage_failure(err, kProgram, "--bind needs an address");
      cmd.bind = value;
    } else if (take_value(args, a, "", "--port", value, missing)) {
      unsigned long n = 0;
      if (missing || !read_number(value, 0, 65535, n)) {
        return usage_failure(err, kProgram, "--port needs a number from 0 to 65535");
      }
      cmd.port = static_cast<uint16_t>(n);
    } else if (take_value(args, a, "", "--timeout", value, missing)) {
      unsigned long n = 0;
      if (missing || !read_number(value, 1, 3600, n)) {
        return usage_failure(err, kProgram, "--timeout needs a number of seconds from 1 to 3600");
      }
      cmd.limits.request_seconds = static_cast<unsigned>(n);
      cmd.limits.idle_seconds = std::min(cmd.limits.idle_seconds, cmd.limits.request_seconds);
    } else if (take_value(args, a, "", "--connections", value, missing)) {
      unsigned long n = 0;
      if (missing || !read_number(value, 1, 1000000, n)) {
        return usage_failure(err, kProgram, "--connections needs a number from 1 to 1000000");
      }
      cmd.limits.connections = n;
    } else if (arg == "--") {
      if (a + 1 < args.size()) return usage_failure(err, kProgram, "no file is named: the index names them");
    } else {
      return usage_failure(err, kProgram, "unknown option '" + shown_path(arg) + "'");
    }
  }
  return -1;
}

// The folder the index's relative names start from: the one holding it.
std::string folder_above(const std::string& index) {
  std::string f = index;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  std::size_t slash = f.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : f.substr(0, slash);
}

}  // namespace

int qz_serve(const std::vector<std::string>& args, ByteSink& out, ByteSink& err) {
  ServeCommand cmd;
  int status = read_command(args, cmd, out, err);
  if (status >= 0) return status;
  std::string folder = cmd.index, up;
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
  if (files > 64 && cmd.limits.connections > files - 64) {
    cmd.limits.connections = files - 64;
  }
  cmd.limits.threads = std::min(usable_cores(), kServingThreads);
  Site site(index, err);
  HttpServer server([&site](const HttpRequest& r) { return site.answer(r); }, cmd.limits);
  if (!server.listen(cmd.bind, cmd.port, &why)) {
    tell(err, kProgram, why);
    return 2;
  }
  std::string host = cmd.bind.find(':') != std::string::npos ? "[" + cmd.bind + "]" : cmd.bind;
  std::string line = "qz-serve: serving " + folder + " on http://" + host + ":" + std::to_string(server.port()) + "/\n";
  // The address is told at once, for whoever waits on it; a closed output
  // does not stop the serving.
  if (out.write_block(line.data(), line.size())) out.finish();
  server.run();
  return 0;
}

}  // namespace qz
