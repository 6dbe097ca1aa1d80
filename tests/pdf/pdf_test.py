#!/usr/bin/env python3
"""qz-pdf as a reader meets its PDF: through pdftotext, pdfinfo, pdffonts,
qpdf and pdftoppm. Every page of the listing and the report must read as
qz's own page, every link must land on the line its number names, and the
contents, bookmarks and page labels must lead where they say.

    pdf_test.py QZ QZ_PDF

Exits 77 (skipped) when a PDF tool is missing."""

import errno
import json
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

TOOLS = ["pdftotext", "pdfinfo", "pdffonts", "qpdf", "pdftoppm"]
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL: " + msg)


def check(cond, msg):
    if not cond:
        fail(msg)
    return cond


def run(args, cwd, env=None, status=None):
    e = dict(os.environ, LC_ALL="C")
    e.pop("SOURCE_DATE_EPOCH", None)
    e.pop("PAPERSIZE", None)
    if env:
        e.update(env)
    p = subprocess.run(args, cwd=cwd, env=e, capture_output=True)
    if status is not None and p.returncode != status:
        fail("%s: status %d, not %d; stderr: %s" % (" ".join(args), p.returncode, status,
                                                    p.stderr.decode(errors="replace")))
    return p


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Pdf:
    """What the PDF's structure says, read through qpdf --json."""

    def __init__(self, path):
        self.path = path
        data = json.loads(subprocess.run(["qpdf", "--json", path], capture_output=True,
                                         check=True).stdout)
        self.objects = {k[4:]: v.get("value") for k, v in data["qpdf"][1].items()
                        if k.startswith("obj:")}
        self.pages = [p["object"] for p in data["pages"]]
        self.index = {ref: i for i, ref in enumerate(self.pages)}
        self.outlines = data["outlines"]
        ranges = sorted((r["index"], r["label"]) for r in data["pagelabels"])
        self.labels = []
        for i in range(len(self.pages)):
            start, lab = [r for r in ranges if r[0] <= i][-1]
            text = lab.get("/P", "u:")[2:]
            if "/S" in lab:
                text += str(lab.get("/St", 1) + i - start)
            self.labels.append(text)
        catalog = [o for o in self.objects.values() if isinstance(o, dict) and o.get("/Type") == "/Catalog"][0]
        self.dests = {}
        if "/Names" in catalog:
            names = self.obj(catalog["/Names"])
            if "/Dests" in names:
                self.collect(self.obj(names["/Dests"]))
        self.height = [self.obj(p)["/MediaBox"][3] for p in self.pages]
        self.width = [self.obj(p)["/MediaBox"][2] for p in self.pages]

    def obj(self, ref):
        return self.objects[ref] if isinstance(ref, str) else ref

    def collect(self, node):
        node = self.obj(node)
        for kid in node.get("/Kids", []):
            self.collect(kid)
        n = node.get("/Names", [])
        for k in range(0, len(n), 2):
            self.dests[n[k][2:]] = self.obj(n[k + 1])

    def links(self, page):
        out = []
        for a in self.obj(self.pages[page]).get("/Annots", []):
            a = self.obj(a)
            if a.get("/Subtype") != "/Link":
                continue
            dest = a.get("/Dest")
            if isinstance(dest, str):
                dest = self.dests.get(dest[2:])
            out.append((a["/Rect"], dest))
        return out


def words_of(path):
    """The words of every page with their boxes (top-left origin)."""
    html = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, check=True).stdout.decode()
    pages = []
    for page in html.split("<page ")[1:]:
        ws = []
        for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', page):
            ws.append((float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)),
                       m.group(5).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"')))
        pages.append(ws)
    return pages


def qz_pages(qz, args, cwd):
    out = run([qz] + args, cwd).stdout
    return [p.split(b"\n") for p in out.split(b"\f")[1:]]


def page_texts(path, cell):
    out = subprocess.run(["pdftotext", "-layout", "-fixed", "%.4f" % cell, path, "-"],
                         capture_output=True, check=True).stdout
    pages = out.split(b"\f")[:-1]
    return [p.split(b"\n") for p in pages]


def rstrip_lines(lines):
    lines = [l.rstrip() for l in lines]
    while lines and lines[-1] == b"":
        lines.pop()
    return lines


def report_numbers(line):
    return [int(t) for t in line[35:].split()] if len(line) > 35 else []


def main():
    qz, qz_pdf = sys.argv[1], sys.argv[2]
    for t in TOOLS:
        if shutil.which(t) is None:
            print("SKIP: %s is not installed (apt-get install poppler-utils qpdf)" % t)
            return 77
    work = tempfile.mkdtemp(prefix="qz-pdf-test.")
    try:
        book_tests(qz, qz_pdf, work)
        odd_bytes(qz_pdf, work)
        newline_names(qz_pdf, work)
        failures_and_files(qz_pdf, work)
    finally:
        shutil.rmtree(work)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("qz-pdf: pages, links, contents, bookmarks, labels, fonts and errors as expected")
    return 0


def fixtures(work):
    # main.c: a long file (three listing pages) that includes inc.h across a
    # page break and holds a line long enough for two continuations.
    main = [b"#include \"inc.h\""]
    for i in range(1, 140):
        main.append(b"int value_%d = %d; /* line %d */" % (i % 7, i, i))
    main.insert(30, b"long_name = " + b"x" * 140 + b";")
    write(os.path.join(work, "main.c"), b"\n".join(main) + b"\n")
    write(os.path.join(work, "inc.h"), b"".join(b"extern int Alpha%d, _under;\n" % i for i in range(70)))
    write(os.path.join(work, "empty.c"), b"")
    write(os.path.join(work, "second.c"), b"int zeta(void) { return beta + Beta; }\n")


def book_tests(qz, qz_pdf, work):
    fixtures(work)
    args = ["-il", "-s", "main.c", "empty.c", "second.c"]
    run([qz_pdf, "-obook.pdf"] + args, work, status=0)
    path = os.path.join(work, "book.pdf")
    expected = qz_pages(qz, args, work)
    pdf = Pdf(path)
    words = words_of(path)

    # Contents pages first, labelled i, ii, ...; then qz's pages, labelled
    # with their numbers.
    contents = len(pdf.pages) - len(expected)
    check(contents >= 1, "no contents page before qz's %d pages (the PDF has %d)" % (len(expected), len(pdf.pages)))
    info = run(["pdfinfo", path], work).stdout.decode()
    check(re.search(r"^Pages:\s+%d$" % (contents + len(expected)), info, re.M), "pdfinfo's page count: " + info)
    check(re.search(r"^Title:\s+qz listing of main.c and 2 more files$", info, re.M), "title: " + info)
    check(re.search(r"^Creator:\s+qz-pdf \(qz\) ", info, re.M), "creator: " + info)
    romans = ["i", "ii", "iii", "iv", "v"]
    check(pdf.labels[:contents] == romans[:contents], "contents labels: %s" % pdf.labels[:contents])
    check(pdf.labels[contents:] == [str(k + 1) for k in range(len(expected))],
          "page labels: %s" % pdf.labels[contents:])
    check(all(w < h for w, h in zip(pdf.width, pdf.height)), "a page of width 78 is not portrait on A4")
    check(abs(pdf.width[0] - 595.28) < 0.1, "not A4: %s" % pdf.width[0])

    fonts = run(["pdffonts", path], work).stdout.decode().splitlines()[2:]
    check(len(fonts) == 1 and re.match(r"[A-Z]{6}\+DejaVuSansMono\s+TrueType\s+\S+\s+yes\s+yes\s+yes", fonts[0]),
          "pdffonts: the font is not DejaVu Sans Mono embedded as a subset: %s" % fonts)
    chk = run(["qpdf", "--check", path], work)
    check(chk.returncode == 0 and b"No syntax or stream encoding errors" in chk.stdout,
          "qpdf --check: %s %s" % (chk.stdout, chk.stderr))

    # The grid's pitch, from the last title: "QZ:" in column 0, "Page" after.
    last = expected[-1][0]
    title_words = words[-1]
    x_qz = [w for w in title_words if w[4] == "QZ:"][0][0]
    x_page = [w for w in title_words if w[4] == "Page"][0][0]
    cell = (x_page - x_qz) / last.index(b"Page")
    texts = page_texts(path, cell)
    check(len(texts) == len(pdf.pages), "pdftotext gives %d pages" % len(texts))
    margin = len(texts[contents][0]) - len(texts[contents][0].lstrip())
    for k, page in enumerate(expected):
        got = rstrip_lines(l[margin:] for l in texts[contents + k])
        want = rstrip_lines(page)
        if not check(got == want, "page %d does not read as qz's page" % (k + 1)):
            for g, w in zip(got + [b""] * len(want), want + [b""] * len(got)):
                if g != w:
                    print("    qz:  %r\n    pdf: %r" % (w, g))
                    break

    # Where each listing line stands: qz page and row (0-based, the title 0).
    where = {}
    last_line = 0
    for k, page in enumerate(expected):
        for r, line in enumerate(page):
            m = re.match(rb" *(\d+) +\d+: ", line)
            if m and r >= 2:
                where.setdefault(int(m.group(1)), (k, r))
                last_line = max(last_line, int(m.group(1)))
    # The report's pages are the ones whose title names no file.
    report = [k for k, p in enumerate(expected) if len(p[0].split()) == 6]
    first_report = report[0]
    numbers = []
    letters = []
    for k in range(first_report, len(expected)):
        for r, line in enumerate(expected[k][2:], 2):
            if re.match(rb" *\d+ [0-9A-F]{4} +\d+ ", line) or line.startswith(b"Unique"):
                continue
            if len(line) > 35 and line[33:35] == b": " and line[0:1] != b" ":
                if not letters or letters[-1][0] != line[0:1]:
                    letters.append((line[0:1], k))
            numbers += [(k, r, n) for n in report_numbers(line)]

    def row_words(page, top, height):
        return sorted((w for w in words[page] if top - 0.2 * height <= w[1] < top + 0.8 * height), key=lambda w: w[0])

    row_height = None
    # Every number of the report is a link to its listing line.
    linked = 0
    for k in range(first_report, len(expected)):
        p = contents + k
        h = pdf.height[p]
        for rect, dest in pdf.links(p):
            linked += 1
            x1, y1, x2, y2 = rect
            inside = [w for w in words[p] if w[0] >= x1 - 0.5 and w[2] <= x2 + 0.5 and w[1] >= h - y2 - 0.5 and w[3] <= h - y1 + 0.5]
            if not check(len(inside) == 1 and inside[0][4].isdigit(), "report page %d: a link over %s" % (k + 1, inside)):
                continue
            n = int(inside[0][4])
            q = pdf.index[dest[0]]
            check(dest[1] == "/XYZ", "a link's destination is not /XYZ: %s" % dest)
            target = min(n, last_line)
            check(pdf.labels[q] == str(where[target][0] + 1),
                  "the link of %d leads to page %s, not %d" % (n, pdf.labels[q], where[target][0] + 1))
            row = row_words(q, pdf.height[q] - dest[3], y2 - y1)
            check(row and row[0][4] == str(target), "the link of %d leads to the row %s" % (n, [w[4] for w in row[:3]]))
    check(linked == len(numbers), "%d links on the report's pages for %d numbers" % (linked, len(numbers)))

    # The contents: every row a link to the page it names.
    rows = []
    for p in range(contents):
        h = pdf.height[p]
        for rect, dest in pdf.links(p):
            x1, y1, x2, y2 = rect
            text = [w[4] for w in sorted((w for w in words[p] if w[1] >= h - y2 - 0.5 and w[3] <= h - y1 + 0.5), key=lambda w: w[0])]
            if not check(dest is not None, "a contents link with no destination: %s" % text):
                continue
            q = pdf.index[dest[0]]
            rows.append((text, q, dest))
    names = [r[0][0] for r in rows]
    check(names[:3] == ["main.c", "inc.h", "empty.c"] and "second.c" in names and "Cross-reference" in names
          and "Hashing" in names, "contents rows: %s" % names)
    for text, q, dest in rows:
        nums = [t for t in text if t.isdigit()]
        check(nums and pdf.labels[q] == nums[0], "contents row %s leads to page %s" % (text, pdf.labels[q]))
        if text[0] == "inc.h":
            row = row_words(q, pdf.height[q] - dest[3], row_height or 10)
            check(row and row[0][4] == nums[1], "contents row %s leads to row %s" % (text, [w[4] for w in row[:3]]))
            check(text[-1] == "2" and text[-2] == "1", "inc.h is not at page 1, line 2: %s" % text)
    between = names[names.index("Cross-reference") + 1:names.index("Hashing")]
    check(between == [l[0].decode() for l in letters], "the report's letters in the contents: %s" % names)

    # Bookmarks: the contents, every top-level file, the report with one for
    # every letter, the statistics.
    marks = [(o["title"], o["destpageposfrom1"], [(c["title"], c["destpageposfrom1"]) for c in o["kids"]])
             for o in pdf.outlines]
    titles = [m[0] for m in marks]
    check(titles == ["Contents", "main.c", "empty.c", "second.c", "Cross-reference", "Hashing statistics"],
          "bookmarks: %s" % titles)
    xref = [m for m in marks if m[0] == "Cross-reference"][0]
    check([c[0] for c in xref[2]] == [l[0].decode() for l in letters], "letter bookmarks: %s" % xref[2])
    for (c, page), (letter, k) in zip(xref[2], letters):
        check(pdf.labels[page - 1] == str(k + 1), "the bookmark %s leads to page %s" % (c, pdf.labels[page - 1]))

    # A page image of each kind, drawn by poppler.
    for p in (0, contents, contents + first_report):
        img = run(["pdftoppm", "-png", "-r", "30", "-f", str(p + 1), "-l", str(p + 1), path, os.path.join(work, "img")], work)
        check(img.returncode == 0 and img.stderr == b"", "pdftoppm on page %d: %s" % (p + 1, img.stderr))

    # -w132 on Letter turns the page; the footer shows the date and the
    # included file a page holds lines of.
    run([qz_pdf, "-w132", "--paper=letter", "--footer", "-il", "-o", "wide.pdf", "main.c"], work,
        env={"SOURCE_DATE_EPOCH": "86400"}, status=0)
    wide = Pdf(os.path.join(work, "wide.pdf"))
    check(wide.width[0] == 792 and wide.height[0] == 612, "-w132 on Letter: %s x %s" % (wide.width[0], wide.height[0]))
    text = run(["pdftotext", "-layout", "-f", "2", "-l", "2", "wide.pdf", "-"], work).stdout.decode()
    check(re.search(r"1970-01-02 +main.c > inc.h\s*$", text.rstrip("\f\n"), re.S), "footer: %r" % text[-200:])


def odd_bytes(qz_pdf, work):
    # A control character, bytes that are not UTF-8, UTF-8 the font has and
    # one it lacks: each shown, none breaking the document.
    write(os.path.join(work, "odd.c"), b"int a; /* \x1b[1m \xff\xfe caf\xc3\xa9 \xe4\xb8\xad */\n")
    run([qz_pdf, "-l", "-o", "odd.pdf", "odd.c"], work, status=0)
    path = os.path.join(work, "odd.pdf")
    chk = run(["qpdf", "--check", path], work)
    check(chk.returncode == 0, "qpdf --check on odd bytes: %s" % chk.stdout)
    text = run(["pdftotext", "-raw", "-f", "2", "-l", "2", path, "-"], work).stdout.decode("utf-8", "replace")
    line = [l for l in text.splitlines() if "int a;" in l]
    check(line and "café" in line[0], "the UTF-8 word is not shown: %r" % line)
    # Each odd byte is a box with its two hex digits, in small type below
    # the line's text: ESC; FF and FE; the three bytes of a character the
    # font has not.
    check(re.search(r"^1B ?FF ?FE ?E4 ?B8 ?AD$", text, re.M), "the odd bytes' hex digits: %r" % text)


def newline_names(qz_pdf, work):
    # A file name with a line end splits qz's page title in two; the book
    # keeps every file after it, in the contents, the bookmarks and the
    # titles, and shows the name escaped.
    d = os.path.join(work, "names")
    os.mkdir(d)
    for name, text in ((b"x\ny.c", b"int x;\n"), (b"ok.c", b"int ok;\n"), (b"z.c", b"int z;\n")):
        write(os.path.join(d.encode(), name), text)
    run([qz_pdf, "-o", "n.pdf", "x\ny.c", "ok.c", "z.c"], d, status=0)
    path = os.path.join(d, "n.pdf")
    contents = run(["pdftotext", "-layout", "-f", "1", "-l", "1", path, "-"], d).stdout.decode()
    rows = [l.split() for l in contents.splitlines() if ". ." in l]
    # name, page, listing line: one page a file, one line each
    files = [(r[0], r[-2], r[-1]) for r in rows if r[0].endswith(".c")]
    check(files == [("x\\ny.c", "1", "1"), ("ok.c", "2", "2"), ("z.c", "3", "3")],
          "contents with a line end in a name: %r" % files)
    marks = [o["title"] for o in Pdf(path).outlines]
    check(marks[:4] == ["Contents", "x\\ny.c", "ok.c", "z.c"], "bookmarks: %r" % marks)
    title = run(["pdftotext", "-layout", "-f", "2", "-l", "2", path, "-"], d).stdout.decode().splitlines()[0]
    check(title.split() == ["QZ:", "C", "XREF", "Utility", "x\\ny.c", "Page", "1"], "title: %r" % title)


def scratch_full(qz_pdf, d):
    # The scratch file cannot grow past a small limit on a file's size:
    # both messages name it, the second with the system's reason.
    tmp = os.path.join(d, "tmp")
    os.mkdir(tmp)
    write(os.path.join(d, "wide.c"), b"int a_rather_long_name_for_a_line;\n" * 3000)

    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))

    p = subprocess.run([qz_pdf, "-o", "full.pdf", "wide.c"], cwd=d, capture_output=True,
                       env=dict(os.environ, LC_ALL="C", TMPDIR=tmp), preexec_fn=small_files)
    err = p.stderr.decode(errors="replace")
    check(p.returncode == 2, "a full scratch file: status %d" % p.returncode)
    check(re.search(r"ERROR: Write error on list output file - %s/qz-scratch\.\S+\n" % re.escape(tmp), err),
          "qz's message does not name the scratch file: %r" % err)
    check(re.search(r"qz-pdf: cannot write the scratch file %s/qz-scratch\.\S+: %s\n"
                    % (re.escape(tmp), os.strerror(errno.EFBIG)), err),
          "the scratch file's failure lacks its reason: %r" % err)
    check(not os.path.exists(os.path.join(d, "full.pdf")) and os.listdir(tmp) == [],
          "a full scratch file left files: %s %s" % (os.listdir(d), os.listdir(tmp)))
    os.remove(os.path.join(d, "wide.c"))
    os.rmdir(tmp)


def output_nodes(qz_pdf, d):
    # What the output name leads to: forced over a foreign file, a link
    # followed, a FIFO and a device written into, never replaced.
    n = os.path.join(d, "nodes")
    os.mkdir(n)
    write(os.path.join(n, "a.c"), b"int a;\n")
    write(os.path.join(n, "notes.txt"), b"my notes\n")
    run([qz_pdf, "--force", "-o", "notes.txt", "a.c"], n, status=0)
    with open(os.path.join(n, "notes.txt"), "rb") as f:
        check(f.read(5) == b"%PDF-", "--force did not replace the file")
    os.symlink("notes.txt", os.path.join(n, "link.pdf"))
    run([qz_pdf, "-o", "link.pdf", "a.c"], n, status=0)
    check(os.path.islink(os.path.join(n, "link.pdf")), "the link was replaced")
    c = run(["qpdf", "--check", os.path.join(n, "notes.txt")], n)
    check(c.returncode == 0, "the file the link names is not the new PDF")
    fifo = os.path.join(n, "fifo")
    os.mkfifo(fifo)
    p = subprocess.Popen([qz_pdf, "-o", "fifo", "a.c"], cwd=n, stderr=subprocess.PIPE)
    with open(fifo, "rb") as f:
        streamed = f.read()
    check(p.wait(timeout=60) == 0, "writing into a FIFO: %s" % p.stderr.read())
    check(streamed.startswith(b"%PDF-") and streamed.rstrip().endswith(b"%%EOF"), "the FIFO got no whole PDF")
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO was replaced")
    if os.geteuid() == 0:
        null = os.path.join(n, "null")
        os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        run([qz_pdf, "-o", "null", "a.c"], n, status=0)
        check(stat.S_ISCHR(os.lstat(null).st_mode), "the device was turned into a file")
    left = sorted(x for x in os.listdir(n) if x.startswith("."))
    check(left == [], "files left beside the outputs: %s" % left)
    shutil.rmtree(n)


def failures_and_files(qz_pdf, work):
    d = os.path.join(work, "errors")
    os.mkdir(d)
    write(os.path.join(d, "a.c"), b"int a;\n")
    write(os.path.join(d, "bad.c"), b"int b;\n#include CONFIG_H\n")
    write(os.path.join(d, "kept.pdf"), b"%PDF-1.4 old")
    cases = [
        # args, status, a piece of standard error, the file that must be there after
        (["-o", "x.pdf", "nosuch.c", "a.c"], 2, "ERROR: Unable to open input file: nosuch.c", "x.pdf"),
        (["a.c"], 2, "qz-pdf: no output file", None),
        (["-o", "a.c", "a.c"], 2, "qz-pdf: the output file a.c is also an input", None),
        (["-w20", "-o", "y.pdf", "a.c"], 2, "qz-pdf: invalid switch '-w20'", None),
        (["--paper=a3", "-o", "y.pdf", "a.c"], 2, "qz-pdf: unknown paper 'a3'", None),
        (["-o", "nodir/y.pdf", "a.c"], 2, "qz-pdf: cannot write nodir/y.pdf: No such file or directory", None),
        # The output name forgotten, a file taken for it: refused unless forced.
        (["-o", "b.c", "a.c"], 2, "qz-pdf: cannot write b.c: it is not a PDF (give --force to replace it)\n", None),
        (["-o", "sub", "a.c"], 2, "qz-pdf: cannot write sub: it is a folder\n", None),
        (["-o", "kept.pdf", "a.c", "bad.c"], 2, "qz-pdf: the run of qz failed, so no PDF was written", None),
        (["-l", "-o", "y.pdf", "-fnames.txt"], 1, "qz-pdf: nothing was listed", None),
    ]
    write(os.path.join(d, "names.txt"), b"")
    write(os.path.join(d, "b.c"), b"int b;\n")
    os.mkdir(os.path.join(d, "sub"))
    for args, status, message, made in cases:
        p = run([qz_pdf] + args, d)
        err = p.stderr.decode(errors="replace")
        check(p.returncode == status, "%s: status %d, not %d (%s)" % (args, p.returncode, status, err))
        check(message in err, "%s: stderr %r lacks %r" % (args, err, message))
        if made:
            c = run(["qpdf", "--check", os.path.join(d, made)], d)
            check(c.returncode == 0, "%s: %s is not a sound PDF" % (args, made))
            os.remove(os.path.join(d, made))
    with open(os.path.join(d, "a.c"), "rb") as f:
        check(f.read() == b"int a;\n", "the input named as output was changed")
    with open(os.path.join(d, "kept.pdf"), "rb") as f:
        check(f.read() == b"%PDF-1.4 old", "a failed run changed the file it would have replaced")
    with open(os.path.join(d, "b.c"), "rb") as f:
        check(f.read() == b"int b;\n", "a source file named as the output was changed")
    os.remove(os.path.join(d, "b.c"))
    os.rmdir(os.path.join(d, "sub"))
    left = sorted(os.listdir(d))
    check(left == ["a.c", "bad.c", "kept.pdf", "names.txt"], "files left behind: %s" % left)
    output_nodes(qz_pdf, d)
    # Stopped while it writes, it leaves neither the PDF nor its temporary
    # file behind.
    write(os.path.join(d, "long.c"), b"/* a comment of a line */\n" * 300000)
    p = subprocess.Popen([qz_pdf, "-o", "long.pdf", "long.c"], cwd=d, stderr=subprocess.DEVNULL)
    try:
        p.wait(timeout=0.7)
    except subprocess.TimeoutExpired:
        p.terminate()
        check(p.wait() == -15, "qz-pdf did not end by SIGTERM")
        left = sorted(os.listdir(d))
        check(left == ["a.c", "bad.c", "kept.pdf", "long.c", "names.txt"], "files left behind: %s" % left)
    scratch_full(qz_pdf, d)
    for flag, start in (("--help", "Usage: qz-pdf"), ("--version", "qz-pdf (qz) ")):
        p = run([qz_pdf, flag], d, status=0)
        check(p.stdout.decode().startswith(start), "%s: %r" % (flag, p.stdout[:40]))


if __name__ == "__main__":
    sys.exit(main())
