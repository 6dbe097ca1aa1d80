#!/usr/bin/python3
"""Opens a site made by qz-html in headless chromium, as a reader would.

    browser_test.py QZ_HTML SCRATCH_FOLDER [--shots FOLDER]

Makes a small tree (an include, a file long enough for a page break, a file
with a hostile name and hostile text), writes its site, opens the front page
from file://, searches, follows an identifier, a reference and a file:line
fragment, and checks the page breaks, the include marks, the escaping, the
colours, the print form and the browser's console.  Exits 77 when chromium
or its driver is missing.  With --shots, saves the README's screenshots.
"""
import os
import shutil
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from headless_browser import By, Keys, WebDriverWait, start  # noqa: E402  (exits 77 without a browser)
from selenium.webdriver import ActionChains  # noqa: E402

qz_html = os.path.abspath(sys.argv[1])
scratch = os.path.abspath(sys.argv[2])
shots = sys.argv[sys.argv.index("--shots") + 1] if "--shots" in sys.argv else None

# The tree. Listing numbers worked out by hand, the screen layout (tabs of
# 8, lines of 132):
#   page 1  main.c       L1 main.c:1, L2-L3 lib/defs.h:1-2, L4-L8 main.c:2-6
#   page 2  long.c       L9-L66 long.c:1-58 (a file's first page holds 58 lines)
#   page 3  long.c       L67-L78 long.c:59-70
#   page 4  the odd file L79-L81
# Identifiers: counter main count LIMIT (define is reserved), v1 to v70,
# s, hostile and EXTERNAL (used, defined nowhere): 77.
ODD_DIR = b"odd dir"
ODD_FILE = b"we #1 %41 ?x 'q' \"d\" \xe9.c"
ODD_SHOWN = "odd dir/we #1 %41 ?x 'q' \"d\" \u00e9.c"
FILES = {
    b"main.c": b'#include "lib/defs.h"\nint counter;\nint main(void)\n{\n    return count + counter;\n}\n',
    b"lib/defs.h": b"#define LIMIT 10\nint count;\n",
    b"long.c": b"".join(b"int v%d;\n" % k for k in range(1, 71)),
    ODD_DIR + b"/" + ODD_FILE: (b"/* </script><script>window.pwned=1</script> */\n"
                               b"char *s = \"<img src=x onerror=\\\"window.pwned=2\\\">\";\n"
                               b"int hostile = EXTERNAL; /* &amp; &lt;b&gt; */\n"),
}

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
src = os.path.join(scratch, "src").encode()
for name, data in FILES.items():
    path = os.path.join(src, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
site = os.path.join(scratch, "site")
# The odd file is named with a backslash, which qz reads as '/'.
args = [qz_html.encode(), b"-il", b"-d", site.encode(), b"main.c", b"long.c", ODD_DIR + b"\\" + ODD_FILE]
r = subprocess.run(args, cwd=src, capture_output=True)
check(r.returncode == 0, "qz-html exits with 0: %d %r" % (r.returncode, r.stderr))
if r.returncode != 0:
    sys.exit(1)

driver = start("--allow-file-access-from-files")
wait = WebDriverWait(driver, 10)
url = "file://" + urllib.parse.quote(site)


# The text of the numbered line n, as the page shows it.
LINE_TEXT = """return [...document.querySelectorAll('pre')].flatMap(p => p.textContent.split('\\n'))
    .find(l => new RegExp('^ {0,3}' + arguments[0] + ' +[0-9]+: ').test(l))"""


def js(script, *a):
    return driver.execute_script(script, *a)


def console_errors():
    return [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]


try:
    # The front page: counts, the tree, the search as one types.
    driver.get(url + "/index.html")
    counts = driver.find_element(By.CSS_SELECTOR, ".counts").text
    check(counts == "3 files listed and 1 included, 81 lines on 4 pages, 77 identifiers.", "counts: %r" % counts)
    names = [a.text for a in driver.find_elements(By.CSS_SELECTOR, ".tree a")]
    check(names == ["we #1 %41 ?x 'q' \"d\" \u00e9.c", "main.c", "long.c"], "the tree: %r" % names)
    where = [s.text for s in driver.find_elements(By.CSS_SELECTOR, ".tree .where")]
    # Each file's size as qz reads it, its lines and its definitions: the
    # odd file defines s and hostile, main.c counter and main, long.c v1-v70.
    sizes = [len(FILES[ODD_DIR + b"/" + ODD_FILE]), len(FILES[b"main.c"]), len(FILES[b"long.c"])]
    check(where == ["%d B, 3 lines, 2 definitions, page 4" % sizes[0], "%d B, 6 lines, 2 definitions, page 1" % sizes[1],
                    "%d B, 70 lines, 70 definitions, page 2" % sizes[2]], "sizes, lines, definitions, pages: %r" % where)
    box = driver.find_element(By.ID, "q")
    box.send_keys("cou")
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#results a"))
    found = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "#results a")]
    check(found == ["count", "counter"], "search 'cou': %r" % found)
    status = driver.find_element(By.ID, "status").text
    check(status == "2 identifiers. Enter opens the first entry.", "search status: %r" % status)
    kinds = [li.text for li in driver.find_elements(By.CSS_SELECTOR, "#results li")]
    check(kinds == ["count variable", "counter variable"], "the answers' kinds: %r" % kinds)
    box.send_keys("nx")
    wait.until(lambda d: "No identifier" in d.find_element(By.ID, "status").text)
    box.clear()
    box.send_keys("v6")
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results a")) > 0)
    found = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "#results a")]
    check(found == ["v6", "v60", "v61", "v62", "v63", "v64", "v65", "v66", "v67", "v68", "v69"],
          "search 'v6': %r" % found)
    if shots:
        box.clear()
        box.send_keys("cou")
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results a")) == 2)
        driver.save_screenshot(os.path.join(shots, "qz-html-front.png"))
    # The keyboard: down into the answers, Enter follows one.
    box.clear()
    box.send_keys("cou")
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results a")) == 2)
    box.send_keys(Keys.ARROW_DOWN)
    check(js("return document.activeElement.textContent") == "count", "ArrowDown reaches the first answer")
    driver.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
    check(js("return document.activeElement.textContent") == "counter", "ArrowDown reaches the second answer")
    driver.switch_to.active_element.send_keys(Keys.ARROW_UP)
    driver.switch_to.active_element.send_keys(Keys.ENTER)
    wait.until(lambda d: d.current_url.endswith("#count"))

    # The entry of count: its definition first, with its kind, place and
    # text, then the references grouped by file, each line with its text.
    check(js("return document.querySelector(':target').id") == "count", "the entry is the target")
    # The references' text comes from the listing's line tables, loaded by
    # the script from file:// as the entry nears the view.
    wait.until(lambda d: d.execute_script("return document.querySelectorAll('pre.lines[data-k]').length") == 0)
    entry = js("""let s = document.getElementById('count').closest('section');
                  return [...s.querySelectorAll('h3, li, h4, pre')].map(e => e.textContent.trim())""")
    check(entry == ["Definitions", "variable lib/defs.h:2 int count;", "References", "main.c 1 reference",
                    "5 return count + counter;"], "count's entry: %r" % entry)
    if shots:
        driver.save_screenshot(os.path.join(shots, "qz-html-entry.png"))
    # Enter in the search box opens the best match: the name typed, else the first.
    for typed, target in (("counter", "#counter"), ("LIM", "#LIMIT"), ("v7", "#v7")):
        driver.get(url + "/index.html")
        box = driver.find_element(By.ID, "q")
        box.send_keys(typed)
        box.send_keys(Keys.ENTER)
        wait.until(lambda d: d.current_url.endswith(target))
    driver.get(url + "/x1.html#count")

    # The definition's place leads to its line.
    driver.find_element(By.CSS_SELECTOR, '#count ~ ul.defs a').click()
    wait.until(lambda d: d.current_url.endswith("l1.html#L3"))
    check(js("return document.getElementById('L3').textContent") == "   3    2: int count;", "the definition's line")
    driver.back()

    # A reference to its line: at the top of the view, highlighted.
    driver.find_element(By.CSS_SELECTOR, 'a[href$="#L7"]').click()
    wait.until(lambda d: d.current_url.endswith("l1.html#L7"))
    top = js("return document.getElementById('L7').getBoundingClientRect().top")
    check(0 <= top <= 12, "line 7 at the top of the view: %r" % top)
    bg = js("return getComputedStyle(document.getElementById('L7')).backgroundColor")
    plain = js("return getComputedStyle(document.getElementById('L7').parentNode).backgroundColor")
    check(bg != plain and bg not in ("rgba(0, 0, 0, 0)", "transparent"), "line 7 highlighted: %r %r" % (bg, plain))
    text = js("return document.getElementById('L7').textContent")
    check(text == "   7    5:     return count + counter;", "line 7's text: %r" % text)

    # An identifier to its definition (the script gives it its address and
    # its kind on hover): counter is defined on main.c:2, listing line 4.
    idents = driver.find_elements(By.CSS_SELECTOR, "#L7 a")
    check([a.text for a in idents] == ["count", "counter"], "identifiers of line 7: %r" % [a.text for a in idents])
    ActionChains(driver).move_to_element(idents[0]).perform()
    wait.until(lambda d: idents[0].get_attribute("title"))
    check(idents[0].get_attribute("title") == "variable: its definition", "count's hover: %r" % idents[0].get_attribute("title"))
    idents[1].click()
    wait.until(lambda d: d.current_url.endswith("l1.html#L4"))
    check(js("return document.getElementById('L4').textContent") == "   4    2: int counter;", "counter's definition")
    driver.back()
    wait.until(lambda d: d.current_url.endswith("#L7"))
    # The definition itself leads to the entry, where its uses are.
    own = js("return document.querySelectorAll('#P1 pre a')[2]")
    check(own.text == "counter", "the third name of page 1: %r" % own.text)
    ActionChains(driver).move_to_element(own).perform()
    wait.until(lambda d: own.get_attribute("data-to") is not None)
    check(own.get_attribute("title") == "variable, defined here: its entry", "counter at its definition: %r" % own.get_attribute("title"))
    own.click()
    wait.until(lambda d: d.current_url.endswith("x1.html#counter"))
    driver.get(url + "/l1.html#L7")
    wait.until(lambda d: d.current_url.endswith("#L7"))
    # A name defined nowhere leads to its entry; by the keyboard too.
    driver.get(url + "/l1.html#L81")
    ext = driver.find_element(By.CSS_SELECTOR, "#L81 a[data-to], #L81 a:nth-of-type(2)")
    check(ext.text == "EXTERNAL", "EXTERNAL on line 81: %r" % ext.text)
    js("arguments[0].focus()", ext)
    wait.until(lambda d: ext.get_attribute("data-to") is not None)
    check(ext.get_attribute("title") == "no definition here: its entry", "EXTERNAL's hover: %r" % ext.get_attribute("title"))
    ext.send_keys(Keys.ENTER)
    wait.until(lambda d: d.current_url.endswith("x1.html#EXTERNAL"))
    driver.get(url + "/l1.html#L7")
    wait.until(lambda d: d.current_url.endswith("#L7"))
    # Every recorded identifier is marked, no reserved word, nothing of the
    # #include line: lines 2 to 7 of page 1.
    marked = js("return [...document.querySelectorAll('#P1 pre a')].map(a => a.textContent)")
    check(marked == ["LIMIT", "count", "counter", "main", "count", "counter"], "identifiers marked: %r" % marked)

    # The include marks: where lib/defs.h starts and where it hands back.
    numbered = "(t => t.split('\\n').filter(l => /^ {0,3}[0-9]+ +[0-9]+: /.test(l)).map(l => Number(l.trim().split(' ')[0])))"
    marks = js("""let numbered = %s;
        return [...document.querySelectorAll('.inc')].map(m => {
        let before = numbered(m.previousElementSibling.textContent), after = numbered(m.nextElementSibling.textContent);
        return [m.textContent, before[before.length - 1], after[0]]; })""" % numbered)
    check(marks == [["\u25bc start of the included file lib/defs.h", 1, 2],
                    ["\u25b2 end of the included file lib/defs.h", 3, 4]], "include marks: %r" % marks)

    # Page breaks: each page with the title line qz writes, 58 then 59 lines.
    pages = js("""let numbered = %s; return [...document.querySelectorAll('section.page')].map(s => {
        let lines = [...s.querySelectorAll('pre')].flatMap(p => numbered(p.textContent));
        return [s.id, s.querySelector('.title').textContent, lines.length, lines[0]]; })""" % numbered)
    # The title centres the name in the width less 29 columns: 103 of 132.
    title = lambda name, page: "QZ: C XREF Utility " + " " * ((103 - len(name)) // 2) + name + \
        " " * (103 - len(name) - (103 - len(name)) // 2) + " Page " + "%4d" % page
    check(pages[0] == ["P1", title("main.c", 1), 8, 1], "page 1: %r" % pages[0])
    check(pages[1] == ["P2", title("long.c", 2), 58, 9], "page 2: %r" % pages[1])
    check(pages[2] == ["P3", title("long.c", 3), 12, 67], "page 3: %r" % pages[2])
    if shots:
        driver.get(url + "/l1.html#L7")
        js("window.scrollTo(0, 0)")
        driver.save_screenshot(os.path.join(shots, "qz-html-listing.png"))

    # The print form: every listing page on a sheet of its own, no bars.
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    brk = js("return [...document.querySelectorAll('section.page')].map(s => getComputedStyle(s).breakBefore)")
    check(brk[1:] == ["page"] * (len(brk) - 1), "print: a page break before every page: %r" % brk)
    check(js("return getComputedStyle(document.querySelector('nav.bar')).display") == "none", "print: no bars")
    # Light and dark colours by the system's setting.
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "screen", "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    dark = js("return getComputedStyle(document.documentElement).backgroundColor")
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "screen", "features": [{"name": "prefers-color-scheme", "value": "light"}]})
    light = js("return getComputedStyle(document.documentElement).backgroundColor")
    check(light == "rgb(255, 255, 255)" and dark == "rgb(22, 24, 28)", "colours: light %r, dark %r" % (light, dark))

    # The keyboard on a listing page: n to the next file, j to the next page.
    driver.get(url + "/l1.html")
    driver.find_element(By.TAG_NAME, "body").send_keys("j")
    time.sleep(0.2)
    y = js("return document.querySelector('#P2 .title').getBoundingClientRect().top")
    check(abs(y) <= 10, "j brings page 2 to the top: %r" % y)

    # A line named by its file and line: lib/defs.h:2 is listing line 3.
    driver.get(url + "/l1.html#" + urllib.parse.quote("lib/defs.h", safe="") + ":2")
    wait.until(lambda d: d.current_url.endswith("#L3"))
    odd = urllib.parse.quote(ODD_SHOWN.encode("utf-8"), safe="")
    driver.get(url + "/index.html#" + odd + ":2")
    wait.until(lambda d: d.current_url.endswith("#L80"))

    # The hostile file: its text shown as text, nothing of it run.
    check(js("return window.pwned") is None, "nothing of the file ran")
    check(js("return document.querySelectorAll('img').length") == 0, "no img element")
    check(js("return document.querySelectorAll('script:not([src]):not([type])').length") == 0, "no inline script")
    line79 = js(LINE_TEXT, 79)
    check(line79 == "  79    1: /* </script><script>window.pwned=1</script> */", "line 79: %r" % line79)
    line80 = js(LINE_TEXT, 80)
    check(line80 == '  80    2: char *s = "<img src=x onerror=\\"window.pwned=2\\">";', "line 80: %r" % line80)
    line81 = js(LINE_TEXT, 81)
    check(line81 == "  81    3: int hostile = EXTERNAL; /* &amp; &lt;b&gt; */", "line 81: %r" % line81)
    t4 = js("return document.querySelector('#P4 .title').textContent")
    check(ODD_SHOWN.replace("/", "\\") in t4, "page 4's title names the file as written: %r" % t4)
    # ... and in the entries that show its lines.
    driver.get(url + "/x1.html#s")
    check(js("return window.pwned") is None, "nothing of the file ran in the entries")
    check(js("return document.querySelectorAll('img').length") == 0, "no img element in the entries")
    s_def = js("return document.querySelector('#s ~ ul.defs li').textContent")
    check(s_def == 'variable %s:2 char *s = "<img src=x onerror=\\"window.pwned=2\\">";' % ODD_SHOWN,
          "s's definition shown as text: %r" % s_def)
    wait.until(lambda d: d.execute_script("return document.querySelectorAll('pre.lines[data-k]').length") == 0)
    ext_row = js("return document.querySelector('#EXTERNAL').closest('section').querySelector('pre.lines').textContent")
    check(ext_row == "     3 int hostile = EXTERNAL; /* &amp; &lt;b&gt; */\n", "EXTERNAL's line shown as text: %r" % ext_row)
    # From the front page to the odd file by its link.
    driver.get(url + "/index.html")
    driver.find_element(By.CSS_SELECTOR, '.tree a[href$="#L79"]').click()
    wait.until(lambda d: d.current_url.endswith("#L79"))
    check(js("return document.getElementById('L79') !== null"), "the odd file's link works")

    errors = console_errors()
    check(errors == [], "console errors: %r" % errors)

    # A large site: 2001 files in one folder, which gets a page of its own,
    # and 100,050 identifiers (a0001_01 to a2001_50), which the search
    # reads from a file for each first two characters.
    many = os.path.join(scratch, "many")
    os.makedirs(os.path.join(many, "big", "dir"))
    for k in range(1, 2002):
        with open(os.path.join(many, "big", "dir", "f%04d.c" % k), "w") as f:
            f.write("".join("int a%04d_%02d;\n" % (k, m) for m in range(1, 51)))
    with open(os.path.join(many, "names"), "w") as f:
        f.write("".join("big/dir/f%04d.c\n" % k for k in range(1, 2002)))
    r = subprocess.run([qz_html, "-fnames", "-d", "site"], cwd=many, capture_output=True)
    check(r.returncode == 0, "the large site: %d %r" % (r.returncode, r.stderr))
    driver.get("file://" + urllib.parse.quote(many) + "/site/index.html")
    folder = [(a.text, a.get_attribute("href").rsplit("/", 1)[1]) for a in driver.find_elements(By.CSS_SELECTOR, ".tree a")]
    check(folder == [("big/dir/", "d1.html")], "the folder of 2001 files has its page: %r" % folder)
    box = driver.find_element(By.ID, "q")
    box.send_keys("a0001_")
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results a")) > 0)
    found = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "#results a")]
    check(found == ["a0001_%02d" % m for m in range(1, 51)], "search 'a0001_' on the large site: %r" % found[:3])
    check(driver.find_element(By.ID, "status").text == "50 identifiers. Enter opens the first entry.", "its status")
    box.clear()
    box.send_keys("a2")
    wait.until(lambda d: "identifiers" in d.find_element(By.ID, "status").text and
               d.find_elements(By.CSS_SELECTOR, "#results a") and
               d.find_elements(By.CSS_SELECTOR, "#results a")[0].text.startswith("a2"))
    status = driver.find_element(By.ID, "status").text
    check(status == "100 identifiers. Enter opens the first entry.", "search 'a2' (a2000_* and a2001_*): %r" % status)
    box.clear()
    box.send_keys("a")
    wait.until(lambda d: "second character" in d.find_element(By.ID, "status").text)
    driver.find_element(By.CSS_SELECTOR, "a[href='x1.html']").click()
    driver.get("file://" + urllib.parse.quote(many) + "/site/d1.html")
    files = driver.find_elements(By.CSS_SELECTOR, ".tree a")
    check(len(files) == 2001 and files[0].text == "f0001.c", "d1.html lists the 2001 files")
    files[1].click()
    wait.until(lambda d: d.current_url.endswith("#L51"))
    errors = console_errors()
    check(errors == [], "console errors on the large site: %r" % errors)

    # Entries far down a page get their lines' text when they near the
    # view: w001 to w150, each defined on one line of its file and used on
    # the next (listing lines 2k-1 and 2k of u.c, file lines the same), by
    # z001 to z150, whose entries come after theirs.
    lazy = os.path.join(scratch, "lazy")
    os.makedirs(lazy)
    with open(os.path.join(lazy, "u.c"), "w") as f:
        f.write("".join("int w%03d;\nint z%03d(void) { return w%03d + 1; }\n" % (k, k, k) for k in range(1, 151)))
    r = subprocess.run([qz_html, "-d", "site", "u.c"], cwd=lazy, capture_output=True)
    check(r.returncode == 0, "the site of u.c: %d %r" % (r.returncode, r.stderr))
    driver.get("file://" + urllib.parse.quote(lazy) + "/site/x1.html")
    rows = lambda name: js("return document.getElementById(arguments[0]).closest('section').querySelector('pre.lines')", name)
    wait.until(lambda d: rows("w001").get_attribute("data-k") is None)
    check(rows("w001").get_attribute("textContent") == "     2 int z001(void) { return w001 + 1; }\n",
          "w001's reference: %r" % rows("w001").get_attribute("textContent"))
    far = rows("w150")
    check(far.get_attribute("data-k") == "0" and far.get_attribute("textContent") == "300\n",
          "w150's rows wait, its number shown: %r %r" % (far.get_attribute("data-k"), far.get_attribute("textContent")))
    top = js("return document.getElementById('w150').getBoundingClientRect().top")
    js("document.getElementById('w150').scrollIntoView()")
    wait.until(lambda d: far.get_attribute("data-k") is None)
    check(far.get_attribute("textContent") == "   300 int z150(void) { return w150 + 1; }\n",
          "w150's reference once near: %r" % far.get_attribute("textContent"))
    check(js("return document.getElementById('w150').getBoundingClientRect().top + scrollY") == top,
          "the page kept its height")
    link = far.find_element(By.TAG_NAME, "a")
    check(link.get_attribute("href").endswith("/l1.html#L300"), "w150's row leads to its line: %r" % link.get_attribute("href"))
    link.click()
    wait.until(lambda d: d.current_url.endswith("#L300"))
    check(js("return document.getElementById('L300').textContent").endswith("300: int z150(void) { return w150 + 1; }"),
          "the line reached")
    errors = console_errors()
    check(errors == [], "console errors on the entries: %r" % errors)
finally:
    driver.quit()

r = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "link_check.py"), site],
                   capture_output=True, text=True)
check(r.returncode == 0, "link check: %s" % r.stdout)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
