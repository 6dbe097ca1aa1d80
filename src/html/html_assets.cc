/*
 * Holds the site's style sheet and browser script as two raw string constants. The two are tied by
 * class names and ids: the script creates span.hit, fills #results and pre.lines and scrolls to
 * .title, and the sheet styles them. The script in turn depends on data that generated pages and
 * small script files supply, such as QZ_XREF, QZ_LISTING, QZ_SEARCH and calls of QZ_T. That data
 * arrives through script elements rather than requests, which lets the site work when opened
 * straight from the disk.
 */
#include "html/html_assets.h"

namespace qz {

// Colours for the screen go through the custom properties on :root, and the dark scheme redefines
// the same ten names. A new colour therefore needs a value in both blocks, or the dark page keeps
// the light one. The scroll-margin-top on span.hit, .title and the entry headings leaves a little
// room above a line or heading that a fragment or scrollIntoView() brings to the top.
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
body.xref main h2 { margin: 1.1rem 0 0.2rem; font-size: 1.05rem; scroll-margin-top: 0.5rem; border-top: 1px solid var(--rule); padding-top: 0.5rem; }
body.xref main h2:target { background: var(--target); }
body.xref main h2 small, body.xref main h4 small { color: var(--dim); font-weight: normal; font-family: system-ui, "DejaVu Sans", sans-serif; }
body.xref main h3 { font-size: 0.8rem; text-transform: uppercase; letter-spacing: 0.05em; color: var(--dim); margin: 0.5rem 0 0.15rem; }
body.xref main h4 { font-size: 0.95rem; margin: 0.35rem 0 0.1rem 0.6rem; font-family: "DejaVu Sans Mono", ui-monospace, monospace; font-weight: 600; }
ul.defs { list-style: none; margin: 0; padding-left: 0.6rem; font-size: 13px; }
ul.defs li { padding: 0.05rem 0; }
ul.defs .k { display: inline-block; min-width: 7.5em; color: var(--dim); font-size: 0.9em; }
ul.defs code { margin-left: 0.6em; }
body.xref main h4 a.f { color: inherit; text-decoration: none; }
body.xref main h4 a.f:hover, body.xref main h4 a.f:focus { color: var(--link); text-decoration: underline; }
pre.lines { margin: 0 0 0.2rem 1.2rem; }
pre.lines a { color: var(--link); border: 0; text-decoration: none; }
pre.lines a:hover, pre.lines a:focus { text-decoration: underline; }
nav.pages { margin: 0.3rem 0 0.3rem 0.6rem; font-size: 0.9em; }
#results small { color: var(--dim); }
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

// The named delimiter matters: the pattern built in showLine() contains a closing parenthesis
// followed by a quote, which would end a plain raw string. Backslashes reach the browser as
// written, so "\\n" in that pattern is an escaped backslash to JavaScript and a newline to the
// regular expression.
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

  // The listing file (from 1) that shows listing line n.
  function listingFile(n) {
    var t = window.QZ_LISTING || [1];
    return Math.max(lastAtMost(t.length, n, function (i, key) { return t[i] <= key; }), 0) + 1;
  }
  function listingHref(n) {
    return "l" + listingFile(n) + ".html#L" + n;
  }

  // The identifiers of the listing lead to their entries, and the
  // references of the cross-reference ("LISTING:LINE") to their lines.
  function makeLinks() {
    var names = document.querySelectorAll("body.listing pre a:not([href])");
    for (var i = 0; i < names.length; ++i) {
      names[i].setAttribute("href", entryHref(names[i].getAttribute("data-n") || names[i].textContent));
    }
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
    if (loading[src]) { loading[src].push(done); return; }
    loading[src] = [done];
    var s = document.createElement("script");
    s.src = src;
    s.onload = function () { var w = loading[src]; loading[src] = []; w.forEach(function (f) { f(); }); };
    s.onerror = function () { var st = document.getElementById("status"); if (st) st.textContent = "The names (" + src + ") could not be loaded."; };
    document.head.appendChild(s);
  }
  // Each line of the names: the name, and for a defined one a tab, its
  // kind letter, a tab and the listing number of its definition.
  function parseName(line) {
    var f = line.split("\t");
    return { n: f[0], k: f[1] || "", l: f.length > 2 ? Number(f[2]) : 0 };
  }
  // The names that may begin with p, or null while they load (done is
  // called once they are there).
  function namesFor(p, done) {
    if (!window.QZ_SEARCH) { load("search.js", done); return null; }
    var keys = window.QZ_SEARCH_KEYS, key = keys === null ? "" : p.slice(0, 2);
    if (lists[key]) return lists[key];
    if (keys !== null && (" " + keys + " ").indexOf(" " + key + " ") < 0) return (lists[key] = []);
    var text = window.QZ_SEARCH[key];
    if (text === undefined) {
      var file = "s";
      for (var i = 0; i < key.length; ++i) file += ("0" + key.charCodeAt(i).toString(16)).slice(-2);
      load(file + ".js", done);
      return null;
    }
    return (lists[key] = text === "" ? [] : text.split("\n").map(parseName));
  }
  function kindWord(k) { return (window.QZ_KINDS || {})[k] || ""; }
  // The names' range that begins with p.
  function prefixRange(names, p) {
    var lo = lastAtMost(names.length, p, function (i, key) { return compare(names[i].n, key) < 0; }) + 1;
    var hi = lastAtMost(names.length, p + "\u007f", function (i, key) { return compare(names[i].n, key) < 0; }) + 1;
    return [lo, hi];
  }
  // What a name of the listing leads to: its definition when it has one,
  // its entry otherwise; null while the names load.
  // The listing number of the numbered line that holds a (0 if none).
  function lineOf(a) {
    var pre = a.closest("pre");
    if (!pre) return 0;
    var r = document.createRange();
    r.setStart(pre, 0);
    r.setEndBefore(a);
    var lines = r.toString().split("\n");
    for (var i = lines.length - 1; i >= 0; --i) {
      var m = /^ {0,3}([0-9]+) +[0-9]+: /.exec(lines[i]);
      if (m) return Number(m[1]);
    }
    return 0;
  }
  // The definition itself leads to the entry, where its uses are.
  function nameTarget(name, line, done) {
    var names = namesFor(name, done);
    if (names === null) return null;
    var r = prefixRange(names, name), item = r[0] < r[1] && names[r[0]].n === name ? names[r[0]] : null;
    if (item && item.l > 0 && item.l !== line) return { href: listingHref(item.l), title: kindWord(item.k) + ": its definition" };
    if (item && item.l > 0) return { href: entryHref(name), title: kindWord(item.k) + ", defined here: its entry" };
    return { href: entryHref(name), title: "no definition here: its entry" };
  }
  function resolveName(a, then) {
    if (a.hasAttribute("data-to")) { if (then) then(); return; }
    var name = a.getAttribute("data-n") || a.textContent;
    var t = nameTarget(name, lineOf(a), function () { resolveName(a, then); });
    if (t === null) return;
    a.setAttribute("href", t.href);
    a.setAttribute("title", t.title);
    a.setAttribute("data-to", "");
    if (then) then();
  }
  function onListingName(e) {
    var a = e.target && e.target.closest ? e.target.closest("body.listing pre a") : null;
    if (!a) return;
    if (e.type === "click") {
      if (a.hasAttribute("data-to") || e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey) return;
      e.preventDefault();
      resolveName(a, function () { location.href = a.getAttribute("href"); });
    } else {
      resolveName(a, null);
    }
  }
  document.addEventListener("mouseover", onListingName);
  document.addEventListener("focusin", onListingName);
  document.addEventListener("click", onListingName);
  function search() {
    var box = document.getElementById("q"), list = document.getElementById("results"), status = document.getElementById("status");
    var p = box.value.trim();
    list.textContent = "";
    if (p === "") { status.textContent = ""; return; }
    var names = namesFor(p, search);
    if (names === null) { status.textContent = "Loading the names\u2026"; return; }
    var r = prefixRange(names, p), lo = r[0], hi = r[1];
    var shown = Math.min(hi - lo, 200);
    var frag = document.createDocumentFragment();
    for (var i = lo; i < lo + shown; ++i) {
      var li = document.createElement("li"), a = document.createElement("a");
      a.href = entryHref(names[i].n);
      a.textContent = names[i].n;
      li.appendChild(a);
      if (names[i].k) {
        var k = document.createElement("small");
        k.textContent = " " + kindWord(names[i].k);
        li.appendChild(k);
      }
      frag.appendChild(li);
    }
    list.appendChild(frag);
    var count = hi - lo;
    var more = window.QZ_SEARCH_KEYS !== null && p.length < 2 ? " Type a second character for the names that go on." : "";
    status.textContent = (count === 0 ? "No identifier begins with \u201c" + p + "\u201d." :
      count + (count === 1 ? " identifier" : " identifiers") + (count > shown ? ", the first " + shown + " shown." : ".")) +
      (count > 0 ? " Enter opens " + (names[lo].n === p ? "its" : "the first") + " entry." : "") + more;
  }
  // Enter opens the best match: the name typed when it is one, else the
  // first that begins with it.
  function openBest() {
    var p = document.getElementById("q").value.trim();
    if (p === "") return;
    var names = namesFor(p, openBest);
    if (names === null) return;
    var r = prefixRange(names, p);
    if (r[0] < r[1]) location.href = entryHref(names[r[0]].n);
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
      else if (e.key === "Enter") { openBest(); e.preventDefault(); }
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

  // An entry's references come as their line numbers, one a line, and in
  // data-k each one's listing number less its line number ("D" or
  // "D*COUNT"). The text of a listing line is in the line table of the
  // listing file that shows it (tK.js, loaded once, when an entry near the
  // view first needs it); each row becomes the line's number, leading to
  // it, and its text, so the page keeps its height.
  var tables = {};
  window.QZ_T = function (k, lines) { tables[k] = lines; };
  function keyedRows(pre) {
    var lines = pre.textContent.split("\n").filter(Boolean).map(Number), rows = [];
    pre.getAttribute("data-k").split(" ").forEach(function (code) {
      var part = code.split("*"), d = Number(part[0]), n = part.length > 1 ? Number(part[1]) : 1;
      for (var j = 0; j < n && rows.length < lines.length; ++j) {
        var line = lines[rows.length], key = line + d;
        rows.push({ line: line, key: key, table: listingFile(key) });
      }
    });
    return rows;
  }
  function fillRows(pre) {
    if (!pre.hasAttribute("data-k")) return;
    var rows = keyedRows(pre), need = [];
    rows.forEach(function (r) { if (!tables[r.table] && need.indexOf(r.table) < 0) need.push(r.table); });
    if (need.length) {
      var left = need.length;
      need.forEach(function (k) { load("t" + k + ".js", function () { if (--left === 0) fillRows(pre); }); });
      return;
    }
    var first = window.QZ_LISTING || [1], rowsMade = document.createDocumentFragment();
    rows.forEach(function (r) {
      var a = document.createElement("a");
      a.href = "l" + r.table + ".html#L" + r.key;
      a.textContent = String(r.line).padStart(6);
      var text = tables[r.table][r.key - first[r.table - 1]];
      rowsMade.append(a, " " + (text || "") + "\n");
    });
    pre.removeAttribute("data-k");
    pre.replaceChildren(rowsMade);
  }
  function fillNearView() {
    var pres = document.querySelectorAll("pre.lines[data-k]");
    if (!pres.length) return;
    if (!("IntersectionObserver" in window)) { pres.forEach(fillRows); return; }
    var near = new IntersectionObserver(function (seen) {
      seen.forEach(function (e) {
        if (!e.isIntersecting) return;
        near.unobserve(e.target);
        fillRows(e.target);
      });
    }, { rootMargin: "2000px 0px" });
    pres.forEach(function (p) { near.observe(p); });
  }

  function start() {
    makeLinks();
    fillNearView();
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
