// The server's routes: a request's target to the page or answer that serves
// it, each from the current view of the index. Shared by every serving
// thread; holds nothing of a request after it. Easy to break: a route
// decodes its part of the target once, and only /source/ reads a file.
#pragma once

#include <string>

#include "base/byte_io.h"
#include "serve/http_server.h"
#include "serve/served_index.h"
#include "serve/url_path.h"

namespace qz {

/// Answers requests from index; a failure to open a new index is told on err once.
class Site {
 public:
  /// Serves from index (open already), telling of a new index that cannot
  /// be opened on err.
  Site(ServedIndex& index, ByteSink& err) : index_(index), err_(err) {}
  /// The answer to a GET or HEAD request.
  HttpResponse answer(const HttpRequest& request);

 private:
  /// The answer to the target t from view, made afresh.
  HttpResponse route(const IndexView& view, const Target& t);
  ServedIndex& index_;  ///< where the views come from
  ByteSink& err_;       ///< where a new index that cannot be opened is told
};

/// The style sheet and the script the pages load.
HttpResponse asset(std::string_view name);

}  // namespace qz
