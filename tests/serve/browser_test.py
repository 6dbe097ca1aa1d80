#!/usr/bin/python3
"""qz-serve in headless chromium, as a reader meets it: search as one types
and Enter, the keyboard in the suggestions, an entry's definitions first,
a reference followed to its line, a hostile file name and hostile contents
(nothing runs, nothing is injected), and a page after qz-index -u.  Exits
77 when chromium, its driver or selenium is missing.

    browser_test.py BINDIR SCRATCH [--shots FOLDER]
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from headless_browser import By, Keys, WebDriverWait, start  # noqa: E402  (exits 77 without a browser)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_fixture import Served  # noqa: E402

bindir, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
shots = sys.argv[sys.argv.index("--shots") + 1] if "--shots" in sys.argv else None
HOSTILE = "e\"<img src=x onerror=alert(9)>.c"

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def shot(driver, name):
    if shots:
        driver.save_screenshot(os.path.join(shots, name))


with Served(bindir, scratch) as served:
    driver = start()
    wait = WebDriverWait(driver, 10)
    try:
        def errors():
            return [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]

        def suggestions():
            return [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#suggest li")]

        # The front: the counts, the tree, the hostile name as text.
        driver.get(served.base + "/")
        body = driver.find_element(By.TAG_NAME, "body").text
        check("3 files" in body, "the front counts the files: %r" % body[:200])
        check("sub/" in body and "a.c" in body, "the front shows the tree")
        check(HOSTILE in body, "the hostile name is shown as it is")
        check(not driver.find_elements(By.CSS_SELECTOR, "main img"), "no element comes from a file name")

        # Search as one types; Enter opens the name typed.
        q = driver.find_element(By.ID, "q")
        q.send_keys("co")
        wait.until(lambda d: "counter" in suggestions())
        shot(driver, "qz-serve-search.png")
        q.send_keys("unter", Keys.ENTER)
        wait.until(lambda d: d.current_url.endswith("/ident/counter"))

        # The entry: definitions, then declarations, then references.
        text = driver.find_element(By.TAG_NAME, "main").text
        at = [text.find(w) for w in ("Definitions", "Declarations", "References")]
        check(-1 not in at and at == sorted(at), "definitions, declarations, references in that order: %r" % at)
        first = driver.find_element(By.CSS_SELECTOR, "ul.defs li").text
        check("a.c:2" in first and "int counter;" in first, "the definition comes first with its text: %r" % first)
        shot(driver, "qz-serve-entry.png")

        # Following a reference to its line.
        driver.find_element(By.CSS_SELECTOR, "pre.lines a[href='/source/a.c#L3']").click()
        wait.until(lambda d: d.current_url.endswith("/source/a.c#L3"))
        target = driver.execute_script("var t = document.querySelector(':target'); return t && t.id;")
        check(target == "L3", "the reference lands on line 3: %r" % target)
        top = driver.execute_script("return document.getElementById('L3').getBoundingClientRect().top;")
        check(0 <= top < 620, "line 3 is in view: %r" % top)
        link = driver.find_element(By.CSS_SELECTOR, "#L3 a[href='/ident/bump']")
        check(link.get_attribute("title") == "function", "the kind is on hover: %r" % link.get_attribute("title"))
        shot(driver, "qz-serve-source.png")

        # The keyboard: down to the second suggestion, Enter opens it.
        q = driver.find_element(By.ID, "q")
        q.send_keys("b")
        wait.until(lambda d: len(suggestions()) >= 2)
        names = suggestions()
        q.send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ENTER)
        wait.until(lambda d: "/ident/" in d.current_url)
        check(driver.current_url.endswith("/ident/" + names[1]), "ArrowDown twice and Enter: %r of %r" %
              (driver.current_url, names))

        # A whole name and Enter at once, before any suggestion can come:
        # its entry still opens.
        driver.get(served.base + "/")
        driver.find_element(By.ID, "q").send_keys("LIMIT", Keys.ENTER)
        wait.until(lambda d: d.current_url.endswith("/ident/LIMIT"))

        # The hostile file: nothing of it runs or becomes markup.
        driver.get(served.base + "/")
        driver.find_element(By.LINK_TEXT, HOSTILE).click()
        wait.until(lambda d: "/source/" in d.current_url)
        time.sleep(0.3)
        check(driver.title != "owned" and "owned" not in driver.title, "no script of the file ran")
        check(not driver.find_elements(By.CSS_SELECTOR, "main img, main script"), "nothing injected")
        check("<script>document.title='owned'</script>" in driver.find_element(By.TAG_NAME, "main").text,
              "the file's text is shown as text")
        check(errors() == [], "no error in the console: %r" % errors())

        # After qz-index -u the next page answers from the new index.
        with open(os.path.join(served.tree, "sub/b.h"), "a") as f:
            f.write("int added_later;\n")
        served.index("-u")
        driver.get(served.base + "/ident/added_later")
        first = driver.find_element(By.CSS_SELECTOR, "ul.defs li").text
        check("sub/b.h:3" in first and "int added_later;" in first, "the update is served: %r" % first)
    finally:
        driver.quit()

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("ok")
