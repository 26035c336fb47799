#!/usr/bin/python3
"""lumbrix2-cli submit and bench --submit against real lumbrix2-server
processes on 127.0.0.1 (a fresh SQLite file, and the PostgreSQL database
LUMBRIX_TEST_DATABASE names when set): no server set, no terminal without
--yes, a question answered on a terminal, an unreachable server after a real
Low level (the result stays printed and kept), a share with its address,
record and rank, the share noted in the history with its deletion key (never
printed), a second share answered with the stored id, a lab server's token
from the environment, a busy server's wait; unshare deleting it with the
kept key (refusals, an unreachable server, a refused key, asked on a terminal,
a share the server no longer holds) and a share again afterwards.
    check_submit_command.py PATH/lumbrix2-cli PATH/lumbrix2-server"""
import json
import os
import pty
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

CLI = SERVER = None
NO_TERMINAL = subprocess.DEVNULL


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, folder, database, *extra):
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.log = open(os.path.join(folder, "server-%d.log" % self.port), "w")
        self.proc = subprocess.Popen([SERVER, "--listen", "127.0.0.1:%d" % self.port, "--database", database,
                                      "--writes-per-minute", "0", *extra], stdout=self.log, stderr=subprocess.STDOUT)
        end = time.monotonic() + 60
        while time.monotonic() < end:
            try:
                if urllib.request.urlopen(self.base + "/healthz", timeout=5).status == 200:
                    return
            except (urllib.error.URLError, ConnectionError):
                if self.proc.poll() is not None:
                    break
                time.sleep(0.1)
        raise AssertionError("lumbrix2-server did not start on " + database)

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=30) as answer:
            return json.load(answer)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)
        self.log.close()


class Submit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        os.chmod(cls.dir, 0o755)
        # A program of its own folder: its settings file beside it is the test's.
        cls.bin = os.path.join(cls.dir, "bin")
        os.mkdir(cls.bin)
        cls.cli = os.path.join(cls.bin, "lumbrix2-cli")
        shutil.copy(CLI, cls.cli)
        cls.settings = os.path.join(cls.bin, "Lumbrix2_preview.cfg")
        cls.env = dict(os.environ, XDG_DATA_HOME=os.path.join(cls.dir, "data"),
                       XDG_CACHE_HOME=os.path.join(cls.dir, "cache"))
        cls.env.pop("LUMBRIX2_RESULTS_TOKEN", None)
        cls.history = os.path.join(cls.dir, "data", "lumbrix2", "results.sqlite")
        cls.servers = [Server(cls.dir, os.path.join(cls.dir, "server.sqlite"))]
        if os.environ.get("LUMBRIX_TEST_DATABASE"):
            cls.servers.append(Server(cls.dir, os.environ["LUMBRIX_TEST_DATABASE"]))

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers:
            server.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def run_cli(self, *args, stdin=NO_TERMINAL, env=None, timeout=600):
        p = subprocess.run([self.cli, *args], stdin=stdin, capture_output=True, text=True,
                           env=env or self.env, timeout=timeout)
        return p.returncode, p.stdout, p.stderr

    def set_server(self, base):
        with open(self.settings, "w") as f:
            f.write("[Online]\r\nResultsServer=%s\r\n" % base if base else "[Main]\r\n")

    def shares(self):
        with sqlite3.connect("file:%s?mode=ro" % self.history, uri=True) as db:
            return db.execute("SELECT result_id, server, remote_id, url, delete_key FROM shares"
                              " ORDER BY server").fetchall()

    def sent_record(self, stdout):
        """The record as the command showed it before sending."""
        m = re.search(r"^This record goes to \S+:\n(\{\n.*?\n\})\n", stdout, re.S | re.M)
        self.assertTrue(m, stdout)
        return json.loads(m.group(1))

    def test_1_refusals_before_anything_is_sent(self):
        self.set_server(None)
        for args in (["submit", "--yes"], ["bench", "--level", "low", "--submit", "--yes"]):
            rc, out, err = self.run_cli(*args, timeout=60)
            self.assertEqual(rc, 1, err)
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertIn("No results server is set: start one with './run server'", err)
            self.assertIn("ResultsServer", err)
            self.assertIn(self.settings, err)
            self.assertEqual(out, "")
        # No terminal to ask on and no --yes: refused before the level, in one line.
        rc, out, err = self.run_cli("bench", "--level", "low", "--submit", "--server", self.servers[0].base,
                                    timeout=60)
        self.assertEqual(rc, 1)
        self.assertEqual(err.splitlines(), ["lumbrix2-cli bench: nothing is sent without a yes: run it on a "
                                            "terminal to be asked, or give --yes"])
        self.assertFalse(os.path.exists(self.history), "a refused bench ran its level")
        for args in (["submit", "1", "2"], ["submit", "x"], ["bench", "--level", "low", "--yes"],
                     ["submit", "--server"]):
            rc, out, err = self.run_cli(*args, timeout=60)
            self.assertEqual(rc, 2, args)
            self.assertIn("usage: lumbrix2-cli", err)

    def test_2_failed_share_after_a_level_keeps_the_result(self):
        closed = "http://127.0.0.1:%d" % free_port()
        rc, out, err = self.run_cli("bench", "--level", "low", "--quiet", "--submit", "--yes", "--server", closed)
        self.assertEqual(rc, 1, err)
        self.assertRegex(out, r"Reached graphic \(Low\) score: [0-9.]+ FPS/sec\.")
        self.assertIn("This record goes to %s/api/v1/results:" % closed, out)
        self.assertRegex(err, r"lumbrix2-cli bench: The results server at %s cannot be reached \(.+\); the result "
                              r"was not shared\." % re.escape(closed))
        record = self.sent_record(out)
        self.assertEqual(record["historyId"], 1)
        rc, shown, err = self.run_cli("history", "show", "1", "--json")
        self.assertEqual(rc, 0, err)
        self.assertEqual(json.loads(shown)["scoreFps"], record["scoreFps"])
        self.assertEqual(self.shares(), [])

    def test_3_submit_shares_and_notes_it(self):
        for server in self.servers:
            with self.subTest(server=server.base):
                self.set_server(server.base)  # from the settings file
                rc, out, err = self.run_cli("submit", "--yes")
                self.assertEqual(rc, 0, err)
                m = re.search(r"^Shared as result (\d+): (\S+)$", out, re.M)
                self.assertTrue(m, out)
                rid, page = m.group(1), m.group(2)
                self.assertEqual(page, "%s/r/%s" % (server.base, rid))
                self.assertIn("Record: %s/api/v1/results/%s\n" % (server.base, rid), out)
                self.assertRegex(out, r"\nRank: faster than \d+ % of \d+ Low results; \d+(st|nd|rd|th) of \d+ on "
                                      r"this GPU\n")
                # The address serves the record exactly as sent.
                self.assertEqual(server.get("/api/v1/results/" + rid), self.sent_record(out))
                noted = [s for s in self.shares() if s[1] == server.base]
                self.assertEqual(len(noted), 1, self.shares())
                result_id, _, remote, url, key = noted[0]
                self.assertEqual((result_id, remote, url), (1, int(rid), page))
                self.assertRegex(key, r"^[0-9a-f]{32}$")
                self.assertNotIn(key, out + err)

                # Shared again, asked on a terminal: the stored id, the first key kept.
                for answer, code in (("n\n", 1), ("y\n", 0)):
                    master, slave = pty.openpty()
                    os.write(master, answer.encode())
                    rc, out, err = self.run_cli("submit", "1", stdin=slave)
                    os.close(slave)
                    os.close(master)
                    self.assertEqual(rc, code, out + err)
                    self.assertIn("Send it? [y/N] ", out)
                    if code:
                        self.assertIn("not sent", err)
                        self.assertNotIn("Shared", out)
                    else:
                        self.assertIn("Already shared as result %s: %s\n" % (rid, page), out)
                        self.assertIn("Rank: faster than", out)
                self.assertEqual([s for s in self.shares() if s[1] == server.base], noted)

    def test_4_lab_server_token_from_the_environment(self):
        token_file = os.path.join(self.dir, "token")
        with open(token_file, "w") as f:
            f.write("lab-token-123\n")
        lab = Server(self.dir, os.path.join(self.dir, "lab.sqlite"), "--token-file", token_file)
        try:
            rc, out, err = self.run_cli("submit", "--yes", "--server", lab.base)
            self.assertEqual(rc, 1)
            self.assertIn("takes results with its token only: set the environment variable LUMBRIX2_RESULTS_TOKEN",
                          err)
            env = dict(self.env, LUMBRIX2_RESULTS_TOKEN="lab-token-123")
            rc, out, err = self.run_cli("submit", "--yes", "--server", lab.base, env=env)
            self.assertEqual(rc, 0, err)
            self.assertIn("(with the token)", out)
            self.assertNotIn("lab-token-123", out + err)
            self.assertRegex(out, r"Shared as result \d+: %s/r/\d+" % re.escape(lab.base))
        finally:
            lab.stop()

    def test_5_busy_server_says_when_to_try_again(self):
        # Three uploads a burst, then one a minute: the fourth is told to wait.
        busy = Server(self.dir, os.path.join(self.dir, "busy.sqlite"), "--writes-per-minute", "1")
        try:
            for _ in range(3):
                rc, out, err = self.run_cli("submit", "--yes", "--server", busy.base)
                self.assertEqual(rc, 0, err)
            rc, out, err = self.run_cli("submit", "--yes", "--server", busy.base)
            self.assertEqual(rc, 1, out)
            self.assertRegex(err, r"The results server at %s takes no more results from here for now: try again "
                                  r"in \d+ s\.\n$" % re.escape(busy.base))
            self.assertEqual(len([s for s in self.shares() if s[1] == busy.base]), 1)
        finally:
            busy.stop()

    def note_share(self, server, remote, key):
        with sqlite3.connect(self.history) as db:
            db.execute("INSERT OR REPLACE INTO shares VALUES (1, ?, ?, ?, ?, '2026-12-13T05:00:00Z')",
                       (server, remote, "%s/r/%d" % (server, remote), key))

    def server_has(self, server, rid):
        try:
            server.get("/api/v1/results/%d" % rid)
            return True
        except urllib.error.HTTPError as e:
            self.assertEqual(e.code, 404)
            return False

    def test_6_unshare_deletes_with_the_kept_key(self):
        self.set_server(None)  # the server comes from the share
        for args in (["unshare", "1", "2"], ["unshare", "x"], ["unshare", "--server"]):
            rc, out, err = self.run_cli(*args, timeout=60)
            self.assertEqual(rc, 2, args)
            self.assertIn("usage: lumbrix2-cli", err)
        shared = {s[1]: s for s in self.shares()}
        # Shared with each server, and with the servers of earlier tests, stopped since.
        stopped = sorted(set(shared) - {server.base for server in self.servers})
        self.assertTrue(stopped, shared)
        closed = stopped[0]
        rc, out, err = self.run_cli("unshare", "1", timeout=60)
        self.assertEqual((rc, out), (1, ""))
        self.assertEqual(err.splitlines(), ["lumbrix2-cli unshare: nothing is deleted without a yes: run it on a "
                                            "terminal to be asked, or give --yes"])
        rc, out, err = self.run_cli("unshare", "5", "--yes", timeout=60)
        self.assertEqual((rc, err), (1, "lumbrix2-cli unshare: result 5 is not shared\n"))

        # Where the server cannot be reached or refuses the key, nothing changes.
        rc, out, err = self.run_cli("unshare", "--yes", timeout=60)
        self.assertEqual(rc, 1)
        self.assertIn("result 1 is shared with ", err)
        self.assertIn(closed, err)
        self.assertIn(": give --server with one of them", err)
        rc, out, err = self.run_cli("unshare", "last", "--yes", "--server", closed + "/", timeout=120)
        self.assertEqual(rc, 1, err)
        self.assertRegex(err, r"^lumbrix2-cli unshare: The results server at %s cannot be reached \(.+\); result %d "
                              r"was not deleted\.\n$" % (re.escape(closed), shared[closed][2]))
        self.assertIn(shared[closed], self.shares())
        with sqlite3.connect(self.history) as db:
            db.executemany("DELETE FROM shares WHERE server = ?", [(base,) for base in stopped])
        server = self.servers[0]
        _, base, rid, page, key = shared[server.base]
        self.note_share(base, rid, "f" * 32)
        rc, out, err = self.run_cli("unshare", "1", "--yes", "--server", base, timeout=60)
        self.assertEqual(rc, 1)
        self.assertEqual(err, "lumbrix2-cli unshare: The results server at %s refused the deletion key kept for "
                              "result %d (wrong deletion key); it was not deleted.\n" % (base, rid))
        self.assertTrue(self.server_has(server, rid))
        self.note_share(base, rid, key)

        # Asked on a terminal: no keeps it; yes deletes it there and forgets the share here.
        for answer, code in (("n\n", 1), ("y\n", 0)):
            master, slave = pty.openpty()
            os.write(master, answer.encode())
            rc, out, err = self.run_cli("unshare", "1", "--server", base, stdin=slave, timeout=60)
            os.close(slave)
            os.close(master)
            self.assertEqual(rc, code, out + err)
            self.assertIn("The result 1 is shared with %s as its result %d: %s\nDelete it there? [y/N] "
                          % (base, rid, page), out)
            self.assertNotIn(key, out + err)
        self.assertTrue(out.endswith("Deleted result %d from %s.\n" % (rid, base)), out)
        self.assertEqual(err, "")
        self.assertFalse(self.server_has(server, rid))
        self.assertNotIn(base, [s[1] for s in self.shares()])

        # A share the server no longer holds is forgotten too.
        self.note_share(base, rid, key)
        rc, out, err = self.run_cli("unshare", "--yes", "--server", base, timeout=60)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, "The results server at %s does not hold result %d (deleted already?).\n" % (base, rid))
        self.assertNotIn(base, [s[1] for s in self.shares()])

        # The other server's share is the only one left: no --server needed.
        for other in self.servers[1:]:
            _, _, other_rid, _, other_key = shared[other.base]
            rc, out, err = self.run_cli("unshare", "--yes", timeout=60)
            self.assertEqual((rc, err), (0, ""))
            self.assertEqual(out, "Deleted result %d from %s.\n" % (other_rid, other.base))
            self.assertNotIn(other_key, out)
            self.assertFalse(self.server_has(other, other_rid))
        self.assertEqual(self.shares(), [])

        # Shared again: a new result on the server, with a new key noted.
        rc, out, err = self.run_cli("submit", "1", "--yes", "--server", base, timeout=120)
        self.assertEqual(rc, 0, err)
        m = re.search(r"^Shared as result (\d+): ", out, re.M)
        self.assertTrue(m, out)
        self.assertNotEqual(int(m.group(1)), rid)
        [(_, _, again, _, new_key)] = self.shares()
        self.assertEqual(again, int(m.group(1)))
        self.assertRegex(new_key, r"^[0-9a-f]{32}$")
        self.assertNotEqual(new_key, key)


if __name__ == "__main__":
    CLI, SERVER = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
