// JSON-RPC 2.0 over the framed messages, apart from any feature: requests
// dispatched to the handlers registered by method, their answers and
// errors, notifications, the life cycle (initialize, shutdown, exit) and
// cancelled requests. One thread (the one that answers) calls everything
// here but cancel(), which the reader thread calls as a cancel arrives, so
// that a request still waiting is answered as cancelled. Easy to break: an
// answer must go out for every request, exactly once, errors included.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/byte_io.h"
#include "lsp/json.h"

namespace qz {

/// The error codes of JSON-RPC and the protocol.
enum RpcCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestCancelled = -32800,
};

/// Thrown by a handler to answer with an error.
struct RpcError {
  int code;             ///< one of RpcCode
  std::string message;  ///< what the client shows
};

/// Where the life cycle stands.
enum class Lifecycle { kStarting, kRunning, kShutDown, kEnded };

/// Dispatches messages and writes answers.
class Rpc {
 public:
  /// Writes the result of a request (exactly one JSON value) with w.
  using RequestHandler = std::function<void(const JsonValue* params, JsonWriter& w)>;
  /// Acts on a notification.
  using NoteHandler = std::function<void(const JsonValue* params)>;
  /// Writes a notification's or request's params (one JSON value) with w.
  using ParamsWriter = std::function<void(JsonWriter& w)>;

  /// Answers go to out, each framed and flushed.
  explicit Rpc(ByteSink& out) : out_(out) {}
  /// Serves method's requests with h; "initialize" moves the cycle on.
  void on_request(const std::string& method, RequestHandler h) { requests_[method] = std::move(h); }
  /// Serves method's notifications with h.
  void on_notification(const std::string& method, NoteHandler h) { notes_[method] = std::move(h); }
  /// While hold(method) is true, messages (cancels aside) wait, in order,
  /// until release().
  void hold_while(std::function<bool(std::string_view method)> hold) { hold_ = std::move(hold); }
  /// Handles the body of one message.
  void handle(std::string_view body);
  /// Handles every request held, in the order they came.
  void release();
  /// Answers id (JSON text, "null" when unknown) with an error.
  void send_error(std::string_view id, int code, std::string_view message);
  /// Sends a notification.
  void notify(std::string_view method, const ParamsWriter& params);
  /// Sends a request of the server's own; its answer is passed over.
  void request(std::string_view method, const ParamsWriter& params);
  /// Marks the request id (JSON text) cancelled; any thread.
  void cancel(const std::string& id);
  /// Where the life cycle stands.
  Lifecycle lifecycle() const { return lifecycle_; }
  /// The status to end with: 0 after shutdown then exit, else 1.
  int exit_status() const { return shut_down_ ? 0 : 1; }
  /// True once a write failed (the client has gone).
  bool write_failed() const { return write_failed_; }

 private:
  /// Dispatches one request whose id is the JSON text id.
  void dispatch_request(const std::string& id, const std::string& method, const JsonValue* params);
  /// Dispatches one notification.
  void dispatch_note(const std::string& method, const JsonValue* params);
  /// True (and forgets it) when id was cancelled.
  bool take_cancelled(const std::string& id);
  /// Frames and writes body.
  void send(std::string_view body);

  ByteSink& out_;
  std::map<std::string, RequestHandler, std::less<>> requests_;
  std::map<std::string, NoteHandler, std::less<>> notes_;
  std::function<bool(std::string_view)> hold_;
  std::deque<std::string> held_;
  Lifecycle lifecycle_ = Lifecycle::kStarting;
  bool shut_down_ = false;
  bool write_failed_ = false;
  uint64_t next_own_id_ = 1;
  std::mutex cancel_mutex_;
  std::set<std::string> cancelled_;
};

}  // namespace qz
