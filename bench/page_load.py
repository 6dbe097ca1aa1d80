#!/usr/bin/python3
"""Prints the time headless chromium takes to load a page from file://
(navigation start to the end of the load event, and of the page's script),
the median of three loads:  page_load.py PAGE.html"""
import os
import statistics
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1100,760"):
    options.add_argument(a)
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    times = []
    for _ in range(3):
        driver.get("about:blank")
        driver.get("file://" + os.path.abspath(sys.argv[1]))
        t = driver.execute_script(
            "let n = performance.getEntriesByType('navigation')[0]; return n.loadEventEnd - n.startTime")
        times.append(t)
    print("%.0f ms" % statistics.median(times))
finally:
    driver.quit()
