#include "html/html_assets.h"

namespace qz {

const std::string_view kSiteCss = R"CSS(:root {
  color-scheme: light dark;
  --bg: #ffffff; --fg: #1d1d1f; --dim: #6b6b70; --link: #0a4fb3; --visited: #6a3fa0;
  --rule: #d0d0d6; --target: #ffe97a; --inc: #e6efff; --inc-fg: #23406e; --title-bg: #f2f2f5;
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #16181c; --fg: #e3e3e6; --dim: #9a9aa2; --link: #8ab8ff; --visited: #c5a3ff;
    --rule: #3a3d44; --target: #6b5600; --inc: #1e2a40; --inc-fg: #b9cdf5; --title-bg: #22252b;
  }
}
html { background: var(--bg); color: var(--fg); }
body { margin: 0 auto; padding: 0 1.25rem 2rem; max-width: 72rem; font: 15px/1.45 system-ui, "DejaVu Sans", sans-serif; }
a { color: var(--link); }
a:visited { color: var(--visited); }
a:focus-visible, input:focus-visible { outline: 2px solid var(--link); outline-offset: 1px; }
nav.bar { display: flex; flex-wrap: wrap; gap: 0.4rem 1.1rem; padding: 0.6rem 0; border-bottom: 1px solid var(--rule); margin-bottom: 0.8rem; }
nav.bar:last-child { border-bottom: 0; border-top: 1px solid var(--rule); margin: 1rem 0 0; }
nav.bar .keys { margin-left: auto; color: var(--dim); font-size: 0.85em; }
h1 { font-size: 1.4rem; margin: 0.8rem 0 0.4rem; }
h2 { font-size: 1.1rem; }
.counts { color: var(--dim); margin: 0 0 1rem; }
.counts b { color: var(--fg); }
pre, code, .title, .refs, #results, .tree { font-family: "DejaVu Sans Mono", ui-monospace, monospace; font-size: 13px; }
pre { margin: 0; line-height: 1.35; white-space: pre; overflow-x: auto; }
pre span.hit { scroll-margin-top: 0.5rem; }
pre span.hit { background: var(--target); outline: 1px solid var(--target); }
pre a { color: inherit; text-decoration: none; cursor: pointer; border-bottom: 1px dotted var(--dim); }
pre a:hover { color: var(--link); border-bottom-color: var(--link); }
section.page { margin: 0 0 1.2rem; }
.title { margin: 0; padding: 0.15rem 0; background: var(--title-bg); white-space: pre; font-weight: 600; border-top: 2px solid var(--rule); scroll-margin-top: 0.5rem; }
.title + pre { margin-top: 1.35em; }
.inc { margin: 0.1rem 0; padding: 0.05rem 0.5rem; background: var(--inc); color: var(--inc-fg); font-size: 0.85em; border-left: 3px solid var(--inc-fg); }
.search { margin: 0.5rem 0 1.2rem; }
.search input { font: inherit; font-family: "DejaVu Sans Mono", ui-monospace, monospace; padding: 0.35rem 0.5rem; width: min(28rem, 100%); background: var(--bg); color: var(--fg); border: 1px solid var(--rule); border-radius: 4px; }
#results { list-style: none; padding: 0; margin: 0.4rem 0; columns: 18rem; }
#results li { padding: 0.05rem 0; }
#status { color: var(--dim); font-size: 0.9em; }
.tree ul { list-style: none; margin: 0; padding-left: 1.2rem; }
.tree > ul { padding-left: 0; }
.tree summary { cursor: pointer; }
.tree .where { color: var(--dim); }
.tree .first { color: var(--dim); white-space: pre; }
body.xref main h2 { margin: 0.9rem 0 0.2rem; font-family: "DejaVu Sans Mono", ui-monospace, monospace; font-size: 1rem; scroll-margin-top: 0.5rem; }
body.xref main h2:target { background: var(--target); }
body.xref main h2 small { color: var(--dim); font-weight: normal; }
body.xref main p { margin: 0.1rem 0 0.1rem 1rem; font-family: "DejaVu Sans Mono", ui-monospace, monospace; font-size: 13px; color: var(--dim); }
body.xref main p b { font-weight: 600; color: var(--fg); }
body.xref main p.legend { margin-left: 0; font-family: inherit; font-size: 0.9em; }
body.xref main p[data-f] a { display: inline-block; min-width: 3.5em; }
body.xref main p[data-f] a i { color: var(--dim); font-style: normal; }
body.xref main p:target { background: var(--target); }
.legend { color: var(--dim); font-size: 0.9em; }
@media print {
  html, body { background: #fff; color: #000; }
  body { max-width: none; padding: 0; font-size: 9pt; }
  nav.bar, .search, .legend { display: none; }
  pre, .title { font-size: 8.4pt; line-height: 1.16; }
  pre a { border: 0; color: inherit; }
  a { color: inherit; text-decoration: none; }
  section.page { break-before: page; margin: 0; }
  section.page:first-of-type { break-before: auto; }
  .title { background: none; border: 0; }
  pre span.hit { background: none; outline: 0; }
  .inc { background: none; border-left: 2px solid #000; color: #000; }
  @page { margin: 12mm 10mm; }
}
)CSS";

const std::string_view kSiteScript = R"JS("use strict";
(function () {
  // The report's order: '_' first, then A a B b ... Z z, then byte order.
  function listOf(name) {
    var u = name.charCodeAt(0);
    if (u === 95) return 0;
    if (u >= 65 && u <= 90) return (u - 65) * 2 + 1;
    if (u >= 97 && u <= 122) return (u - 97) * 2 + 2;
    return 53;
  }
  function compare(a, b) {
    var d = listOf(a) - listOf(b);
    if (d !== 0) return d;
    return a < b ? -1 : a > b ? 1 : 0;
  }
  // The last index whose item is at most key in the order of before().
  function lastAtMost(n, key, itemBefore) {
    var lo = 0, hi = n;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (itemBefore(mid, key)) lo = mid + 1; else hi = mid;
    }
    return lo - 1;
  }
  function entryHref(name) {
    var first = window.QZ_XREF || [""];
    var k = lastAtMost(first.length, name, function (i, key) { return compare(first[i], key) <= 0; });
    return "x" + (Math.max(k, 0) + 1) + ".html#" + name;
  }

  function listingHref(n) {
    var t = window.QZ_LISTING || [1];
    var k = lastAtMost(t.length, n, function (i, key) { return t[i] <= key; });
    return "l" + (Math.max(k, 0) + 1) + ".html#L" + n;
  }

  // The identifiers of the listing lead to their entries, and the
  // references of the cross-reference ("LISTING:LINE") to their lines.
  function makeLinks() {
    var names = document.querySelectorAll("body.listing pre a:not([href])");
    for (var i = 0; i < names.length; ++i) {
      names[i].setAttribute("href", entryHref(names[i].getAttribute("data-n") || names[i].textContent));
    }
    // Each entry's count of references and files, after its name.
    var groups = Array.prototype.slice.call(document.querySelectorAll("body.xref main p[data-f]"));
    var heads = document.querySelectorAll("body.xref main h2[id]");
    for (var h = 0; h < heads.length; ++h) {
      if (heads[h].querySelector("small")) continue;
      var count = 0, inFiles = 0;
      for (var e = heads[h].nextElementSibling; e && e.tagName === "P" && e.hasAttribute("data-f"); e = e.nextElementSibling) {
        count += e.textContent.split(" ").length;
        ++inFiles;
      }
      var small = document.createElement("small");
      small.textContent = count + (count === 1 ? " reference" : " references") + (inFiles > 1 ? " in " + inFiles + " files" : "");
      heads[h].append(" ", small);
    }
    // The references become links from the entry in view on, a few hundred
    // groups at a time, so that a long page shows at once.
    var target = document.querySelector("body.xref main h2:target"), from = 0;
    if (target) {
      while (from < groups.length && (target.compareDocumentPosition(groups[from]) & Node.DOCUMENT_POSITION_FOLLOWING) === 0) ++from;
    }
    groups = groups.slice(from).concat(groups.slice(0, from));
    var next = 0;
    (function batch() {
      for (var end = Math.min(next + 400, groups.length); next < end; ++next) linkGroup(groups[next]);
      if (next < groups.length) setTimeout(batch, 0);
    })();
  }

  // A file's references: "LISTING:LINE" where a stretch begins, then file
  // lines with the same offset.
  function linkGroup(p) {
    var files = window.QZ_FILES || [], tokens = p.textContent.split(" "), offset = 0, frag = document.createDocumentFragment();
    var name = document.createElement("b");
    name.textContent = files[Number(p.getAttribute("data-f"))];
    frag.appendChild(name);
    frag.appendChild(document.createTextNode(p.hasAttribute("data-c") ? " (continued) " : " (" + tokens.length + ") "));
    for (var r = 0; r < tokens.length; ++r) {
      var at = tokens[r].indexOf(":"), fileLine = Number(tokens[r].slice(at + 1));
      if (at >= 0) offset = Number(tokens[r].slice(0, at)) - fileLine;
      var n = offset + fileLine, a = document.createElement("a"), line = document.createElement("i");
      a.href = listingHref(n);
      a.textContent = String(n);
      line.textContent = ":" + fileLine;
      a.appendChild(line);
      if (r > 0) frag.appendChild(document.createTextNode(" "));
      frag.appendChild(a);
    }
    p.textContent = "";
    p.appendChild(frag);
  }

  // A fragment "L<number>" names a numbered line: the line (with its
  // continuations) is found in the text, marked and brought to the top.
  function showLine() {
    var old = document.querySelector("span.hit");
    if (old) old.replaceWith.apply(old, Array.prototype.slice.call(old.childNodes));
    var m = /^#L([0-9]+)$/.exec(location.hash);
    if (!m) return false;
    var pattern = new RegExp("(?:^|\\n)( {0,3}" + m[1] + " +[0-9]+: )");
    var pres = document.querySelectorAll("body.listing pre");
    for (var p = 0; p < pres.length; ++p) {
      var text = pres[p].textContent, found = pattern.exec(text);
      if (!found) continue;
      var start = found.index + found[0].length - found[1].length, end = text.indexOf("\n", start);
      while (end >= 0 && text.startsWith("           ", end + 1)) end = text.indexOf("\n", end + 1);
      if (end < 0) end = text.length;
      var walk = document.createTreeWalker(pres[p], NodeFilter.SHOW_TEXT), node, seen = 0, range = document.createRange();
      while ((node = walk.nextNode())) {
        var len = node.nodeValue.length;
        if (start >= seen && start < seen + len) range.setStart(node, start - seen);
        if (end >= seen && end <= seen + len) { range.setEnd(node, end - seen); break; }
        seen += len;
      }
      var mark = document.createElement("span");
      mark.className = "hit";
      mark.id = "L" + m[1];
      range.surroundContents(mark);
      mark.scrollIntoView({ block: "start" });
      return true;
    }
    return false;
  }
  window.addEventListener("hashchange", showLine);

  // A fragment "FILE:LINE" names a line by its file: it becomes that line's
  // "L" anchor here, or moves on to the listing file that holds it.
  function segments() {
    var el = document.getElementById("qz-segs");
    return el ? JSON.parse(el.textContent) : null;
  }
  function followFileLine() {
    var h = location.hash.slice(1);
    var m = /^(.*):([0-9]+)$/.exec(h);
    if (!m) return;
    var name;
    try { name = decodeURIComponent(m[1]); } catch (err) { return; }
    var line = Number(m[2]);
    var data = segments();
    if (!data) {
      var top = document.querySelector('[data-file="' + CSS.escape(name) + '"]');
      if (top) location.replace(top.getAttribute("href").replace(/#.*/, "") + location.hash);
      return;
    }
    var s = data.s, before = false, after = false;
    for (var i = 0; i < s.length; ++i) {
      if (data.n[s[i][1]] !== name || line < s[i][2]) continue;
      var n = s[i][0] + (line - s[i][2]);
      var stretchEnd = i + 1 < s.length ? s[i + 1][0] : Infinity;
      if (n >= stretchEnd || n >= data.end) { after = true; continue; }
      if (n < data.first) { before = true; continue; }
      location.replace("#L" + n);
      return;
    }
    var rel = after ? document.querySelector('link[rel="next"]') : before ? document.querySelector('link[rel="prev"]') : null;
    if (rel) location.replace(rel.getAttribute("href") + location.hash);
  }
  window.addEventListener("hashchange", followFileLine);

  // The search of the front page: identifiers by prefix, as one types. The
  // names come from search.js, or for a large site from the file of their
  // first two characters, each loaded once when first needed.
  var lists = {}, loading = {};
  function load(src, done) {
    if (loading[src]) return;
    loading[src] = true;
    var s = document.createElement("script");
    s.src = src;
    s.onload = done;
    s.onerror = function () { document.getElementById("status").textContent = "The names (" + src + ") could not be loaded."; };
    document.head.appendChild(s);
  }
  function namesFor(p) {
    if (!window.QZ_SEARCH) { load("search.js", search); return null; }
    var keys = window.QZ_SEARCH_KEYS, key = keys === null ? "" : p.slice(0, 2);
    if (lists[key]) return lists[key];
    if (keys !== null && (" " + keys + " ").indexOf(" " + key + " ") < 0) return (lists[key] = []);
    var text = window.QZ_SEARCH[key];
    if (text === undefined) {
      var file = "s";
      for (var i = 0; i < key.length; ++i) file += ("0" + key.charCodeAt(i).toString(16)).slice(-2);
      load(file + ".js", search);
      return null;
    }
    return (lists[key] = text === "" ? [] : text.split("\n"));
  }
  function search() {
    var box = document.getElementById("q"), list = document.getElementById("results"), status = document.getElementById("status");
    var p = box.value.trim();
    list.textContent = "";
    if (p === "") { status.textContent = ""; return; }
    var names = namesFor(p);
    if (names === null) { status.textContent = "Loading the names\u2026"; return; }
    var lo = lastAtMost(names.length, p, function (i, key) { return compare(names[i], key) < 0; }) + 1;
    var hi = lastAtMost(names.length, p + "\u007f", function (i, key) { return compare(names[i], key) < 0; }) + 1;
    var shown = Math.min(hi - lo, 200);
    var frag = document.createDocumentFragment();
    for (var i = lo; i < lo + shown; ++i) {
      var li = document.createElement("li"), a = document.createElement("a");
      a.href = entryHref(names[i]);
      a.textContent = names[i];
      li.appendChild(a);
      frag.appendChild(li);
    }
    list.appendChild(frag);
    var count = hi - lo;
    var more = window.QZ_SEARCH_KEYS !== null && p.length < 2 ? " Type a second character for the names that go on." : "";
    status.textContent = (count === 0 ? "No identifier begins with \u201c" + p + "\u201d." :
      count + (count === 1 ? " identifier" : " identifiers") + (count > shown ? ", the first " + shown + " shown." : ".")) + more;
  }

  // Keys: / search, n p next and previous listing file, j k next and
  // previous page, x the cross-reference, h the front page; arrows move
  // through the search's answers.
  function go(sel) { var l = document.querySelector(sel); if (l) location.href = l.getAttribute("href"); }
  function movePage(step) {
    var titles = document.querySelectorAll("section.page > .title"), to = -1, i;
    if (step > 0) {
      for (i = 0; i < titles.length && to < 0; ++i) if (titles[i].getBoundingClientRect().top > 60) to = i;
    } else {
      for (i = titles.length - 1; i >= 0 && to < 0; --i) if (titles[i].getBoundingClientRect().top < -10) to = i;
    }
    if (to >= 0) titles[to].scrollIntoView();
  }
  document.addEventListener("keydown", function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    var t = e.target, box = document.getElementById("q");
    if (t && t.tagName === "INPUT") {
      if (e.key === "ArrowDown") { var f = document.querySelector("#results a"); if (f) { f.focus(); e.preventDefault(); } }
      else if (e.key === "Escape") { t.value = ""; search(); }
      return;
    }
    if ((e.key === "ArrowDown" || e.key === "ArrowUp") && t && t.closest && t.closest("#results")) {
      var li = t.closest("li"), to = e.key === "ArrowDown" ? li.nextElementSibling : li.previousElementSibling;
      if (to) to.querySelector("a").focus(); else if (e.key === "ArrowUp" && box) box.focus();
      e.preventDefault();
      return;
    }
    switch (e.key) {
      case "/": if (box) { box.focus(); e.preventDefault(); } else { location.href = "index.html#search"; } break;
      case "n": go('link[rel="next"]'); break;
      case "p": go('link[rel="prev"]'); break;
      case "j": movePage(1); break;
      case "k": movePage(-1); break;
      case "x": go('a[data-key="x"]'); break;
      case "h": go('a[data-key="h"]'); break;
      default: return;
    }
  });

  function start() {
    makeLinks();
    showLine();
    var box = document.getElementById("q");
    if (box) {
      box.addEventListener("input", search);
      if (location.hash === "#search") box.focus();
      if (box.value) search();
    }
    followFileLine();
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start); else start();
})();
)JS";

}  // namespace qz
