#!/usr/bin/python3
"""The service under concurrent submissions over real HTTP on 127.0.0.1.

  server_reliability.py SERVER RECORD.json DATABASE kill9
      submissions from several threads, kill -9 of the server meanwhile, a
      restart on the same database: every acknowledged result is there.
  server_reliability.py SERVER RECORD.json DATABASE slow
      clients from 127.0.0.2 sending their headers a byte a second: past the
      per-address connection limit they are refused, the others are cut once
      their request has taken longer than the bound, and meanwhile a client
      from 127.0.0.1 is served.
  server_reliability.py SERVER RECORD.json DATABASE pgrestart
      PostgreSQL (LUMBRIX_PG_BIN, LUMBRIX_PG_DATA) stopped under the server:
      503 meanwhile, and the server recovers by itself once it is back.
  server_reliability.py SERVER RECORD.json DATABASE two
      two servers on one database, submissions through both at once: every
      acknowledged result is there and both list the same.
  server_reliability.py SERVER RECORD.json DATABASE diskfull
      the database's file system filled up under the server (a small tmpfs,
      mounted here: needs root, else skipped): 507 and a log line, only
      acknowledged results stored, and storing again once there is room.

Bounded: a few seconds of load, at most a few thousand requests.
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request


def start(server, database, *options):
    """The server on a free port; its log lines are kept in the returned process's `log`."""
    p = subprocess.Popen([server, "--listen", "127.0.0.1:0", "--database", database, "--writes-per-minute", "0",
                          *options], stderr=subprocess.PIPE, text=True)
    p.log = []
    deadline = time.time() + 30
    while time.time() < deadline:
        line = p.stderr.readline()
        m = re.search(r"serving http://127\.0\.0\.1:(\d+)/", line)
        if m:
            # Keep draining the log so the server never blocks on a full pipe.
            threading.Thread(target=lambda: p.log.extend(p.stderr), daemon=True).start()
            return p, int(m.group(1))
        if p.poll() is not None:
            break
    raise SystemExit("server did not start")


def call(port, method, path, body=None, timeout=10):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def submit_until(ports, template, stop, acked, lock, counter, limit):
    while not stop.is_set():
        with lock:
            counter[0] += 1
            n = counter[0]
        if n > limit:
            return
        record = dict(template)
        record["historyId"] = n
        port = ports[n % len(ports)]
        try:
            status, body = call(port, "POST", "/api/v1/results", json.dumps(record).encode())
        except Exception:
            continue  # the server went away mid-request: not acknowledged
        if status == 201:
            with lock:
                acked[json.loads(body)["id"]] = n


def listed_ids(port):
    ids, after = set(), None
    while True:
        path = "/api/v1/results?limit=200" + (f"&after={after}" if after else "")
        status, body = call(port, "GET", path)
        assert status == 200, body
        page = json.loads(body)
        ids.update(item["id"] for item in page["results"])
        if page["next"] is None:
            return ids
        after = page["next"]


def main():
    server, record_file, database, mode = sys.argv[1:5]
    template = json.load(open(record_file))
    # Each run draws its history ids from a range of its own (a reused PostgreSQL keeps older ones).
    base = int(time.time() * 1000) % 10**9 * 1000
    acked, lock, counter, stop = {}, threading.Lock(), [base], threading.Event()
    limit = base + 3000
    if mode == "kill9":
        p, port = start(server, database)
        threads = [threading.Thread(target=submit_until, args=([port], template, stop, acked, lock, counter, limit))
                   for _ in range(6)]
        for t in threads:
            t.start()
        deadline = time.time() + 10
        while len(acked) < 100 and time.time() < deadline:
            time.sleep(0.05)
        p.send_signal(signal.SIGKILL)
        p.wait()
        stop.set()
        for t in threads:
            t.join()
        p, port = start(server, database)
        missing = []
        for id_, n in acked.items():
            status, body = call(port, "GET", f"/api/v1/results/{id_}")
            if status != 200 or json.loads(body)["historyId"] != n:
                missing.append(id_)
        p.send_signal(signal.SIGTERM)
        code = p.wait(30)
        print(f"acknowledged {len(acked)} before kill -9; missing after restart: {len(missing)}; exit {code}")
        return 0 if acked and not missing and code == 0 else 1
    if mode == "two":
        (p1, port1), (p2, port2) = start(server, database), start(server, database)
        threads = [threading.Thread(target=submit_until, args=([port1, port2], template, stop, acked, lock, counter,
                                                              base + 400)) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        one, two = listed_ids(port1), listed_ids(port2)
        missing = set(acked) - one
        codes = []
        for p in (p1, p2):
            p.send_signal(signal.SIGTERM)
            codes.append(p.wait(30))
        print(f"acknowledged {len(acked)} through two servers; missing {len(missing)}; "
              f"lists equal: {one == two}; exits {codes}")
        return 0 if len(acked) == 400 and not missing and one == two and codes == [0, 0] else 1
    if mode == "slow":
        import socket
        bound = 4
        p, port = start(server, database, "--request-timeout", str(bound))
        slow, refused = [], 0
        for _ in range(80):
            s = socket.socket()
            s.bind(("127.0.0.2", 0))
            s.connect(("127.0.0.1", port))
            s.setblocking(False)
            slow.append((s, time.time()))

        def closed(s):
            try:
                return s.recv(1) == b""
            except BlockingIOError:
                return False
            except OSError:
                return True

        # Past the per-address limit connections are closed at once (well before the bound).
        deadline = time.time() + bound / 2
        while True:
            gone = [(s, t) for s, t in slow if closed(s)]
            if len(gone) >= 80 - 64 or time.time() > deadline:
                break
            time.sleep(0.05)
        refused = len(gone)
        slow = [x for x in slow if x not in gone]
        trickling = len(slow)
        # The rest send their request a byte a second, never silent long enough
        # for the idle time-out; the whole-request bound cuts them.
        request, sent, cut_after, served = b"GET /healthz HTTP/1.1\r\nX-Slow: " + b"a" * 100, 0, [], []
        # Meanwhile a client keeps one connection alive with a request a second,
        # past the bound: each request has its own time, so it is never cut.
        import http.client
        kept = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        kept.connect()
        kept_socket, kept_since = kept.sock, time.time()
        deadline = time.time() + bound + 15
        while (slow or time.time() < kept_since + bound + 2) and time.time() < deadline:
            for s, t in list(slow):
                if closed(s):
                    cut_after.append(time.time() - t)
                    slow.remove((s, t))
                    s.close()
                else:
                    try:
                        s.send(request[sent:sent + 1])
                    except OSError:
                        pass
            sent += 1
            t0 = time.time()
            try:
                kept.request("GET", "/healthz")
                response = kept.getresponse()
                response.read()
                served.append(response.status if kept.sock is kept_socket else "reconnected")
            except (OSError, http.client.HTTPException) as e:
                served.append(type(e).__name__)
                kept.close()
            time.sleep(max(0.0, 1 - (time.time() - t0)))
        for s, _ in slow:
            s.close()
        kept.close()
        p.send_signal(signal.SIGTERM)
        code = p.wait(30)
        print(f"slow clients refused past the per-address limit: {refused} of 80; of {trickling} trickling, "
              f"{len(cut_after)} cut after {min(cut_after, default=0):.1f} to {max(cut_after, default=0):.1f} s "
              f"(bound {bound} s); a kept-alive connection's requests meanwhile: {served}; exit {code}")
        return 0 if (refused >= 80 - 64 and trickling > 0 and len(cut_after) == trickling and
                     min(cut_after) >= bound and served and set(served) == {200} and code == 0) else 1
    if mode == "pgrestart":
        pg_ctl = [os.environ["LUMBRIX_PG_BIN"] + "/pg_ctl", "-D", os.environ["LUMBRIX_PG_DATA"]]
        as_user = ["runuser", "-u", "nobody", "--"] if os.getuid() == 0 else []
        p, port = start(server, database)
        record = dict(template)
        record["historyId"] = base + 1
        first, _ = call(port, "POST", "/api/v1/results", json.dumps(record).encode())
        subprocess.run(as_user + pg_ctl + ["-m", "fast", "-w", "stop"], check=True, stdout=subprocess.DEVNULL)
        down_health, _ = call(port, "GET", "/healthz")
        record["historyId"] = base + 2
        down_post, _ = call(port, "POST", "/api/v1/results", json.dumps(record).encode())
        subprocess.run(as_user + pg_ctl + ["-w", "start", "-l", os.environ["LUMBRIX_PG_DATA"] + "/../restart.log",
                                           "-o", "-k " + os.path.dirname(os.environ["LUMBRIX_PG_DATA"]) +
                                           " -c listen_addresses='' -c fsync=off"], check=True, stdout=subprocess.DEVNULL)
        deadline, up_health = time.time() + 30, 0
        while time.time() < deadline and up_health != 200:
            up_health, _ = call(port, "GET", "/healthz")
            time.sleep(0.2)
        up_post, _ = call(port, "POST", "/api/v1/results", json.dumps(record).encode())
        p.send_signal(signal.SIGTERM)
        code = p.wait(30)
        print(f"before {first}; database down: healthz {down_health}, submit {down_post}; "
              f"back: healthz {up_health}, submit {up_post}; exit {code}")
        return 0 if (first, down_health, down_post, up_health, up_post, code) == (201, 503, 503, 200, 201, 0) else 1
    if mode == "diskfull":
        return disk_full(server, database, template, base)
    raise SystemExit("mode: kill9, slow, pgrestart, two or diskfull")


SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests


def mount_small(folder, size, owner=None):
    """A tmpfs of `size` on `folder`; False where this process may not mount."""
    options = f"size={size},mode=0700" + (f",uid={owner},gid={owner}" if owner is not None else "")
    return subprocess.run(["mount", "-t", "tmpfs", "-o", options, "lumbrix-test", folder],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def fill(folder):
    """Writes a file in `folder` until the file system has no room left."""
    path = os.path.join(folder, "filler")
    with open(path, "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 65536)
        except OSError:
            pass
        try:
            while True:  # the last page or so
                f.write(b"\0" * 512)
        except OSError:
            pass
    return path


def disk_full(server, database, template, base):
    """A full disk under the server: 507 and a log line, nothing half-stored,
    and back to storing once there is room again. SQLite: the database on a
    small tmpfs; PostgreSQL: its result tables in a tablespace on one."""
    postgres = database.startswith("postgresql://")
    small = tempfile.mkdtemp(prefix="lumbrix-full-") if postgres else os.path.dirname(database)
    if not mount_small(small, "2m", 65534 if postgres else None):
        print("skipped: cannot mount a small tmpfs here (needs root and the right to mount)")
        return SKIP
    p = None
    try:
        p, port = start(server, database)
        if postgres:
            psql = [os.environ["LUMBRIX_PG_BIN"] + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", database]
            subprocess.run(psql + ["-c", f"CREATE TABLESPACE small LOCATION '{small}'", "-c",
                                   "ALTER TABLE results SET TABLESPACE small", "-c",
                                   "ALTER TABLE rank_buckets SET TABLESPACE small"], check=True)
        acked, statuses = {}, []

        def submit(n):
            record = dict(template)
            record["historyId"] = n
            status, body = call(port, "POST", "/api/v1/results", json.dumps(record).encode())
            if status == 201:
                acked[json.loads(body)["id"]] = n
            return status

        for n in range(base, base + 5):
            statuses.append(submit(n))
        filler = fill(small)
        n = base + 5
        while n < base + 400 and (not statuses or statuses[-1] != 507):
            statuses.append(submit(n))
            n += 1
        refused = n - 1
        full_answers = set(statuses[5:])
        deadline = time.time() + 10  # the log is read by another thread
        while not (logged := any("the result store is full" in line for line in p.log)) and time.time() < deadline:
            time.sleep(0.05)
        log_line = next((line.strip() for line in p.log if "the result store is full" in line), "")

        def stored():
            listed = listed_ids(port)
            intact = all(json.loads(call(port, "GET", f"/api/v1/results/{i}")[1])["historyId"] == h
                         for i, h in acked.items())
            rank = json.loads(call(port, "GET", f"/api/v1/rank?level={template['level']}&scoreFps=1"
                                   f"&width={template['canvas']['widthPx']}"
                                   f"&height={template['canvas']['heightPx']}")[1])
            return listed == set(acked) and intact and rank["levelTotal"] == len(acked)

        while_full = stored()
        os.remove(filler)
        again = submit(refused)
        after = stored()
        p.send_signal(signal.SIGTERM)
        code = p.wait(30)
        p = None
        integrity = "ok"
        if postgres:
            # Back where it came from, so the small file system can go.
            subprocess.run(psql + ["-c", "ALTER TABLE results SET TABLESPACE pg_default", "-c",
                                   "ALTER TABLE rank_buckets SET TABLESPACE pg_default", "-c",
                                   "DROP TABLESPACE small"], check=True)
        else:
            import sqlite3
            with sqlite3.connect(database) as db:
                integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
        line = next((line.strip() for line in p.log if "the result store is full" in line), None) if p else None
        print(f"answers once the disk was full: {sorted(full_answers)} after {len(statuses) - 5} submissions; "
              f"logged: {log_line!r}; only acknowledged results stored, whole: {while_full}; "
              f"with room again: {again}, stored {after}; integrity {integrity}; exit {code}")
        return 0 if (statuses[:5] == [201] * 5 and full_answers <= {201, 507} and statuses[-1] == 507 and logged
                     and while_full and again == 201 and after and integrity == "ok" and code == 0) else 1
    finally:
        if p:
            p.kill()
            p.wait()
        subprocess.run(["umount", "-l", small])
        if postgres:
            os.rmdir(small)


if __name__ == "__main__":
    sys.exit(main())
