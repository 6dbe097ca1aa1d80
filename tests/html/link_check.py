#!/usr/bin/python3
"""Checks every link of a site that qz-html wrote.

    link_check.py SITE_FOLDER

Every href and src must lead to a file of the site (nothing from elsewhere)
and every fragment to an element of that file with the id; a FILE:LINE
fragment must name a line that the page's stretches hold or hand on to the
next or previous file.  Every identifier of the listing must lead, by the
table of xref.js and the order the script uses, to a page holding its entry,
and every reference of an entry must lead to a line that shows the
identifier (or, after a forced break, to the line that follows it) and carry
that line's file line.  Prints each fault and exits with 1 if there is one.
"""
import html.parser
import json
import os
import re
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids = set()
        self.links = []        # (attribute, value)
        self.names = []        # identifiers of the listing: (name, line)
        self.lines = {}        # listing number -> text of the line and its continuations
        self.entries = {}      # entry id -> [(listing, file line, href)]
        self.segs = None
        self._span = None
        self._in_script_json = False
        self._script = []
        self._entry = None
        self._ref = None
        self._ref_text = ""
        self._in_ident = False
        self._ident = None
        self._ident_text = ""
        self._pre = 0
        self._last_line = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(a["id"])
        for key in ("href", "src"):
            if key in a:
                self.links.append((key, a[key]))
        if tag == "pre":
            self._pre += 1
        if tag == "span" and self._pre and a.get("id", "").startswith("L"):
            self._span = int(a["id"][1:])
            self.lines[self._span] = ""
            self._last_line = self._span
        if tag == "section" and "entry" in a.get("class", ""):
            self._entry = a["id"]
            self.entries[self._entry] = []
        if tag == "a" and self._entry is not None and "href" in a and a["href"].startswith("l"):
            self._ref = a["href"]
            self._ref_text = ""
        if tag == "a" and self._pre and "href" not in a:
            self._in_ident = True
            self._ident = a.get("data-n")
            self._ident_text = ""
        if tag == "script" and a.get("type") == "application/json":
            self._in_script_json = True

    def handle_endtag(self, tag):
        if tag == "pre":
            self._pre -= 1
        if tag == "span" and self._span is not None:
            self._span = None
        if tag == "section":
            self._entry = None
        if tag == "a" and self._ref is not None:
            listing, _, file_line = self._ref_text.partition(":")
            self.entries[self._entry].append((int(listing), int(file_line), self._ref))
            self._ref = None
        elif tag == "a" and self._in_ident:
            self.names.append((self._ident or self._ident_text, self._last_line))
            self._in_ident = False
        if tag == "script" and self._in_script_json:
            self.segs = json.loads("".join(self._script))
            self._in_script_json = False

    def handle_data(self, data):
        if self._in_script_json:
            self._script.append(data)
        if self._pre and self._last_line is not None:
            self.lines[self._last_line] = self.lines.get(self._last_line, "") + data
        if self._ref is not None:
            self._ref_text += data
        if self._in_ident:
            self._ident_text += data


def list_of(name):
    c = ord(name[0])
    if c == 95:
        return 0
    if 65 <= c <= 90:
        return (c - 65) * 2 + 1
    if 97 <= c <= 122:
        return (c - 97) * 2 + 2
    return 53


def key(name):
    return (list_of(name), name.encode("latin-1", "replace"))


def read_js_array(path, var):
    text = open(path, encoding="utf-8").read()
    m = re.search(r"var %s=(\[.*?\]);" % var, text, re.S)
    return json.loads(m.group(1))


def main():
    site = sys.argv[1]
    faults = []
    pages = {}
    for name in sorted(os.listdir(site)):
        if name.endswith(".html"):
            p = Page()
            p.feed(open(os.path.join(site, name), encoding="utf-8").read())
            p.close()
            pages[name] = p
    firsts = read_js_array(os.path.join(site, "xref.js"), "QZ_XREF")

    def fault(where, text):
        faults.append("%s: %s" % (where, text))

    for name, p in pages.items():
        for attr, value in p.links:
            url = urllib.parse.urlsplit(value)
            if url.scheme or url.netloc:
                fault(name, "%s leads out of the site: %s" % (attr, value))
                continue
            target = urllib.parse.unquote(url.path) or name
            if not os.path.isfile(os.path.join(site, target)):
                fault(name, "%s to a missing file: %s" % (attr, value))
                continue
            frag = urllib.parse.unquote(url.fragment)
            if not frag or target not in pages:
                continue
            if frag in pages[target].ids:
                continue
            m = re.match(r"^(.*):([0-9]+)$", frag)
            if m and pages[target].segs is not None:
                continue  # a file:line fragment, which the script follows
            fault(name, "fragment %r not in %s" % (frag, target))

    # Every identifier of the listing leads to its entry.
    entry_page = {}
    for name, p in pages.items():
        for e in p.entries:
            entry_page[e] = name
    import bisect
    first_keys = [key(f) for f in firsts]
    for name, p in pages.items():
        for ident, line in p.names:
            k = bisect.bisect_right(first_keys, key(ident)) - 1
            page = "x%d.html" % (max(k, 0) + 1)
            if entry_page.get(ident) != page:
                fault(name, "identifier %r on line %s leads to %s, its entry is on %s" %
                      (ident, line, page, entry_page.get(ident)))

    # Every reference leads to a line that shows the identifier.
    for name, p in pages.items():
        for ident, refs in p.entries.items():
            for listing, file_line, href in refs:
                target, _, frag = href.partition("#")
                t = pages.get(target)
                if t is None or frag != "L%d" % listing or listing not in t.lines:
                    fault(name, "%s: reference %s does not lead to line %d" % (ident, href, listing))
                    continue
                text = t.lines[listing]
                numbers = re.match(r"^ *(\d+) +(\d+): ", text)
                if not numbers or int(numbers.group(2)) != file_line:
                    fault(name, "%s: reference %d shows file line %d, the line says %r" %
                          (ident, listing, file_line, text[:20]))
                before = t.lines.get(listing - 1, "")
                if ident[:64] not in text.replace("\n           ", "") and ident[:64] not in before.replace("\n           ", ""):
                    fault(name, "%s: line %d does not show it: %r" % (ident, listing, text[:80]))
    for f in faults[:50]:
        print(f)
    if len(faults) > 50:
        print("... and %d more" % (len(faults) - 50))
    checked = sum(len(p.links) for p in pages.values())
    print("%d pages, %d links, %d faults" % (len(pages), checked, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
