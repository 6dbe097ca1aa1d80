/*
 * Turns a request's target into a response. Site::answer takes the current view once, looks for a
 * kept answer in it and otherwise lets route choose a page, a JSON answer, a built-in asset or an
 * error. Everything for one request comes from that one view. The style and the script are
 * constants here, so serving them reads no file.
 */
#include "serve/site.h"

#include <charconv>

#include "companion/tool_io.h"
#include "serve/pages.h"
#include "serve/url_path.h"

namespace qz {

namespace {

// The .line:target rule marks the line a "#L2" link leads to, so the class and the ids have to
// agree with the source pages.
constexpr std::string_view kStyle = R"(body{font:15px/1.4 system-ui,sans-serif;margin:0;color:#222;background:#fff}
a{color:#1a4d80}
header{display:flex;gap:1em;align-items:center;padding:.4em 1em;background:#23374d;color:#fff;position:sticky;top:0;z-index:3}
header a.home{color:#fff;font-weight:bold;text-decoration:none}
header form{position:relative}
#q{width:24em;padding:.3em;font:inherit}
#suggest{position:absolute;left:0;top:100%;margin:0;padding:0;list-style:none;background:#fff;border:1px solid #999;min-width:24em;z-index:4}
#suggest:empty{display:none}
#suggest li a{display:block;padding:.15em .4em;color:#222;text-decoration:none;font-family:monospace}
#suggest li.sel a,#suggest li a:hover{background:#cde}
main{padding:.5em 1em}
table.tree th{text-align:left;padding-right:1em}table.tree td{padding:0 1em 0 0}table.tree td+td{text-align:right}
pre.source{font:13px/1.35 monospace;tab-size:8}
pre.source .line{display:block;white-space:pre}pre.source .line:target{background:#ffd}
a.ln{display:inline-block;width:6ch;text-align:right;margin-right:1.5ch;color:#999;text-decoration:none}
pre.source .line a:not(.ln){text-decoration:none}pre.source .line a:not(.ln):hover{text-decoration:underline}
pre.lines{font:13px/1.35 monospace;tab-size:8;margin:.2em 0 .8em 1em}pre.lines a{text-decoration:none}
ul.defs{list-style:none;padding-left:1em}ul.defs code{white-space:pre;tab-size:8}
.k{color:#666;display:inline-block;min-width:8em}.f{font-family:monospace}
)";

// asked numbers the inputs, and a reply is dropped unless its number is still the latest, so a
// slow answer for "co" cannot replace the one for "cou". Enter takes the name equal to the text,
// else the chosen row, else the first; with no names the key is left to the browser. Names are set
// through textContent, so they are never read as markup.
constexpr std::string_view kScript = R"((function () {
  'use strict';
  var q = document.getElementById('q'), list = document.getElementById('suggest');
  if (!q || !list) return;
  var names = [], chosen = -1, asked = 0;
  function show() {
    list.textContent = '';
    names.forEach(function (n, i) {
      var li = document.createElement('li'), a = document.createElement('a');
      a.href = '/ident/' + encodeURIComponent(n);
      a.textContent = n;
      li.setAttribute('role', 'option');
      if (i === chosen) li.className = 'sel';
      li.appendChild(a);
      list.appendChild(li);
    });
  }
  function best() {
    var v = q.value;
    for (var i = 0; i < names.length; i++) if (names[i] === v) return names[i];
    return chosen >= 0 ? names[chosen] : names[0];
  }
  q.addEventListener('input', function () {
    var v = q.value, mine = ++asked;
    if (v === '') { names = []; chosen = -1; show(); return; }
    fetch('/api/search?q=' + encodeURIComponent(v)).then(function (r) { return r.json(); })
      .then(function (j) {
        if (mine !== asked) return;
        names = j.names.slice(0, 20); chosen = -1; show();
      }).catch(function () {});
  });
  q.addEventListener('keydown', function (e) {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      if (!names.length) return;
      e.preventDefault();
      chosen = (chosen + (e.key === 'ArrowDown' ? 1 : names.length - 1)) % names.length;
      show();
    } else if (e.key === 'Enter') {
      var n = best();
      if (n !== undefined) { e.preventDefault(); location.href = '/ident/' + encodeURIComponent(n); }
    } else if (e.key === 'Escape') {
      names = []; chosen = -1; show();
    }
  });
})();
)";

// The page number of a query ("page=3": 2); 0 when none or not a number.
std::size_t page_of(std::string_view query) {
  std::string v = query_value(query, "page");
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole text has to be a number: "3x" stops before its end, and an empty or too large value
  // sets ec. Pages count from 1 in the address and from 0 in the code, so "1" and a missing page
  // both give 0.
  if (ec != std::errc() || end != v.data() + v.size() || n == 0) return 0;
  return n - 1;
}

}  // namespace

// The name is only compared with the two known ones and never used as a path, so "../a.c" is
// simply not found.
HttpResponse asset(std::string_view name) {
  HttpResponse r;
  if (name == "serve.css") {
    r.content_type = "text/css; charset=utf-8";
    r.body = kStyle;
  } else if (name == "serve.js") {
    r.content_type = "text/javascript; charset=utf-8";
    r.body = kScript;
  } else {
    return error_page(404, "Not found");
  }
  return r;
}

HttpResponse Site::answer(const HttpRequest& request) {
  Target t = split_target(request.target);
  std::string why;
  // This pointer keeps the view alive until the answer is made, even if another thread puts a new
  // one in place meanwhile; route gets only a reference.
  std::shared_ptr<const IndexView> view = index_.current(&why);
  if (!why.empty()) tell(err_, "qz-serve", why + "; the old index goes on answering");
  // What a view answered once it answers the same way again; only what it
  // serves is kept, so targets made up by a client cannot fill the cache.
  std::string key(request.target);
  if (std::shared_ptr<const HttpResponse> kept = view->answers().get(key)) return *kept;
  HttpResponse r = route(*view, t);
  // The answer is kept in the view it was made from, so a new index starts with none and no old
  // answer has to be removed.
  if (r.status == 200) view->answers().put(key, std::make_shared<const HttpResponse>(r));
  return r;
}

HttpResponse Site::route(const IndexView& view_ref, const Target& t) {
  const IndexView* view = &view_ref;
  // Each route's rest is decoded once; a part that does not decode, or
  // decodes to a separator or a NUL, names nothing served.
  auto rest = [&t](std::string_view prefix, std::string& out) {
    return t.path.starts_with(prefix) && percent_decode(t.path.substr(prefix.size()), out, false, true);
  };
  std::string arg;
  if (t.path == "/") return folder_page(*view, "");
  if (t.path.starts_with("/tree/")) {
    // The check comes after decoding, so "%2e%2e" is judged as "..".
    if (!rest("/tree/", arg) || !is_plain_relative(arg)) return error_page(404, "No such folder");
    return folder_page(*view, arg);
  }
  if (t.path.starts_with("/source/")) {
    if (!rest("/source/", arg) || !is_plain_relative(arg)) return error_page(404, "Not a file of the index");
    return source_page(*view, arg);
  }
  if (t.path.starts_with("/ident/")) {
    // A name is looked up in the index and not used as a path, so is_plain_relative is not asked;
    // only an empty one is refused.
    if (!rest("/ident/", arg) || arg.empty()) return error_page(404, "No such name");
    return entry_answer(*view, arg, true, page_of(t.query));
  }
  if (t.path.starts_with("/api/ident/")) {
    if (!rest("/api/ident/", arg) || arg.empty()) return error_page(404, "No such name");
    // false asks for JSON where the route above asks for a page; a page number in the query has no
    // effect here.
    return entry_answer(*view, arg, false, 0);
  }
  if (t.path == "/search") return search_answer(*view, query_value(t.query, "q"), true);
  if (t.path == "/api/search") return search_answer(*view, query_value(t.query, "q"), false);
  // 8 is the length of "/static/"; the rest is compared without decoding.
  if (t.path.starts_with("/static/")) return asset(t.path.substr(8));
  if (t.path == "/favicon.ico") {
    // Browsers ask for it on every site: nothing, rather than an error in their console.
    HttpResponse none;
    none.status = 204;
    none.content_type = "image/x-icon";
    return none;
  }
  return error_page(404, "Not found");
}

}  // namespace qz
