#!/usr/bin/env python3
"""qz-serve against hostile clients on 127.0.0.1: methods, limits, path
escapes, slow and half-open connections, random targets and a short wrk
run; each bounded in count and time. The server must answer as the rules
say and keep answering.

    fault_test.py BINDIR WORKDIR
"""
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import time
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_fixture import FILES, Served  # noqa: E402

BINDIR = WORK = None
TIMEOUT = 2  # the server's --timeout for these tests, seconds


def raw(port, data, wait=5.0):
    """Sends data on a new connection and returns all the server sends back
    before it closes (or wait seconds pass)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=wait)
    try:
        s.sendall(data)
        got = b""
        end = time.monotonic() + wait
        while time.monotonic() < end:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                break
            except ConnectionResetError:
                break
            if not chunk:
                break
            got += chunk
        return got
    finally:
        s.close()


def status_of(reply):
    line = reply.split(b"\r\n", 1)[0]
    parts = line.split(b" ")
    return int(parts[1]) if len(parts) > 1 and parts[0].startswith(b"HTTP/1.") else None


def header(reply, name):
    head = reply.split(b"\r\n\r\n", 1)[0].decode("latin-1")
    for line in head.split("\r\n")[1:]:
        k, _, v = line.partition(":")
        if k.strip().lower() == name.lower():
            return v.strip()
    return None


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.served = Served(BINDIR, WORK, ["--timeout=%d" % TIMEOUT, "--connections=64"]).__enter__()
        cls.port = cls.served.port

    @classmethod
    def tearDownClass(cls):
        cls.served.__exit__(None, None, None)
        assert cls.served.status == 0, "qz-serve did not end with 0 on SIGTERM"
        assert cls.served.stderr == "", "qz-serve said: " + cls.served.stderr

    def tearDown(self):
        self.assertTrue(self.served.alive(), "the server stopped answering")

    def request(self, line, headers=b"", body=b""):
        return raw(self.port, line + b"\r\nHost: x\r\nConnection: close\r\n" + headers + b"\r\n" + body)

    def test_every_answer_carries_the_security_headers(self):
        for req in [b"GET / HTTP/1.1", b"GET /nosuch HTTP/1.1", b"POST / HTTP/1.1", b"GET /api/ident/counter HTTP/1.1",
                    b"GET /static/serve.js HTTP/1.1", b"GET /" + b"a" * 9000 + b" HTTP/1.1"]:
            reply = self.request(req)
            self.assertIsNotNone(status_of(reply), req[:40])
            self.assertEqual(header(reply, "X-Content-Type-Options"), "nosniff", req[:40])
            csp = header(reply, "Content-Security-Policy") or ""
            self.assertIn("default-src 'self'", csp, req[:40])
            self.assertNotIn("unsafe-inline", csp)

    def test_only_get_and_head(self):
        for method in [b"POST", b"PUT", b"DELETE", b"OPTIONS", b"PATCH", b"TRACE", b"CONNECT"]:
            reply = self.request(method + b" / HTTP/1.1", b"Content-Length: 0\r\n")
            self.assertEqual(status_of(reply), 405, method)
            self.assertEqual(header(reply, "Allow"), "GET, HEAD", method)
        get = self.request(b"GET /source/a.c HTTP/1.1")
        head = self.request(b"HEAD /source/a.c HTTP/1.1")
        self.assertEqual(status_of(head), 200)
        body = get.split(b"\r\n\r\n", 1)[1]
        self.assertEqual(header(head, "Content-Length"), str(len(body)))
        self.assertEqual(head.split(b"\r\n\r\n", 1)[1], b"")

    def test_limits_on_line_header_and_body(self):
        cases = [
            (b"GET /" + b"a" * 9000 + b" HTTP/1.1", b"", b"", 414),
            (b"GET /" + b"a" * 100000 + b" HTTP/1.1", b"", b"", 414),
            (b"GET / HTTP/1.1", b"X-Big: " + b"a" * 20000 + b"\r\n", b"", 431),
            (b"GET / HTTP/1.1", b"".join(b"X-%d: %s\r\n" % (i, b"b" * 100) for i in range(300)), b"", 431),
            (b"GET / HTTP/1.1", b"Content-Length: 100000\r\n", b"x" * 100000, 413),
            (b"GET / HTTP/1.1", b"Transfer-Encoding: chunked\r\n", b"10000\r\n" + b"y" * 65536 + b"\r\n0\r\n\r\n", 413),
            (b"GET / HTTP/1.1", b"Content-Length: 10\r\n", b"0123456789", 200),
            (b"NOT HTTP AT ALL", b"", b"", 400),
            (b"GET / HTTP/9.9", b"", b"", 400),
        ]
        for line, headers, body, want in cases:
            self.assertEqual(status_of(self.request(line, headers, body)), want, (line[:30], headers[:30]))

    def test_escapes_never_reach_a_file(self):
        secret = os.path.join(WORK, "secret.c")
        with open(secret, "w") as f:
            f.write("int secret_outside;\n")
        os.symlink(secret, os.path.join(self.served.tree, "link.c"))
        with open(os.path.join(self.served.tree, "notindexed.c"), "w") as f:
            f.write("int secret_unindexed;\n")
        targets = ["/source/../secret.c", "/source/%2e%2e/secret.c", "/source/%2E%2E%2Fsecret.c",
                   "/source/sub%2fb.h", "/source/a.c%00", "/source//etc/passwd", "/source/%2fetc%2fpasswd",
                   "/source/link.c", "/source/notindexed.c", "/source/.qz-index/manifest", "/.qz-index/manifest",
                   "/source/sub/../a.c", "/tree/../../", "/static/../../a.c", "/source/a.c/",
                   "/source/%252e%252e/secret.c", "/source/..%5csecret.c"]
        for t in targets:
            reply = self.request(b"GET " + t.encode() + b" HTTP/1.1")
            self.assertIn(status_of(reply), (400, 404), t)
            self.assertNotIn(b"secret_", reply, t)

    def test_slow_clients_are_cut_off(self):
        # Slowloris: a header byte a second never ends a request; the server
        # closes it once the timeout has passed, and others are served meanwhile.
        s = socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT + 5)
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        start = time.monotonic()
        closed = False
        while time.monotonic() - start < TIMEOUT + 4:
            try:
                s.sendall(b"X")
                self.assertEqual(self.served.get("/")[0], 200)
                s.settimeout(0.5)
                if s.recv(1024) == b"":
                    closed = True
                    break
            except socket.timeout:
                continue
            except (BrokenPipeError, ConnectionResetError):
                closed = True
                break
        s.close()
        self.assertTrue(closed, "a slow client kept its connection")
        self.assertLess(time.monotonic() - start, TIMEOUT + 3)

    def test_half_open_and_too_many_connections(self):
        # More idle connections than the bound: those past it are closed at
        # once, and once they time out the server answers everyone again.
        idle = []
        for _ in range(80):
            idle.append(socket.create_connection(("127.0.0.1", self.port), timeout=5))
        cut = 0
        for s in idle:
            s.settimeout(0.2)
            try:
                cut += s.recv(1) == b""
            except socket.timeout:
                pass
            except ConnectionResetError:
                cut += 1
        self.assertGreaterEqual(cut, 80 - 64)
        time.sleep(TIMEOUT + 1)
        for s in idle:
            s.close()
        # Half-closed: the request sent, then no more; the answer still comes.
        half = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        half.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
        half.shutdown(socket.SHUT_WR)
        self.assertTrue(half.recv(64).startswith(b"HTTP/1.1 200"))
        half.close()
        self.assertEqual(self.served.get("/")[0], 200)

    def test_random_targets(self):
        rng = random.Random(33)
        alphabet = b"abc/._%2e5cf0-?=&#~+:;@!$'()*,\\\"<>" + bytes(range(0x80, 0x86))
        s = None
        for i in range(400):
            target = b"/" + bytes(rng.choice(alphabet) for _ in range(rng.randint(0, 40)))
            if rng.random() < 0.3:
                target = rng.choice([b"/source/", b"/tree/", b"/ident/", b"/api/ident/", b"/search?q="]) + target[1:]
            reply = self.request(b"GET " + target + b" HTTP/1.1")
            st = status_of(reply)
            self.assertIn(st, (200, 400, 404), target)
            if st == 200:
                self.assertTrue(target.split(b"?")[0].rstrip(b"/") in (b"", b"/search", b"/api/search") or
                                target.startswith((b"/ident/", b"/api/ident/", b"/source/a.c", b"/tree/sub",
                                                   b"/source/sub/b.h")), target)

    def test_updates_while_answering(self):
        # qz-index -u again and again while clients ask: every answer is
        # whole, from one index or the next, and the last one is the last
        # index's.
        path = os.path.join(self.served.tree, "flip.c")
        versions = ["int flip;\n", "/* moved */\nint flip;\n"]
        with open(path, "w") as f:
            f.write(versions[0])
        self.served.index(*FILES.keys(), "flip.c")
        stop = threading.Event()
        bad = []

        def ask():
            while not stop.is_set():
                st, _, body = self.served.get("/api/ident/flip")
                doc = json.loads(body)
                places = doc["definitions"]
                if st != 200 or len(places) != 1 or places[0]["line"] not in (1, 2) or places[0]["column"] != 5:
                    bad.append((st, body))
        askers = [threading.Thread(target=ask) for _ in range(4)]
        for t in askers:
            t.start()
        try:
            for i in range(1, 13):
                with open(path, "w") as f:
                    f.write(versions[i % 2])
                self.served.index("-u")
        finally:
            stop.set()
            for t in askers:
                t.join()
        self.assertEqual(bad[:3], [])
        st, _, body = self.served.get("/api/ident/flip")
        self.assertEqual(json.loads(body)["definitions"],
                         [{"file": "flip.c", "line": 1, "column": 5, "kind": "variable", "text": "int flip;"}])

    def test_wrk_short_run_has_no_errors(self):
        if shutil.which("wrk") is None:
            self.skipTest("no wrk")
        out = subprocess.run(["wrk", "-t2", "-c16", "-d1s", self.served.base + "/api/ident/counter"],
                             capture_output=True, text=True, timeout=30).stdout
        self.assertIn("Requests/sec", out)
        self.assertNotIn("Non-2xx", out)
        self.assertNotIn("Socket errors", out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    BINDIR, WORK = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
