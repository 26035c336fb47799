"""What the browser tests share: a bounded wait, Debian's headless Chromium,
a real lumbrix2-server on a free port of 127.0.0.1, full-page screenshots."""
import base64
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def wait_for(condition, what, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def headless_chromium():
    """Debian's Chromium without a display, keeping the console's messages."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1280,900", "--no-first-run", "--disable-extensions"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(60)
    return driver


class RunningServer:
    """lumbrix2-server on DATABASE, its output in LOG; answers /healthz before this returns."""

    def __init__(self, server, database, log, *extra):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.base = "http://127.0.0.1:%d" % port
        self.log = open(log, "w")
        self.proc = subprocess.Popen([server, "--listen", "127.0.0.1:%d" % port, "--database", database, *extra],
                                     stdout=self.log, stderr=subprocess.STDOUT)

        def healthy():
            try:
                return urllib.request.urlopen(self.base + "/healthz", timeout=5).status == 200
            except (urllib.error.URLError, ConnectionError):
                if self.proc.poll() is not None:
                    sys.exit("lumbrix2-server ended early, see " + log)
                return False
        wait_for(healthy, "lumbrix2-server to answer", 60)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)
        self.log.close()


def set_width(driver, px, dark=False):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": px, "height": 900, "deviceScaleFactor": 1, "mobile": px < 600})
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
        "features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})
    wait_for(lambda: driver.execute_script("return window.innerWidth") == px, "the width %d" % px)


def screenshot(driver, folder, name, widths, dark=False):
    """The whole page at each width, as FOLDER/NAME-WIDTH[-dark].png; leaves the window at 1280 px."""
    for px in widths:
        set_width(driver, px, dark)
        height = driver.execute_script("return document.documentElement.scrollHeight")
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": px, "height": height, "scale": 1}})
        with open(os.path.join(folder, "%s-%d%s.png" % (name, px, "-dark" if dark else "")), "wb") as f:
            f.write(base64.b64decode(shot["data"]))
    set_width(driver, 1280)
