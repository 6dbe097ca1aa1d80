/*
 * Runs the language server as one answering loop fed by an event queue. A reader thread frames the
 * input and queues its messages, and the index updater's reports come through the same queue, so
 * that handlers and workspace are used by the loop's thread alone. While building_ is set, Rpc
 * holds incoming messages; the event that the index is ready or has failed clears it and releases
 * them. The client's initialize picks the workspace and loads any index, and its initialized note
 * then creates the updater and, where no index exists, starts a build.
 */
#include "lsp/server.h"

#include <charconv>
#include <memory>
#include <optional>
#include <thread>

#include "companion/args.h"
#include "companion/tool_io.h"
#include "lsp/events.h"
#include "lsp/features.h"
#include "lsp/framing.h"
#include "lsp/rpc.h"
#include "lsp/updater.h"
#include "lsp/workspace.h"

namespace qz {

namespace {

constexpr std::string_view kProgram = "qz-lsp";
// The create request and the progress notes must carry the same token, as the client matches them
// by it.
constexpr std::string_view kProgressToken = "qz-index";

// What the reader thread must see itself: a cancel (noted at once, so that
// a request waiting behind others is answered as cancelled) or an exit
// (after which it reads no more).
enum class Peek { kOther, kCancel, kExit };

// Searches the raw text first, so that a message holding neither method name is not parsed twice.
// A hit may be some other value, such as a symbol search for "exit", so the parsed method decides.
Peek peek(std::string_view body, Rpc& rpc) {
  bool cancel = body.find("\"$/cancelRequest\"") != std::string_view::npos;
  bool exit = body.find("\"exit\"") != std::string_view::npos;
  if (!cancel && !exit) return Peek::kOther;
  rapidjson::Document doc;
  doc.Parse(body.data(), body.size());
  if (doc.HasParseError()) return Peek::kOther;
  std::optional<std::string_view> method = json_string(&doc, "method");
  // With an id it would be a request, which does not end the life cycle, so reading has to go on.
  if (method == "exit" && json_member(&doc, "id") == nullptr) return Peek::kExit;
  const JsonValue* id = json_member(json_member(&doc, "params"), "id");
  if (method != "$/cancelRequest" || id == nullptr) return Peek::kOther;
  rpc.cancel(json_text(*id));
  return Peek::kCancel;
}

// The reader thread: frames, hands each message on, ends after exit or
// at the end of the input.
void read_messages(ByteSource& in, std::size_t max_message, Rpc& rpc, EventQueue& events) {
  MessageReader reader(in, max_message);
  std::string body;
  for (;;) {
    Framed f = reader.next(body);
    if (f == Framed::kEnd || f == Framed::kCut) break;
    if (f == Framed::kBroken) {
      events.push({Event::Type::kBroken, {}});
    } else if (f == Framed::kTooLarge) {
      events.push({Event::Type::kTooLarge, {}});
    } else {
      // Comes before the push, which moves body away. It also means a cancel is recorded before
      // its own message is queued.
      Peek p = peek(body, rpc);
      events.push({Event::Type::kMessage, std::move(body)});
      // No kEnd is needed here: the loop stops once it has dispatched the exit.
      if (p == Peek::kExit) return;
    }
  }
  // Tells the loop that no more messages will come, so that run() can leave it and join this
  // thread.
  events.push({Event::Type::kEnd, {}});
}

// The server's state between messages.
class Server {
 public:
  Server(ByteSink& out, const ServerOptions& options)
      : rpc_(out), options_(options), events_(std::make_shared<EventQueue>()) {}
  int run(ByteSource& in);

 private:
  void add_lifecycle();
  void add_documents();
  void initialize(const JsonValue* params, JsonWriter& w);
  void initialized();
  void on_event(Event& e);
  void show(int type, std::string_view message);
  void progress(std::string_view kind, std::string_view message);
  void load_index();
  void refresh_index();

  Rpc rpc_;
  ServerOptions options_;
  Workspace ws_;
  // Shared with the updater, which posts its reports here; declared before updater_, so it is
  // released after it.
  std::shared_ptr<EventQueue> events_;
  std::unique_ptr<IndexUpdater> updater_;
  // True from the call that starts a build or update until its ready or failed event is handled.
  bool building_ = false;
  // True between the "begin" and "end" notes of one build's progress.
  bool progress_begun_ = false;
  // This flag and the next are set from the client's capabilities in initialize() and read in
  // initialized().
  bool client_progress_ = false;
  bool client_watches_ = false;
  // Set once damage has been shown, so that further questions to the same damaged index do not
  // repeat the message.
  bool damage_told_ = false;
};

// The type is the protocol's MessageType; 1 (error) and 3 (information) are used here.
void Server::show(int type, std::string_view message) {
  rpc_.notify("window/showMessage", [&](JsonWriter& w) {
    w.StartObject();
    write_pair(w, "type", int64_t{type});
    write_pair(w, "message", std::string(kProgram) + ": " + std::string(message));
    w.EndObject();
  });
}

// Silent unless a progress was begun, so on_event() can call it for updates after a save too,
// which begin none.
void Server::progress(std::string_view kind, std::string_view message) {
  if (!progress_begun_) return;
  rpc_.notify("$/progress", [&](JsonWriter& w) {
    w.StartObject();
    write_pair(w, "token", kProgressToken);
    w.Key("value");
    w.StartObject();
    write_pair(w, "kind", kind);
    if (kind == "begin") write_pair(w, "title", "qz-index");
    write_pair(w, "message", message);
    w.EndObject();
    w.EndObject();
  });
}

void Server::load_index() {
  std::string why;
  // Cleared before loading, so that damage in the index now taken up is told again.
  damage_told_ = false;
  if (!ws_.load_index(&why)) show(1, why + " (make the index afresh with qz-index)");
}

void Server::refresh_index() {
  std::string why;
  damage_told_ = false;
  if (!ws_.refresh_index(&why)) show(1, why + " (make the index afresh with qz-index)");
}

// Settles the encoding, the client's abilities and the root, then writes the capabilities. Its own
// errors are thrown before the workspace's index is loaded.
void Server::initialize(const JsonValue* params, JsonWriter& w) {
  const JsonValue* caps = json_member(params, "capabilities");
  const JsonValue* encodings = json_member(json_member(caps, "general"), "positionEncodings");
  // The clangd extension for the same choice, looked at only when the standard list is absent.
  if (encodings == nullptr) encodings = json_member(caps, "offsetEncoding");
  if (encodings != nullptr && encodings->IsArray()) {
    for (const JsonValue& e : encodings->GetArray()) {
      // UTF-8 is taken wherever it stands in the client's list, because the index's columns are
      // bytes and then need no walk over the line.
      if (e.IsString() && std::string_view(e.GetString()) == "utf-8") ws_.encoding = PositionEncoding::kUtf8;
    }
  }
  client_progress_ = json_flag(json_member(caps, "window"), "workDoneProgress", false);
  client_watches_ = json_flag(json_member(json_member(caps, "workspace"), "didChangeWatchedFiles"),
                              "dynamicRegistration", false);
  // The root is the first one given of rootUri, the first workspace folder and rootPath, else the
  // current folder.
  std::string root = ".";
  std::optional<std::string_view> uri = json_string(params, "rootUri");
  const JsonValue* folders = json_member(params, "workspaceFolders");
  if (!uri && folders != nullptr && folders->IsArray() && !folders->Empty()) uri = json_string(&(*folders)[0], "uri");
  if (uri) {
    std::optional<std::string> path = ws_.file_of_uri(*uri);
    if (!path) throw RpcError{kInvalidParams, "the root is not a file: URI"};
    root = *path;
  } else if (std::optional<std::string_view> path = json_string(params, "rootPath")) {
    root = std::string(*path);
  }
  std::string why;
  if (options_.sandbox) {
    // The workspace is not entered in this mode, and initialized() returns early, so no updater is
    // made either.
    ws_.reads_files = false;
  } else if (!ws_.enter(root, &why)) {
    throw RpcError{kInvalidParams, why};
  }
  // A load that fails is shown to the user but does not fail initialize; the protocol allows that
  // message ahead of the answer.
  if (ws_.has_index()) load_index();
  w.StartObject();
  w.Key("capabilities");
  w.StartObject();
  write_pair(w, "positionEncoding", ws_.encoding == PositionEncoding::kUtf8 ? "utf-8" : "utf-16");
  w.Key("textDocumentSync");
  w.StartObject();
  w.Key("openClose");
  w.Bool(true);
  write_pair(w, "change", int64_t{1});  // the whole text each time
  w.Key("save");
  w.Bool(true);
  w.EndObject();
  // Each provider announced here needs its handlers registered in run(), or the client's requests
  // get "no method".
  for (const char* p : {"definitionProvider", "declarationProvider", "referencesProvider", "hoverProvider",
                        "documentSymbolProvider", "workspaceSymbolProvider", "documentHighlightProvider",
                        "callHierarchyProvider"}) {
    w.Key(p);
    w.Bool(true);
  }
  w.EndObject();
  if (ws_.encoding == PositionEncoding::kUtf8) write_pair(w, "offsetEncoding", "utf-8");
  w.Key("serverInfo");
  w.StartObject();
  write_pair(w, "name", kProgram);
  write_pair(w, "version", qz_version());
  w.EndObject();
  w.EndObject();
}

// Registering a capability is a request to the client, so it waits until the client has had the
// answer to initialize.
void Server::initialized() {
  if (options_.sandbox) return;
  if (!updater_) updater_ = std::make_unique<IndexUpdater>(events_);
  if (client_watches_) {
    rpc_.request("client/registerCapability", [](JsonWriter& w) {
      w.StartObject();
      w.Key("registrations");
      w.StartArray();
      w.StartObject();
      write_pair(w, "id", "qz-watch");
      write_pair(w, "method", "workspace/didChangeWatchedFiles");
      w.Key("registerOptions");
      w.StartObject();
      w.Key("watchers");
      w.StartArray();
      w.StartObject();
      write_pair(w, "globPattern", "**/*.{c,h}");
      w.EndObject();
      w.EndArray();
      w.EndObject();
      w.EndObject();
      w.EndArray();
      w.EndObject();
    });
  }
  // An index that was found is used as it stands; a save or a watched change brings it up to date.
  if (ws_.has_index()) return;
  // No index here or above: one is made of the workspace's C files, and
  // questions wait for it.
  building_ = true;
  if (client_progress_) {
    rpc_.request("window/workDoneProgress/create", [](JsonWriter& w) {
      w.StartObject();
      write_pair(w, "token", kProgressToken);
      w.EndObject();
    });
    // Set before the call below, which would otherwise send nothing.
    progress_begun_ = true;
    progress("begin", "making the index of " + ws_.tree());
  } else {
    show(3, "no index in " + ws_.tree() + " or above it: making one");
  }
  // The outcome is taken up in on_event(), which ends the hold.
  updater_->build();
}

void Server::add_lifecycle() {
  rpc_.on_request("initialize", [this](const JsonValue* params, JsonWriter& w) { initialize(params, w); });
  rpc_.on_notification("initialized", [this](const JsonValue*) { initialized(); });
  // The reader thread has already recorded the cancel in peek(), so nothing is left to do.
  rpc_.on_notification("$/cancelRequest", [](const JsonValue*) {});
  // While the index is made or updated, questions wait for it.
  rpc_.hold_while([this](std::string_view) { return building_; });
  ws_.on_damage = [this](const std::string& why) {
    if (damage_told_) return;
    damage_told_ = true;
    show(1, why + " (make the index afresh with qz-index)");
  };
}

void Server::add_documents() {
  // An opened document carries its text in textDocument, a changed one in contentChanges. Each
  // change is the whole text, so the last one wins: "a" then "b" leaves "b".
  auto text_of = [](const JsonValue* params) -> std::optional<std::string_view> {
    if (auto text = json_string(json_member(params, "textDocument"), "text")) return text;
    const JsonValue* changes = json_member(params, "contentChanges");
    if (changes == nullptr || !changes->IsArray() || changes->Empty()) return std::nullopt;
    return json_string(&(*changes)[changes->Size() - 1], "text");
  };
  auto take = [this, text_of](const JsonValue* params) {
    std::optional<std::string> file = ws_.document_of(params);
    std::optional<std::string_view> text = text_of(params);
    // A note lacking a usable file or text leaves the document as it was.
    if (file && text) ws_.set_document(*file, *text);
  };
  rpc_.on_notification("textDocument/didOpen", take);
  rpc_.on_notification("textDocument/didChange", take);
  rpc_.on_notification("textDocument/didClose", [this](const JsonValue* params) {
    if (std::optional<std::string> file = ws_.document_of(params)) ws_.close_document(*file);
  });
  // Questions asked after a save wait for the update, so that they see it.
  auto update = [this](const JsonValue*) {
    // There is no updater before initialized() has run, nor in a sandbox.
    if (!updater_ || !ws_.has_index()) return;
    // While the server is running, a further save is held by this flag, so its update starts only
    // after the current one has ended.
    building_ = true;
    updater_->update();
  };
  rpc_.on_notification("textDocument/didSave", update);
  rpc_.on_notification("workspace/didChangeWatchedFiles", update);
}

void Server::on_event(Event& e) {
  switch (e.type) {
    case Event::Type::kMessage: rpc_.handle(e.text); break;
    case Event::Type::kBroken: rpc_.send_error("null", kParseError, "a message without a valid Content-Length"); break;
    case Event::Type::kTooLarge:
      rpc_.send_error("null", kInvalidRequest,
                      "a message over " + std::to_string(options_.max_message) + " bytes, refused");
      break;
    case Event::Type::kProgress: progress("report", e.text); break;
    case Event::Type::kIndexReady:
      // The new index is taken up before the release below, so that the held questions are
      // answered from it.
      ws_.index_made();
      refresh_index();
      progress("end", "ready");
      progress_begun_ = false;
      // Must be false before release(), or each message would go straight back into the held
      // queue.
      building_ = false;
      rpc_.release();
      break;
    case Event::Type::kIndexFailed:
      show(1, "the index could not be made: " + e.text);
      progress("end", "failed");
      progress_begun_ = false;
      building_ = false;
      // Released after a failure as well, since the requests held still need their answers.
      rpc_.release();
      break;
    case Event::Type::kEnd: break;
  }
}

int Server::run(ByteSource& in) {
  add_lifecycle();
  add_documents();
  // Handlers go in before the first event is popped; they keep references to ws_, which lives as
  // long as rpc_ in this object.
  add_definition(rpc_, ws_);
  add_references(rpc_, ws_);
  add_hover(rpc_, ws_);
  add_document_symbols(rpc_, ws_);
  add_workspace_symbols(rpc_, ws_);
  add_calls(rpc_, ws_);
  // The reader touches rpc_ only through cancel(), which takes a lock.
  std::thread reader([&] { read_messages(in, options_.max_message, rpc_, *events_); });
  bool input_ended = false;
  for (;;) {
    Event e = events_->pop();
    if (e.type == Event::Type::kEnd) {
      input_ended = true;
      break;
    }
    on_event(e);
    // Looked at after each event, not only after messages, because a held exit is dispatched by
    // the release that an index event brings.
    if (rpc_.lifecycle() == Lifecycle::kEnded || rpc_.write_failed()) break;
  }
  // The reader ends by itself after exit or at the end of the input; when
  // the client stopped reading without either, the process ends around it.
  if (input_ended || rpc_.lifecycle() == Lifecycle::kEnded) {
    reader.join();
  } else {
    reader.detach();
  }
  return rpc_.exit_status();
}

}  // namespace

int serve_lsp(ByteSource& in, ByteSink& out, ByteSink& err, const ServerOptions& options) {
  (void)err;
  Server server(out, options);
  return server.run(in);
}

// Returns the process's exit status; the server starts only when the arguments ask for neither
// help nor version and hold no mistake.
int qz_lsp(const std::vector<std::string>& args, ByteSource& in, ByteSink& out, ByteSink& err) {
  ServerOptions options;
  CommandLine line{kProgram,
                   "Usage: qz-lsp [--max-message=BYTES]\n"
                   "A language server for C over standard input and output (the Language\n"
                   "Server Protocol), answering from the kept index (qz-index) of the\n"
                   "workspace's folder or the nearest folder above it.\n\n",
                   {{'\0', "max-message", true, "    --max-message=BYTES",
                     "refuse a message longer than BYTES (default 67108864)",
                     [&options](const std::string& value) {
                       auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.max_message);
                       // The whole value must be a number that fits: "12k" stops at the k and is
                       // refused, as are 0 and a number too large for the option.
                       if (ec != std::errc() || end != value.data() + value.size() || options.max_message == 0) {
                         return "--max-message takes a number of bytes above 0, not '" + shown_path(value) + "'";
                       }
                       return std::string();
                     }},
                    {'\0', "stdio", false, "    --stdio", "talk over standard input and output (the only way; for\nclients that pass it)",
                     [](const std::string&) { return std::string(); }}},
                   {},
                   "\nExit status: 0 after the client's shutdown and exit, 1 when the input ends\n"
                   "or exit comes without shutdown, 2 on a usage error.\n",
                   false,
                   "the server takes no operands"};
  ReadArgs read;
  // A status of 0 or more ends the program here; a negative one means carry on.
  if (int status = read_args(args, line, read, err); status >= 0) return status;
  if (int status = answer_help_or_version(read, out, ClosedPipe::kStatus); status >= 0) return status;
  if (!read.operands.empty()) {
    return usage_failure(err, kProgram, "unknown argument '" + shown_path(read.operands[0]) + "' (the server takes no files)");
  }
  return serve_lsp(in, out, err, options);
}

}  // namespace qz
