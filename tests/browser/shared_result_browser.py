#!/usr/bin/python3
"""A result shared from the command line opens in a real browser: a fresh
lumbrix2-server on 127.0.0.1, one real `lumbrix2-cli bench --level low
--submit --yes --server URL`, then the address it printed in headless
Chromium shows the score, the runs, the load curve and the machine's facts.
Screenshots at 375 and 1280 px go to OUT/screenshots.
    shared_result_browser.py --cli PATH --server PATH --out OUT"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from selenium.webdriver.common.by import By

from browser_support import RunningServer, headless_chromium, screenshot, wait_for

ARGS = None


class SharedResultInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.out, ignore_errors=True)
        cls.shots = os.path.join(ARGS.out, "screenshots")
        os.makedirs(cls.shots)
        cls.home = tempfile.mkdtemp()
        cls.server = RunningServer(ARGS.server, os.path.join(cls.home, "results.sqlite"),
                                   os.path.join(ARGS.out, "server.log"))
        cls.base = cls.server.base
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(cls.home, "data"),
                   XDG_CACHE_HOME=os.path.join(cls.home, "cache"))
        bench = subprocess.run([ARGS.cli, "bench", "--level", "low", "--submit", "--yes", "--server", cls.base,
                                "--quiet"], stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                               timeout=600)
        with open(os.path.join(ARGS.out, "bench.txt"), "w") as f:
            f.write(bench.stdout + bench.stderr)
        if bench.returncode != 0:
            raise AssertionError("bench --submit exited with %d: %s" % (bench.returncode, bench.stderr))
        cls.output = bench.stdout
        cls.driver = headless_chromium()

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "driver", None):
            cls.driver.quit()
        cls.server.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    def css(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def rows(self, table):
        return self.css('table:has(caption#%s) tbody tr' % table)

    def test_printed_address_shows_the_result(self):
        m = re.search(r"^Shared as result (\d+): (http://\S+)$", self.output, re.M)
        self.assertTrue(m, self.output)
        self.assertRegex(self.output, r"\nRank: faster than \d+ % of 1 Low results; 1st of 1 on this GPU\n")
        address = m.group(2)
        with urllib.request.urlopen("%s/api/v1/results/%s" % (self.base, m.group(1)), timeout=30) as answer:
            record = json.load(answer)

        self.driver.get(address)
        wait_for(lambda: self.driver.execute_script("return document.readyState") == "complete", address)
        # The score and level.
        self.assertIn("%.1f FPS" % record["scoreFps"], self.driver.find_element(By.TAG_NAME, "h1").text)
        # The runs, one row each, with their run-line FPS.
        runs = self.rows("runs")
        self.assertEqual(len(runs), len(record["runs"]))
        for row, run in zip(runs, record["runs"]):
            self.assertIn("%.1f" % run["runLineFps"], row.text)
        # The load curve: one point per run and series, its fit named.
        for series in ("fps", "low1"):
            self.assertEqual(len(self.css('svg [data-series="%s"] .pt' % series)), len(record["runs"]), series)
        caption = self.css("figure figcaption")[0].text
        self.assertIn("k = %.2f" % record["loadCurve"]["exponent"], caption)
        # The machine's facts with human labels.
        facts = {r.find_element(By.TAG_NAME, "th").text: r.find_element(By.TAG_NAME, "td").text
                 for r in self.rows("facts")}
        self.assertIn("Graphics processor", facts)
        if record["machine"]["gpuName"]:
            self.assertEqual(facts["Graphics processor"], record["machine"]["gpuName"])
        self.assertIn("Software renderer", self.driver.page_source)  # llvmpipe's flag, explained
        errors = [e for e in self.driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [])
        screenshot(self.driver, self.shots, "shared-result", (375, 1280))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
