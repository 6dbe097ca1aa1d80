/*
 * Parses message bodies, tells requests, notifications and answers apart, and writes framed
 * replies through send(). A message enters by handle(), which either parks it in held_, for
 * release() to feed back later, or passes it to dispatch_request() or dispatch_note(). The life
 * cycle decides what is taken: a successful initialize starts the running state, shutdown closes
 * it to requests, and exit ends it. The cancelled ids are shared with the reader thread and so sit
 * behind a mutex.
 */
#include "lsp/rpc.h"

#include <optional>

#include "lsp/framing.h"

namespace qz {

namespace {

// Cancels of requests already answered are forgotten past this many.
constexpr std::size_t kCancelsKept = 4096;

// Writes the start of a message.
void begin_message(JsonWriter& w) {
  w.StartObject();
  w.Key("jsonrpc");
  w.String("2.0");
}

}  // namespace

void Rpc::send(std::string_view body) {
  // After one failed write nothing more is sent; the server's loop sees write_failed() and stops.
  if (write_failed_) return;
  if (!write_message(out_, body) || !out_.finish()) write_failed_ = true;
}

void Rpc::send_error(std::string_view id, int code, std::string_view message) {
  rapidjson::StringBuffer b;
  JsonWriter w(b);
  begin_message(w);
  w.Key("id");
  // The id is JSON text already, so it goes in raw: 7 stays a number and a string id keeps its
  // quotes.
  w.RawValue(id.data(), id.size(), rapidjson::kNumberType);
  w.Key("error");
  w.StartObject();
  write_pair(w, "code", int64_t{code});
  write_pair(w, "message", message);
  w.EndObject();
  w.EndObject();
  send(std::string_view(b.GetString(), b.GetSize()));
}

void Rpc::notify(std::string_view method, const ParamsWriter& params) {
  rapidjson::StringBuffer b;
  JsonWriter w(b);
  begin_message(w);
  write_pair(w, "method", method);
  w.Key("params");
  params(w);
  w.EndObject();
  send(std::string_view(b.GetString(), b.GetSize()));
}

void Rpc::request(std::string_view method, const ParamsWriter& params) {
  rapidjson::StringBuffer b;
  JsonWriter w(b);
  begin_message(w);
  // Ids run "qz-1", "qz-2" and so on; none is stored, because handle() passes the answers over.
  write_pair(w, "id", "qz-" + std::to_string(next_own_id_++));
  write_pair(w, "method", method);
  w.Key("params");
  params(w);
  w.EndObject();
  send(std::string_view(b.GetString(), b.GetSize()));
}

void Rpc::cancel(const std::string& id) {
  std::lock_guard<std::mutex> lock(cancel_mutex_);
  if (cancelled_.size() >= kCancelsKept) cancelled_.clear();
  cancelled_.insert(id);
}

bool Rpc::take_cancelled(const std::string& id) {
  std::lock_guard<std::mutex> lock(cancel_mutex_);
  // Erased as it is found, so that a later request using the same id is not refused.
  return cancelled_.erase(id) != 0;
}

void Rpc::handle(std::string_view body) {
  rapidjson::Document doc;
  doc.Parse(body.data(), body.size());
  if (doc.HasParseError()) {
    send_error("null", kParseError, "the message is not JSON");
    return;
  }
  const JsonValue* id = json_member(&doc, "id");
  bool id_ok = id != nullptr && (id->IsString() || id->IsInt64() || id->IsUint64());
  // The same text form that the reader thread passes to cancel(), or the two would not match.
  std::string id_text = id_ok ? json_text(*id) : "null";
  std::optional<std::string_view> method = json_string(&doc, "method");
  if (!method) {
    // An answer to a request of ours carries an id and no method.
    if (!id_ok || (json_member(&doc, "result") == nullptr && json_member(&doc, "error") == nullptr)) {
      send_error(id_text, kInvalidRequest, "a message without a method");
    }
    return;
  }
  // While answers wait, every message after them waits too, in order.
  if (lifecycle_ == Lifecycle::kRunning && hold_ && *method != "$/cancelRequest" && hold_(*method)) {
    // Kept as text, since doc dies with this call; release() has it parsed again.
    held_.emplace_back(body);
    return;
  }
  // params points into doc, so a handler must copy whatever it keeps after returning.
  const JsonValue* params = json_member(&doc, "params");
  if (id == nullptr) {
    dispatch_note(std::string(*method), params);
  } else if (!id_ok) {
    send_error("null", kInvalidRequest, "the request's id is neither a number nor a string");
  } else {
    dispatch_request(id_text, std::string(*method), params);
  }
}

void Rpc::release() {
  std::deque<std::string> held;
  // A released message can start the hold again, as a save does. The ones after it then go, in
  // order, into the emptied held_ and not into the queue being walked.
  held.swap(held_);
  for (const std::string& body : held) handle(body);
}

void Rpc::dispatch_note(const std::string& method, const JsonValue* params) {
  if (method == "exit") {
    lifecycle_ = Lifecycle::kEnded;
    return;
  }
  if (lifecycle_ == Lifecycle::kStarting) return;  // only exit counts before initialize
  auto it = notes_.find(method);
  if (it == notes_.end()) return;  // unknown notifications are passed over, "$/" ones among them
  try {
    it->second(params);
  } catch (const RpcError&) {
    // A notification has no answer; a bad one is dropped.
  }
}

void Rpc::dispatch_request(const std::string& id, const std::string& method, const JsonValue* params) {
  if (take_cancelled(id)) {
    send_error(id, kRequestCancelled, "cancelled");
    return;
  }
  if (lifecycle_ == Lifecycle::kStarting && method != "initialize") {
    send_error(id, kServerNotInitialized, "initialize comes first");
    return;
  }
  if (lifecycle_ != Lifecycle::kStarting && method == "initialize") {
    send_error(id, kInvalidRequest, "initialize was already asked");
    return;
  }
  if (lifecycle_ == Lifecycle::kShutDown) {
    send_error(id, kInvalidRequest, "the server is shut down; only exit is taken");
    return;
  }
  // Shutdown needs no registered handler; without one its result is null.
  if (method == "shutdown") {
    lifecycle_ = Lifecycle::kShutDown;
    shut_down_ = true;
  }
  auto it = requests_.find(method);
  if (it == requests_.end() && method != "shutdown") {
    send_error(id, kMethodNotFound, "no method " + method);
    return;
  }
  // The answer is built in a buffer of its own, so a half-written result is thrown away when the
  // handler throws, and only the error goes out.
  rapidjson::StringBuffer b;
  JsonWriter w(b);
  begin_message(w);
  w.Key("id");
  w.RawValue(id.data(), id.size(), rapidjson::kNumberType);
  w.Key("result");
  try {
    if (it == requests_.end()) {
      w.Null();
    } else {
      it->second(params, w);
    }
  } catch (const RpcError& e) {
    send_error(id, e.code, e.message);
    return;
  }
  w.EndObject();
  // Reached only when the handler succeeded: after a failed initialize the client may ask again.
  if (method == "initialize") lifecycle_ = Lifecycle::kRunning;
  send(std::string_view(b.GetString(), b.GetSize()));
}

}  // namespace qz
