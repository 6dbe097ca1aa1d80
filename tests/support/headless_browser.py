"""Headless Chromium through Debian's selenium, as the page tests meet it.

Importing this module exits the test with 77 (skipped) when selenium,
chromium or chromedriver is missing; start() opens a browser window of the
size the screenshots are taken at, with the browser's log kept so a test
can tell script errors.
"""
import os
import shutil
import sys

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By  # noqa: F401  (for the tests)
    from selenium.webdriver.common.keys import Keys  # noqa: F401
    from selenium.webdriver.support.ui import WebDriverWait  # noqa: F401
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(77)

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if not os.path.exists(CHROMIUM) or not os.path.exists(DRIVER):
    print("skipped: chromium or chromedriver is not installed")
    sys.exit(77)


def start(*extra_arguments):
    """A headless Chromium of 980x620 with its log kept; extra_arguments are
    further command-line switches of the browser."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=980,620") + extra_arguments:
        options.add_argument(a)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)
