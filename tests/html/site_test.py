#!/usr/bin/python3
"""A whole site of qz-html checked without a browser, and its bad input.

    site_test.py QZ_HTML SCRATCH_FOLDER

Writes the site of a tree large enough for several listing and
cross-reference files and for an entry with pages of its own, checks its
structure against numbers worked out by hand and every link with
link_check.py, then the command's answers to bad input: qz's messages and
statuses, a folder that exists, and a site never left half written.
"""
import glob
import json
import os
import re
import shutil
import time
import signal
import stat
import subprocess
import sys

qz_html = os.path.abspath(sys.argv[1])
scratch = os.path.abspath(sys.argv[2])
here = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args, cwd=None):
    return subprocess.run([qz_html] + list(args), cwd=cwd or src, capture_output=True, text=True)


def read(path):
    return open(path, encoding="utf-8").read()


shutil.rmtree(scratch, ignore_errors=True)
src = os.path.join(scratch, "src")
os.makedirs(src)
# x stands alone on 3000 lines of each of big1.c, big2.c and big3.c: listing
# lines 1-3000, 3001-6000, 6001-9000. ids.c declares id0001 to id6000, one a
# line: listing lines 9001-15000.
for k in (1, 2, 3):
    with open(os.path.join(src, "big%d.c" % k), "w") as f:
        f.write("x;\n" * 3000)
with open(os.path.join(src, "ids.c"), "w") as f:
    for k in range(1, 6001):
        f.write("int id%04d;\n" % k)
with open(os.path.join(src, "computed.c"), "w") as f:
    f.write("int config;\n#include CONFIG_H\n")
files = ["big1.c", "big2.c", "big3.c", "ids.c"]

site = os.path.join(scratch, "site")
r = run("-d", site, *files)
check(r.returncode == 0 and r.stderr == "", "a clean run: %d %r" % (r.returncode, r.stderr))

# The listing: every number once, in order, over files chained by prev/next.
listing = sorted(glob.glob(os.path.join(site, "l*.html")), key=lambda p: int(re.sub(r"\D", "", os.path.basename(p))))
check(len(listing) >= 2, "several listing files: %d" % len(listing))
numbers = []
for i, path in enumerate(listing):
    text = read(path)
    numbers += [int(n) for n in re.findall(r'(?:^|<pre>) {0,3}(\d+) +\d+: ', text, re.M)]
    has_prev = '<link rel="prev" href="l%d.html">' % i in text
    has_next = '<link rel="next" href="l%d.html">' % (i + 2) in text
    check(has_prev == (i > 0) and has_next == (i + 1 < len(listing)), "%s: its prev and next" % path)
    check(len(text) < 400 * 1024, "%s is small enough: %d bytes" % (path, len(text)))
check(numbers == list(range(1, 15001)), "listing numbers 1 to 15000, once each, in order")
pages_seen = []
for path in listing:
    pages_seen += [int(n) for n in re.findall(r'<section class="page" id="P(\d+)">', read(path))]
# A file's first page holds 58 lines, each later one 59. big*.c: 3000 lines
# = 58 + 49 * 59 + 51, so 51 pages each; ids.c: 6000 = 58 + 100 * 59 + 42,
# so 102 pages: 255 pages in all.
check(pages_seen == list(range(1, 256)), "pages 1 to 255 in order: %r" % pages_seen[-3:])

# The cross-reference: every identifier once, in the report's order: x
# after id0001 to id6000 (both in the list of lower-case first letters:
# "i" < "x").
xref = sorted(glob.glob(os.path.join(site, "x*.html")), key=lambda p: int(re.sub(r"\D", "", os.path.basename(p))))
entries = []
firsts = []
for path in xref:
    ids = re.findall(r'<h2 id="([^"]*)">', read(path))
    firsts.append(ids[0])
    entries += ids
check(entries == ["id%04d" % k for k in range(1, 6001)] + ["x"], "entries in the report's order")
check(len(xref) >= 2, "several cross-reference files: %d" % len(xref))
xref_js = read(os.path.join(site, "xref.js"))
listing_firsts = [int(re.search(r'(?:^|<pre>) {0,3}(\d+) +\d+: ', read(p), re.M).group(1)) for p in listing]
check(xref_js.split("var QZ_KINDS=")[0] == "var QZ_XREF=[%s];\nvar QZ_LISTING=[%s];\n" % (",".join('"%s"' % f for f in firsts),
                                                               ",".join(str(n) for n in listing_firsts)),
      "xref.js: %r" % xref_js[:200])
search_js = read(os.path.join(site, "search.js"))
# Each defined name with its kind and its definition's listing number:
# id0001 is defined on listing line 9001; x is only used.
check(search_js.startswith('var QZ_SEARCH={"":"id0001\\tv\\t9001\\nid0002\\tv\\t9002\\n') and
      search_js.endswith('\\nid6000\\tv\\t15000\\nx"};\nvar QZ_SEARCH_KEYS=null;\n'), "search.js holds the names in order")
front = read(os.path.join(site, "index.html"))
check("<b>4</b> files listed, <b>15000</b> lines on <b>255</b> pages, <b>6001</b> identifiers." in front,
      "the front page's counts")

# An entry: its definition with its kind, file:line and text.
m = re.search(r'<h2 id="id0002">(.*?)</section>', read(xref[0]), re.S)
check(m is not None and "<small>variable \u00b7 0 references</small>" in m.group(1) and
      '<li><span class="k">variable</span> <a href="l2.html#L9002">ids.c:2</a> <code>int id0002;</code></li>' in m.group(1),
      "id0002's entry: %r" % (m and m.group(1)))
# x, with 9000 reference lines, on pages of 1000 lines: 9, each also a page
# of its own named by its place in the report (6001); the first stands in
# the cross-reference too.
last = read(xref[-1])
m = re.search(r'<h2 id="x">(.*)</main>', last, re.S)
check(m is not None and "9000 references in 3 files" in m.group(1) and
      '<b>1</b> <a href="r6001-2.html" rel="next">2</a> <a href="r6001-3.html">3</a>' in m.group(1), "x's entry: %r" % (m and m.group(1)[:300]))
pages = [read(os.path.join(site, "r6001-%d.html" % k)) for k in range(1, 10)]
check(not os.path.exists(os.path.join(site, "r6001-10.html")), "x has 9 pages")
# A file's rows: its line numbers, one a line, each one's listing number
# less its line number in data-k (the script takes the lines' text from the
# line tables); the file's name leads to its first line.
groups_of = lambda page: re.findall(r'<h4><a class="f" href="(l\d+\.html#L\d+)">([^<]*)</a> <small>([^<]*)</small></h4>\n'
                                    r'<pre class="lines" data-k="([^"]*)">([\d\n]*)</pre>', page)
lines_of = lambda page: [int(n) for g in groups_of(page) for n in g[4].split()]
check([len(lines_of(p)) for p in pages] == [1000] * 9, "each page of x holds 1000 lines: %r" % [len(lines_of(p)) for p in pages])
# Page 1: big1.c's lines 1 to 1000, listing lines 1-1000 (each a difference
# of 0). Page 4 holds lines 3001-4000 of the listing: big2.c's lines 1 to
# 1000, after big1.c's last page; page 3 ends big1.c.
g = groups_of(pages[0])
check(g == [("l1.html#L1", "big1.c", "3000 references", "0*1000", "".join("%d\n" % n for n in range(1, 1001)))],
      "page 1 of x: %r" % [t[:4] for t in g])
g = groups_of(pages[3])
check([t[1:4] for t in g] == [("big2.c", "3000 references", "3000*1000")] and g[0][0].endswith("#L3001") and
      lines_of(pages[3]) == list(range(1, 1001)), "page 4 begins big2.c: %r" % [t[:4] for t in g])
check(", continued" not in pages[3] and ", continued" in pages[4], "page 5 goes on with big2.c")
g = groups_of(pages[4])
check([t[1:4] for t in g] == [("big2.c", "3000 references, continued", "3000*1000")] and g[0][0].endswith("#L4001") and
      lines_of(pages[4])[0] == 1001, "page 5's first line is big2.c:1001: %r" % [t[:4] for t in g])
# The line tables: tK.js holds, for each line of listing file K, the text
# an entry shows ("x;") or 0 when no entry quotes it (ids.c's lines only
# define); a listing file no entry quotes has none.
listing_k = [int(re.sub(r"\D", "", os.path.basename(p))) for p in listing]
for k, first in zip(listing_k, listing_firsts):
    path = os.path.join(site, "t%d.js" % k)
    end = listing_firsts[k] if k < len(listing_firsts) else 15001
    want = [("x;" if n <= 9000 else 0) for n in range(first, end)]
    if first > 9000:
        check(not os.path.exists(path), "no line table for %s" % path)
        continue
    m = re.fullmatch(r"QZ_T\((\d+),(\[.*\])\);\n", read(path), re.S)
    check(m is not None and int(m.group(1)) == k and json.loads(m.group(2)) == want, "%s holds its lines" % path)
check(read(os.path.join(site, "files.js")) == 'var QZ_FILES=["big1.c","big2.c","big3.c","ids.c"];\n', "files.js")

r = subprocess.run([sys.executable, os.path.join(here, "link_check.py"), site], capture_output=True, text=True)
check(r.returncode == 0, "link check: %s" % r.stdout[-2000:])
print(r.stdout.strip().splitlines()[-1])

# Bad input, as qz takes it: a file that cannot be opened is told and
# passed over (status 2, the site has the rest) ...
missing = os.path.join(scratch, "missing")
r = run("-d", missing, "big1.c", "nope.c")
check(r.returncode == 2, "a missing file: status %d" % r.returncode)
check(r.stderr == "\nERROR: Unable to open input file: nope.c\n", "a missing file: %r" % r.stderr)
check(os.path.isfile(os.path.join(missing, "index.html")), "a missing file: the site is written")
# ... an error that ends qz's run writes no site at all (status 1).
failed = os.path.join(scratch, "failed")
r = run("-d", failed, "big1.c", "computed.c")
check(r.returncode == 1, "an include-name error: status %d" % r.returncode)
check(r.stderr == "Error scanning #INCLUDE fileid(2): C\nqz-html: the run of qz failed, so no site was written\n",
      "an include-name error: %r" % r.stderr)
check(glob.glob(failed + "*") == [], "an include-name error leaves nothing behind: %r" % glob.glob(failed + "*"))

# A folder that exists is refused, and kept as it was ...
keep = os.path.join(scratch, "keep")
os.makedirs(keep)
open(os.path.join(keep, "mine.txt"), "w").write("mine\n")
r = run("-d", keep, "big1.c")
check(r.returncode == 2 and r.stderr == "qz-html: %s: exists (give --replace to replace it)\n" % keep,
      "an existing folder: %d %r" % (r.returncode, r.stderr))
check(os.listdir(keep) == ["mine.txt"], "an existing folder is kept")
# ... a failed run leaves it as it was, even with --replace --force ...
r = run("--replace", "--force", "-d", keep, "computed.c")
check(r.returncode == 1 and os.listdir(keep) == ["mine.txt"], "a failed run keeps the old folder")
# ... --replace alone does not replace a folder that is no site of ours ...
r = run("--replace", "-d", keep, "big1.c")
check(r.returncode == 2 and r.stderr == "qz-html: %s: is not a site qz-html made (give --force to replace it)\n" % keep,
      "--replace on a foreign folder: %d %r" % (r.returncode, r.stderr))
check(os.listdir(keep) == ["mine.txt"], "--replace keeps a foreign folder")
# ... and --replace --force puts the new site in its place, nothing left beside it.
r = run("--replace", "--force", "-d", keep, "big1.c")
check(r.returncode == 0 and os.path.isfile(os.path.join(keep, "index.html")) and
      not os.path.exists(os.path.join(keep, "mine.txt")), "--replace --force: %d %r" % (r.returncode, r.stderr))
check(sorted(os.listdir(scratch)) == ["keep", "missing", "site", "src"], "nothing beside: %r" % os.listdir(scratch))

# What --replace replaces: a site of its own (marked, or made before sites
# were marked), keeping the old folder's mode; never a link (what it names
# is kept), a file or a node.
nodes = os.path.join(scratch, "nodes")
os.makedirs(nodes)
mine = os.path.join(nodes, "mine")
check(run("-d", mine, "ids.c").returncode == 0, "a site to replace")
check(os.path.isfile(os.path.join(mine, ".qz-site")), "a site is marked")
os.chmod(mine, 0o750)
r = run("--replace", "-d", mine, "big1.c")
check(r.returncode == 0 and "big1.c" in read(os.path.join(mine, "files.js")), "--replace a site: %r" % r.stderr)
check(stat.S_IMODE(os.stat(mine).st_mode) == 0o750, "--replace keeps the mode: %o" % os.stat(mine).st_mode)
os.remove(os.path.join(mine, ".qz-site"))  # as an older qz-html made it
r = run("--replace", "-d", mine, "ids.c")
check(r.returncode == 0 and "ids.c" in read(os.path.join(mine, "files.js")), "--replace an unmarked site: %r" % r.stderr)
lone = os.path.join(nodes, "lone")
os.makedirs(lone)
open(os.path.join(lone, "index.html"), "w").write("<p>my page</p>\n")
link = os.path.join(nodes, "link")
os.symlink("mine", link)
plain = os.path.join(nodes, "plain")
open(plain, "w").write("not a folder\n")
fifo = os.path.join(nodes, "fifo")
os.mkfifo(fifo)
refused = [(lone, ": is not a site qz-html made (give --force to replace it)"),
           (link, ": is a symbolic link (name the folder itself)"),
           (plain, ": exists and is not a folder"),
           (fifo, ": exists and is not a folder")]
if os.geteuid() == 0:
    device = os.path.join(nodes, "null")
    os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    refused.append((device, ": exists and is not a folder"))
before = {n: os.lstat(os.path.join(nodes, n)) for n in os.listdir(nodes)}
for target, reason in refused:
    for extra in ([], ["--force"]):
        if target == lone and extra:
            continue
        r = run("--replace", *extra, "-d", target, "big1.c")
        check(r.returncode == 2 and r.stderr == "qz-html: %s%s\n" % (target, reason),
              "--replace %s %r: %d %r" % (extra, target, r.returncode, r.stderr))
after = {n: os.lstat(os.path.join(nodes, n)) for n in os.listdir(nodes)}
check(sorted(after) == sorted(before) and all(after[n].st_ino == before[n].st_ino for n in after),
      "the refused names are kept: %r" % sorted(after))
check(os.readlink(link) == "mine" and "ids.c" in read(os.path.join(mine, "files.js")), "the link and its site are kept")

# What a killed run left (SITE.new-PID-TAG, marked) goes with the next run
# once its process is gone; that of a live process, or anything unmarked,
# stays.
def leftover(name, marked):
    os.makedirs(os.path.join(nodes, name))
    open(os.path.join(nodes, name, "l1.html"), "w").write("x")
    if marked:
        open(os.path.join(nodes, name, ".qz-site"), "w").write("x")
leftover("fresh.new-999999999-0123456789ab", True)
leftover("fresh.old-999999999-0123456789ac", True)
leftover("fresh.new-%d-0123456789ad" % os.getpid(), True)
leftover("fresh.new-999999998-0123456789ae", False)
r = run("-d", os.path.join(nodes, "fresh"), "big1.c")
check(r.returncode == 0, "a run after a killed one: %r" % r.stderr)
left = sorted(n for n in os.listdir(nodes) if n.startswith("fresh."))
check(left == ["fresh.new-%d-0123456789ad" % os.getpid(), "fresh.new-999999998-0123456789ae"],
      "leftovers of killed runs removed: %r" % left)

# An interrupted run leaves nothing: each signal, once the new folder is
# being written, removes it.
with open(os.path.join(src, "many.c"), "w") as f:
    for k in range(200000):
        f.write("int many%06d = %d;\n" % (k, k))
for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    target = os.path.join(nodes, "cut")
    p = subprocess.Popen([qz_html, "-d", target, "many.c"], cwd=src, stderr=subprocess.DEVNULL)
    deadline = time.time() + 30
    while time.time() < deadline and not glob.glob(target + ".new-*/l1.html") and p.poll() is None:
        time.sleep(0.005)
    p.send_signal(sig)
    code = p.wait(timeout=60)
    left = glob.glob(target + "*")
    check(code == -sig and left == [], "%s: status %r, left %r" % (signal.Signals(sig).name, code, left))

# A file name with a line end breaks no page: first or in the middle, each
# file is listed with its numbered line, and its title shows the name
# escaped as ls -b does.
odd = os.path.join(scratch, "odd")
os.makedirs(odd)
for name, text in (("x\ny.c", "int a;\nint b;\n"), ("ok.c", "int ok;\n"), ("z.c", "int z;\n")):
    open(os.path.join(odd, name), "w").write(text)
for order in (["x\ny.c", "ok.c", "z.c"], ["ok.c", "x\ny.c", "z.c"]):
    target = os.path.join(odd, "site%d" % len(glob.glob(os.path.join(odd, "site*"))))
    r = run("-d", target, *order, cwd=odd)
    check(r.returncode == 0 and r.stderr == "", "a name with a line end: %d %r" % (r.returncode, r.stderr))
    front = read(os.path.join(target, "index.html"))
    check("<b>3</b> files listed, <b>4</b> lines on <b>3</b> pages" in front, "%r: the counts" % order)
    tree = re.findall(r'data-file="([^"]*)">', front)
    check(sorted(tree) == ["ok.c", "x\u240ay.c", "z.c"], "%r: the tree: %r" % (order, tree))
    page = read(os.path.join(target, "l1.html"))
    lines = re.findall(r'(?:^|<pre>) {0,3}(\d+) +(\d+): (.*)', page, re.M)
    check([(n, f) for n, f, _ in lines] == [("1", "1"), ("2", "2"), ("3", "1"), ("4", "1")] if order[0] != "ok.c" else
          [(n, f) for n, f, _ in lines] == [("1", "1"), ("2", "1"), ("3", "2"), ("4", "1")], "%r: numbered lines %r" % (order, lines))
    titles = re.findall(r'<h2 class="title">([^<]*)</h2>', page)
    check(len(titles) == 3 and sum("x\\ny.c" in t for t in titles) == 1 and all(t.rstrip()[-1].isdigit() for t in titles),
          "%r: the titles %r" % (order, titles))

# The command line.
usage = "Try 'qz-html --help' for more information.\n"
cases = [
    (["big1.c"], "qz-html: no folder for the site (give -d FOLDER)\n" + usage),
    (["-d", os.path.join(scratch, "u")], "qz-html: no source file (name one, or a Names file with -f)\n" + usage),
    (["-d"], "qz-html: option requires an argument -- 'd'\n" + usage),
    (["-x", "-d", "u", "big1.c"], "qz-html: unknown option '-x'\n" + usage),
    (["-d", "/proc/qz-html-test/site", "big1.c"], None),
]
for args, expected in cases:
    r = run(*args)
    check(r.returncode == 2, "%r: status %d" % (args, r.returncode))
    if expected is not None:
        check(r.stderr == expected, "%r: %r" % (args, r.stderr))
    else:
        check(r.stderr.startswith("qz-html: cannot make a folder beside /proc/qz-html-test/site: "), "%r: %r" % (args, r.stderr))
r = run("-w20", "-d", "u", "big1.c")
check(r.returncode == 2 and r.stderr.startswith("qz-html: invalid switch '-w20': "), "-w20: %r" % r.stderr)
r = run("--version")
check(r.returncode == 0 and re.fullmatch(r"qz-html \(qz\) \S+\n", r.stdout) is not None, "--version: %r" % r.stdout)
r = run("--help")
check(r.returncode == 0 and r.stdout.startswith("Usage: qz-html "), "--help")

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
