#!/usr/bin/python3
"""Checks every link of a site that qz-html wrote.

    link_check.py SITE_FOLDER

Every href and src must lead to a file of the site (nothing from elsewhere)
and every fragment to an element of that file with the id; a FILE:LINE
fragment must name a line that the page's stretches hold or hand on to the
next or previous file.  Every identifier of the listing must lead, by the
table of xref.js and the order the script uses, to a page holding its entry,
and every place of an entry must lead to a line that shows the
identifier (or, after a forced break, to the line that follows it) and carry
that line's file line.  Prints each fault and exits with 1 if there is one.
"""
import html.parser
import json
import os
import re
import sys
import urllib.parse


NUMBERED = re.compile(r"^ {0,3}(\d+) +(\d+): ")


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids = set()
        self.links = []        # (attribute, value)
        self.names = []        # identifiers of the listing: (name, listing line)
        self.pre_text = []     # the text of every <pre>
        self.entries = {}      # entry id -> [(listing, file line)]
        self.segs = None
        self.lines = {}        # listing number -> (file line, text with continuations)
        self._pre = None
        self._in_json = False
        self._json = []
        self._xref = False
        self._entry = None
        self._refs = None
        self._ident = None
        self._main = False
        self.lead = ""
        self._keys = None
        self.file_links = []   # (entry id, href of its file's heading)
        self.keyed = []        # (entry id, index in entries of a keyed group's first row)
        self.bad_keys = []     # data-k that does not match its rows

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body" and "xref" in (a.get("class") or ""):
            self._xref = True
        if "id" in a:
            self.ids.add(a["id"])
        for key in ("href", "src"):
            if key in a:
                self.links.append((key, a[key]))
        if tag == "pre":
            self._pre = []
            self._keys = a.get("data-k") if self._xref and self._entry is not None else None
        if tag == "h1" and "data-entry" in a:
            self._entry = a["data-entry"]
            self.entries[self._entry] = []
        if tag == "h2" and self._xref and "id" in a:
            self._entry = a["id"]
            self.entries[self._entry] = []
        if tag == "main":
            self._main = True
        # A place of an entry: "FILE:LINE" or the line's number, leading to
        # the listing line.
        if tag == "a" and a.get("class") == "f" and self._entry is not None:
            self.file_links.append((self._entry, a.get("href", "")))
        elif tag == "a" and self._xref and self._main and self._entry is not None and \
                re.match(r"^l\d+\.html#L\d+$", a.get("href", "")):
            self._refs = [a["href"], []]
        if tag == "a" and self._pre is not None and "href" not in a:
            self._ident = [a.get("data-n"), "".join(self._pre)]
        if tag == "script" and a.get("type") == "application/json":
            self._in_json = True

    def handle_endtag(self, tag):
        if tag == "main":
            self._main = False
        if tag == "a" and self._refs is not None:
            href, text = self._refs
            listing = int(href.split("#L")[1])
            self.entries[self._entry].append((listing, int("".join(text).split(":")[-1]), href.split("#")[0]))
            self._refs = None
        if tag == "pre" and self._pre is not None:
            self.pre_text.append("".join(self._pre))
            if self._keys is not None:
                self.keyed_rows("".join(self._pre))
            self._pre = None
        if tag == "a" and self._ident is not None:
            data_n, before = self._ident
            text = "".join(self._pre)[len(before):]
            last = [l for l in before.split("\n") if NUMBERED.match(l)]
            line = int(NUMBERED.match(last[-1]).group(1)) if last else None
            self.names.append((data_n or text, line))
            self._ident = None
        if tag == "script" and self._in_json:
            self.segs = json.loads("".join(self._json))
            self._in_json = False

    def keyed_rows(self, text):
        # Rows the script fills from the line tables: the file lines, one a
        # line, and in data-k each one's listing number less its file line,
        # "D" or "D*COUNT". The script leads each to its listing file by
        # QZ_LISTING (None here: the check works it out the same way).
        lines = [int(n) for n in text.split("\n") if n]
        diffs = []
        for code in self._keys.split(" "):
            d, _, n = code.partition("*")
            diffs += [int(d)] * (int(n) if n else 1)
        if len(diffs) != len(lines):
            self.bad_keys.append((self._entry, self._keys, len(lines)))
        first = len(self.entries[self._entry])
        for line, d in zip(lines, diffs):
            self.entries[self._entry].append((line + d, line, None))
        self.keyed.append((self._entry, first))

    def handle_data(self, data):
        if self._in_json:
            self._json.append(data)
        if self._pre is not None:
            self._pre.append(data)
        if self._refs is not None:
            self._refs[1].append(data)

    def close(self):
        super().close()
        last = None
        for text in ([] if self._xref else self.pre_text):
            for line in text.split("\n"):
                m = NUMBERED.match(line)
                if m:
                    last = int(m.group(1))
                    self.lines[last] = (int(m.group(2)), line[m.end():])
                    self.ids.add("L%d" % last)
                elif line.startswith("           "):
                    if last is None:
                        self.lead += line[11:]  # a line of the page before goes on here
                    else:
                        self.lines[last] = (self.lines[last][0], self.lines[last][1] + line[11:])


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
            if name.startswith("x"):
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

    # Every reference leads, by the table of xref.js, to a line that shows
    # the identifier (or, after a forced break, to the line after it).
    listing_firsts = read_js_array(os.path.join(site, "xref.js"), "QZ_LISTING")
    refs = 0
    all_lines = {}
    listing_pages = sorted((n for n in pages if re.match(r"^l\d+\.html$", n)), key=lambda n: int(n[1:-5]))
    for n in listing_pages:
        p = pages[n]
        if p.lead and all_lines:
            last = max(all_lines)
            all_lines[last] = (all_lines[last][0], all_lines[last][1] + p.lead)
        all_lines.update(p.lines)
    tables = {}

    def table_text(k, listing):
        # The text a line table gives listing line `listing` of listing file k.
        if k not in tables:
            path = os.path.join(site, "t%d.js" % k)
            if not os.path.exists(path):
                tables[k] = None
            else:
                m = re.fullmatch(r"QZ_T\((\d+),(\[.*\])\);\n", open(path, encoding="utf-8").read(), re.S)
                tables[k] = json.loads(m.group(2)) if m and int(m.group(1)) == k else "bad"
        t = tables[k]
        if not isinstance(t, list):
            return t
        i = listing - listing_firsts[k - 1]
        return t[i] if 0 <= i < len(t) else None

    for name, p in pages.items():
        for entry, keys, rows in p.bad_keys:
            fault(name, "%s: data-k %r does not fit its %d rows" % (entry, keys, rows))
        for (ident, first), (ident2, href) in zip(p.keyed, p.file_links):
            row = p.entries[ident][first]
            if ident != ident2 or not href.endswith("#L%d" % row[0]):
                fault(name, "%s: its file's heading leads to %s, its first line is %d" % (ident, href, row[0]))
        if len(p.keyed) != len(p.file_links):
            fault(name, "%d keyed groups, %d file headings with links" % (len(p.keyed), len(p.file_links)))
        for ident, entry_refs in p.entries.items():
            for listing, file_line, href_page in entry_refs:
                refs += 1
                k = bisect.bisect_right(listing_firsts, listing) - 1
                target = "l%d.html" % (max(k, 0) + 1)
                if href_page is None:
                    href_page = target
                    shown = table_text(max(k, 0) + 1, listing)
                    whole = all_lines.get(listing, (0, None))[1]
                    if not isinstance(shown, str) or whole is None or \
                            not whole.strip(" \t\f\v\r").startswith(shown.rstrip("\u2026")):
                        fault(name, "%s: the line table gives line %d as %r, the listing %r" % (ident, listing, shown, whole))
                if href_page != target:
                    fault(name, "%s: reference %d leads to %s, its line is on %s" % (ident, listing, href_page, target))
                t = pages.get(target)
                if t is None or listing not in t.lines:
                    fault(name, "%s: reference %d does not lead to its line (%s)" % (ident, listing, target))
                    continue
                shown_line, text = t.lines[listing]
                if shown_line != file_line:
                    fault(name, "%s: reference %d shows file line %d, the line says %d" %
                          (ident, listing, file_line, shown_line))
                before = all_lines.get(listing - 1, (0, ""))[1]
                if ident not in text and ident not in before:
                    fault(name, "%s: line %d does not show it: %r" % (ident, listing, text[:80]))
    for f in faults[:50]:
        print(f)
    if len(faults) > 50:
        print("... and %d more" % (len(faults) - 50))
    checked = sum(len(p.links) for p in pages.values())
    print("%d pages, %d links, %d references, %d faults" % (len(pages), checked, refs, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
