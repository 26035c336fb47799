#!/usr/bin/python3
"""The results pages in a real headless Chromium, served on 127.0.0.1 either
by lumbrix2-server (--server: a fresh SQLite database seeded through its
API) or, with --render, by Python's http.server from pages that
server_pages_render wrote from the same fixture records (its manifest maps
path and query to file, status and headers). Screenshots of every page at
375 and 1280 px go to OUT/screenshots."""
import argparse
import http.server
import json
import os
import shutil
import subprocess
import sys
import threading
import unittest
import urllib.parse
import urllib.request

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser_support import RunningServer, headless_chromium, screenshot, set_width, wait_for

ARGS = None
WIDTHS = (375, 1280)
ROWS_PER_PAGE = 4      # the static pages; the server shows 50
EXTRA_INTEL = 60       # more results for the server, so the leaderboard has a second page
HOSTILE = '<script>alert(1)</script>"><img src=x onerror=alert(2)>'


def make_handler(root):
    with open(os.path.join(root, "manifest.json")) as f:
        manifest = json.load(f)
    with open(os.path.join(root, "headers.json")) as f:
        headers = json.load(f)
    routes = {(e["path"], frozenset(e["query"].items())): e for e in manifest}
    fallback = routes[("*", frozenset())]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path == headers["stylesheetPath"]:
                self.send(200, os.path.join(root, "static", "site.css"), headers["stylesheet"])
                return
            query = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query).items()}
            entry = routes.get((url.path, frozenset(query.items())), fallback)
            self.send(entry["status"], os.path.join(root, entry["file"]), headers["page"])

        def send(self, status, file, extra):
            with open(file, "rb") as f:
                body = f.read()
            self.send_response(status)
            for name, value in extra.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


class PagesInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        out = ARGS.out
        shutil.rmtree(out, ignore_errors=True)
        cls.shots = os.path.join(out, "screenshots")
        os.makedirs(cls.shots)
        fixtures = {}
        for name in os.listdir(ARGS.fixtures):
            if name.endswith(".json"):
                with open(os.path.join(ARGS.fixtures, name)) as f:
                    fixtures[name[:-5]] = json.load(f)
        cls.proc = cls.server = None
        if ARGS.server:
            cls.start_server(out, fixtures)
        else:
            cls.serve_static(out)
            cls.ids = {k: k for k in fixtures}
            cls.records = dict(fixtures)
            cls.per_page = ROWS_PER_PAGE
        cls.fixtures = fixtures
        cls.driver = headless_chromium()

    @classmethod
    def serve_static(cls, out):
        site = os.path.join(out, "site")
        subprocess.run([ARGS.render, ARGS.fixtures, site, str(ROWS_PER_PAGE)], check=True, timeout=120)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(site))
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.base = "http://127.0.0.1:%d" % cls.server.server_address[1]

    @classmethod
    def start_server(cls, out, fixtures):
        cls.proc = RunningServer(ARGS.server, os.path.join(out, "results.sqlite"), os.path.join(out, "server.log"),
                                 "--writes-per-minute", "0")
        cls.base = cls.proc.base

        def post(record):
            request = urllib.request.Request(cls.base + "/api/v1/results", data=json.dumps(record).encode(),
                                             headers={"Content-Type": "application/json"}, method="POST")
            with urllib.request.urlopen(request, timeout=30) as answer:
                return str(json.load(answer)["id"])
        cls.ids = {k: post(r) for k, r in sorted(fixtures.items())}
        cls.records = {cls.ids[k]: r for k, r in fixtures.items()}
        for i in range(EXTRA_INTEL):
            extra = json.loads(json.dumps(fixtures["301"]))
            extra["historyId"] = 5000 + i
            cls.records[post(extra)] = extra
        cls.per_page = 50

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        if cls.server:
            cls.server.shutdown()
            cls.server.server_close()
        if cls.proc:
            cls.proc.stop()

    # ---- helpers ---------------------------------------------------------
    def width(self, px, dark=False):
        set_width(self.driver, px, dark)

    def open(self, path, status=200):
        self.driver.get(self.base + path)
        wait_for(lambda: self.js("return document.readyState") == "complete", "the page of " + path)
        wait_for(lambda: self.js("return document.styleSheets.length && document.styleSheets[0].cssRules.length"),
                 "the stylesheet of " + path)
        self.assertNoConsoleErrors(path, status)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def css(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def assertNoConsoleErrors(self, path, status=200):
        # A 404 page is logged as the failed load of the page itself, nothing else.
        own = "%s%s - Failed to load resource: the server responded with a status of %d" % (self.base, path, status)
        errors = [e for e in self.driver.get_log("browser")
                  if e["level"] in ("SEVERE", "WARNING") and not (status != 200 and e["message"].startswith(own))]
        self.assertEqual(errors, [], "console messages on " + path)

    def assertNoSidewaysScroll(self, path):
        for px in WIDTHS:
            self.width(px)
            got = wait_for(lambda: self.js("return window.innerWidth") == px and
                           self.js("return [document.documentElement.scrollWidth, window.innerWidth]"),
                           "the width %d" % px)
            self.assertLessEqual(got[0], got[1], "%s scrolls sideways at %d px" % (path, px))
        self.width(1280)

    def screenshot(self, name, dark=False):
        screenshot(self.driver, self.shots, name, WIDTHS, dark)

    def page_checks(self, path, name, status=200):
        """What every page owes: title, description, no sideways scroll, no console error."""
        self.open(path, status)
        self.assertTrue(self.driver.title.endswith("results"), self.driver.title)
        self.assertTrue(self.css('meta[name="description"]')[0].get_attribute("content"))
        self.assertTrue(self.css('meta[property="og:title"]'))
        self.assertEqual(self.js("return document.scripts.length"), 0)
        self.assertNoSidewaysScroll(path)
        self.screenshot(name)
        self.assertNoConsoleErrors(path, status)

    def rows(self, table="board"):
        return self.css('table:has(caption#%s) tbody tr' % table)

    # ---- pages -----------------------------------------------------------
    def test_leaderboard(self):
        low = sorted((r for r in self.records.values() if r["level"] == "Low"), key=lambda r: -r["scoreFps"])
        per_page = self.per_page
        self.page_checks("/", "leaderboard")
        rows = self.rows()
        self.assertEqual(len(rows), per_page)
        self.assertEqual([r.find_element(By.CSS_SELECTOR, "td.score a").text.split("\n")[0] for r in rows],
                         ["%.1f" % r["scoreFps"] for r in low[:per_page]])
        # Keyset pages: the next page carries on with the ranks.
        self.css('a[rel="next"]')[0].click()
        wait_for(lambda: "after=" in self.driver.current_url, "the next page")
        ranks = [int(r.find_element(By.CSS_SELECTOR, "td").text) for r in self.rows()]
        self.assertEqual(ranks, list(range(per_page + 1, min(len(low), 2 * per_page) + 1)))
        self.assertTrue(self.driver.find_elements(By.LINK_TEXT, "First page"))
        # Tabs are links to the other levels.
        self.driver.find_element(By.LINK_TEXT, "Med.").click()
        wait_for(lambda: "level=med" in self.driver.current_url, "the Med. tab")
        self.assertEqual(len(self.rows()), sum(r["level"] == "Med." for r in self.records.values()))

    def test_filters_narrow_and_stay_in_the_address(self):
        self.open("/")
        gpu = "NVIDIA GeForce GTX 1080"
        self.driver.find_element(By.ID, "f-gpu").send_keys(gpu)
        self.driver.find_element(By.CSS_SELECTOR, "form.filters button").click()
        wait_for(lambda: "gpu=" in self.driver.current_url, "the filtered address")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.driver.current_url).query)
        self.assertEqual(query["gpu"], [gpu])
        self.assertEqual(self.driver.find_element(By.ID, "f-gpu").get_attribute("value"), gpu)
        cells = [r.find_elements(By.CSS_SELECTOR, "td")[2].text for r in self.rows()]
        self.assertEqual(cells, [gpu] * sum(r["level"] == "Low" and r["machine"]["gpuName"] == gpu
                                            for r in self.records.values()))
        # The shared address opens the same view; the other tabs keep the filter.
        self.open(urllib.parse.urlsplit(self.driver.current_url).path + "?" +
                  urllib.parse.urlsplit(self.driver.current_url).query)
        self.assertEqual(len(self.rows()), len(cells))
        self.assertIn("gpu=NVIDIA%20GeForce%20GTX%201080",
                      self.driver.find_element(By.LINK_TEXT, "High").get_attribute("href"))
        # Hiding flagged results leaves no badge.
        self.open("/?level=med")
        self.assertTrue(self.css("#main table .badge"))
        self.driver.find_element(By.ID, "f-hideflagged").click()
        self.driver.find_element(By.CSS_SELECTOR, "form.filters button").click()
        wait_for(lambda: "hideflagged=1" in self.driver.current_url, "the address with hideflagged")
        self.assertTrue(self.rows())
        self.assertFalse(self.css("#main table .badge"))
        self.assertTrue(self.driver.find_element(By.ID, "f-hideflagged").is_selected())

    def test_result_page(self):
        record = self.fixtures["101"]
        self.page_checks("/r/" + self.ids["101"], "result")
        self.assertIn("%.1f FPS" % record["scoreFps"], self.driver.find_element(By.TAG_NAME, "h1").text)
        self.assertEqual(len(self.rows("runs")), len(record["runs"]))
        for series in ("fps", "low1"):
            self.assertEqual(len(self.css('svg [data-series="%s"] .pt' % series)), len(record["runs"]), series)
        labels = [t.text for t in self.css("svg text.axis-label")]
        self.assertEqual(labels, ["triangles per frame (log)", "frames per second, FPS (log)"])
        caption = self.css("figure figcaption")[0].text
        self.assertIn("k = %.2f \u00b1 %.2f" % (record["loadCurve"]["exponent"], record["loadCurve"]["exponentStdErr"]),
                      caption)
        facts = {r.find_element(By.TAG_NAME, "th").text: r.find_element(By.TAG_NAME, "td").text
                 for r in self.rows("facts")}
        self.assertEqual(facts["Graphics processor"], record["machine"]["gpuName"])
        self.assertEqual(facts["Memory size"], "32\u202f768 MB")
        self.assertIn("faster than", self.driver.find_element(By.ID, "rank-h").find_element(By.XPATH, "..").text)
        self.assertTrue(self.driver.find_elements(By.PARTIAL_LINK_TEXT, "median result of the Low level"))
        self.screenshot("result", dark=True)

    def test_hostile_renderer_is_text(self):
        record = self.fixtures["401"]
        self.assertTrue(record["renderer"].startswith(HOSTILE))
        for path in ("/r/" + self.ids["401"], "/?level=low&gpu=" + urllib.parse.quote(record["machine"]["gpuName"])):
            self.open(path)
            with self.assertRaises(NoAlertPresentException):
                self.driver.switch_to.alert.text
            self.assertEqual(self.js("return document.querySelectorAll('img, script, iframe, object').length"), 0)
            self.assertIn("<script>alert(1)</script>", self.driver.find_element(By.TAG_NAME, "main").text)
        self.open("/r/" + self.ids["401"])
        facts = {r.find_element(By.TAG_NAME, "th").text: r.find_element(By.TAG_NAME, "td").text
                 for r in self.rows("facts")}
        self.assertEqual(facts["OpenGL renderer"], record["renderer"].replace("\u202e", "[U+202E]"))
        self.screenshot("result-hostile")

    def test_gpu_page(self):
        gpu = "NVIDIA GeForce GTX 1080"
        mine = [r for r in self.fixtures.values() if r["machine"]["gpuName"] == gpu]
        self.page_checks("/gpu/" + urllib.parse.quote(gpu), "gpu")
        self.assertEqual(self.driver.find_element(By.TAG_NAME, "h1").text, gpu)
        self.assertIn("%d results" % len(mine), self.driver.find_element(By.CSS_SELECTOR, "p.lead").text)
        bars = {}
        for svg in self.css("svg.chart"):
            bars[svg.get_attribute("aria-labelledby")] = sum(
                int(t.get_attribute("textContent").split(": ")[1].split()[0])
                for t in svg.find_elements(By.CSS_SELECTOR, ".bar title"))
        self.assertEqual(sum(bars.values()), len(mine))
        self.assertEqual(len(self.rows("best")), len(mine))
        drivers = {(r.find_elements(By.TAG_NAME, "td")[0].text, r.find_elements(By.TAG_NAME, "td")[1].text)
                   for r in self.rows("drivers")}
        self.assertEqual(drivers, {(r["level"], r["machine"]["displayDriver"]) for r in mine})

    def test_compare_page(self):
        a, b = self.fixtures["101"], self.fixtures["402"]
        self.page_checks("/compare?a=%s&b=%s" % (self.ids["101"], self.ids["402"]), "compare")
        self.assertEqual(len(self.css('svg [data-series="a-fps"] .pt')), len(a["runs"]))
        self.assertEqual(len(self.css('svg [data-series="b-fps"] .pt')), len(b["runs"]))
        score = [r for r in self.rows("side") if r.find_element(By.TAG_NAME, "th").text == "Score (FPS)"][0]
        cells = [td.text for td in score.find_elements(By.TAG_NAME, "td")]
        delta = (b["scoreFps"] - a["scoreFps"]) / a["scoreFps"] * 100
        self.assertEqual(cells, ["%.1f" % a["scoreFps"], "%.1f" % b["scoreFps"], "\u2212%.1f %%" % abs(delta)])
        complexities = {run["complexity"] for run in a["runs"] + b["runs"]}
        self.assertEqual(len(self.rows("side-runs")), len(complexities))

    def test_not_found(self):
        self.page_checks("/r/does-not-exist", "not-found", 404)
        self.assertIn("There is no result with the id \u201cdoes-not-exist\u201d",
                      self.driver.find_element(By.TAG_NAME, "main").text)
        self.open("/gpu/Voodoo%205", 404)
        self.assertIn("GPU \u201cVoodoo 5\u201d", self.driver.find_element(By.TAG_NAME, "main").text)

    def test_keyboard_reaches_every_link_and_control(self):
        for path in ("/", "/r/" + self.ids["101"], "/compare?a=%s&b=%s" % (self.ids["101"], self.ids["201"]),
                     "/gpu/" + urllib.parse.quote("AMD Radeon RX 580")):
            self.open(path)
            wanted = self.js("""
                const all = [...document.querySelectorAll('a[href], input:not([type=hidden]), select, button')];
                all.forEach((e, i) => e.dataset.k = i);
                return all.length;""")
            self.js("document.activeElement && document.activeElement.blur(); window.focus();")
            body = self.driver.find_element(By.TAG_NAME, "body")
            body.send_keys(Keys.TAB)  # the first Tab: the skip link
            self.assertEqual(self.js("return document.activeElement.className"), "skip", path)
            reached = set()
            for _ in range(4 * wanted + 20):
                k = self.js("return document.activeElement.dataset.k")
                if k is not None:
                    reached.add(int(k))
                if len(reached) == wanted:
                    break
                self.driver.switch_to.active_element.send_keys(Keys.TAB)
            missing = self.js("""return [...document.querySelectorAll('[data-k]')]
                .filter(e => !arguments[0].includes(+e.dataset.k)).map(e => e.outerHTML.slice(0, 80));""",
                              sorted(reached))
            self.assertEqual(missing, [], path)
            # The focused element is drawn with a visible outline.
            self.assertNotEqual(self.js("return getComputedStyle(document.activeElement).outlineStyle"), "none", path)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--render", help="server_pages_render: static pages")
    source.add_argument("--server", help="lumbrix2-server: the real service")
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
