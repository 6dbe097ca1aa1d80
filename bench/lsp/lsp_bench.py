#!/usr/bin/env python3
"""qz-lsp on a large indexed tree, against cscope's line mode, both warm.

    lsp_bench.py QZ_LSP QZ_WHERE TREE CSCOPE_DB CSCOPE_DIR RUNS NAME...

For each NAME: the place of its first definition (from qz-where --json), then
`references`, `definition` and `workspace/symbol` (its first 6 characters)
asked RUNS times of one warm server, each the median; and `0NAME` asked RUNS
times of one warm `cscope -dl`. Also the time from starting the server to
its answer to initialize, and to its first answer; and its peak resident
memory. Prints a Markdown table."""
import json
import os
import statistics
import subprocess
import sys
import time


class Server:
    def __init__(self, cmd, root):
        self.t0 = time.perf_counter()
        self.p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 1
        self.root = root

    def send(self, msg):
        body = json.dumps(msg).encode()
        self.p.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.p.stdin.flush()

    def read_raw(self):
        length = None
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise SystemExit("qz-lsp ended")
            line = line.strip()
            if not line:
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        return self.p.stdout.read(length)

    def request(self, method, params):
        ms, body = self.request_raw(method, params)
        return ms, json.loads(body)

    def request_raw(self, method, params):
        """The time to the answer's last byte, and its bytes (not parsed:
        the time is the server's, as cscope's is read as bytes)."""
        rid = self.next_id
        self.next_id += 1
        t = time.perf_counter()
        self.send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
        while True:
            body = self.read_raw()
            if b'"id":%d,' % rid in body[:40]:
                return (time.perf_counter() - t) * 1000, body

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def rss_mb(self, field):
        with open("/proc/%d/status" % self.p.pid) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1]) // 1024
        return -1


def cscope_times(db, folder, names, runs):
    p = subprocess.Popen(["cscope", "-dl", "-f", db], cwd=folder, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    fd = p.stdout.fileno()

    def until_prompt():
        # The answer's bytes up to the next ">> " prompt, read in blocks.
        buf = bytearray()
        while not buf.endswith(b">> "):
            block = os.read(fd, 1 << 16)
            if not block:
                raise SystemExit("cscope ended")
            buf += block
        return bytes(buf)

    def ask(name):
        t = time.perf_counter()
        p.stdin.write(b"0" + name.encode() + b"\n")
        p.stdin.flush()
        out = until_prompt()  # "cscope: N lines" and the lines, or "Unable to search database"
        ms = (time.perf_counter() - t) * 1000
        head = out.split(b"\n", 1)[0]
        return ms, int(head.split()[1]) if head.startswith(b"cscope:") else 0

    until_prompt()
    out = {}
    for name in names:
        ask(name)  # warm
        times = []
        for _ in range(runs):
            ms, n = ask(name)
            times.append(ms)
        out[name] = (statistics.median(times), n)
    p.stdin.write(b"q\n")
    p.stdin.flush()
    p.wait()
    return out


def first_place(where, tree, name):
    r = subprocess.run([where, "-x", tree + "/.qz-index", "--json", "-d", name], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    if not lines:
        return None
    j = json.loads(lines[0])
    return j["file"], j["line"] - 1, j["column"] - 1


def main():
    lsp, where, tree, db, cscope_dir, runs = sys.argv[1:7]
    runs = int(runs)
    names = sys.argv[7:]
    root = "file://" + tree
    places = {n: first_place(where, tree, n) for n in names}
    s = Server([lsp], tree)
    _, init = s.request("initialize", {"rootUri": root, "processId": os.getpid(),
                                       "capabilities": {"general": {"positionEncodings": ["utf-8"]}}})
    to_initialize = (time.perf_counter() - s.t0) * 1000
    s.notify("initialized", {})
    first = next(n for n in names if places[n])
    f, l, c = places[first]
    pos = lambda f, l, c: {"textDocument": {"uri": "file://" + f}, "position": {"line": l, "character": c}}
    s.request("textDocument/definition", pos(f, l, c))
    to_first = (time.perf_counter() - s.t0) * 1000
    rows = []
    for n in names:
        if not places[n]:
            rows.append((n, 0, None, None, None))
            continue
        f, l, c = places[n]
        p = pos(f, l, c)
        refs = dict(p, context={"includeDeclaration": True})
        s.request_raw("textDocument/references", refs)  # warm
        rt, count = [], 0
        for _ in range(runs):
            ms_r, body = s.request_raw("textDocument/references", refs)
            rt.append(ms_r)
            count = body.count(b'"uri"')
        dt = [s.request_raw("textDocument/definition", p)[0] for _ in range(runs)]
        st = [s.request_raw("workspace/symbol", {"query": n[:6]})[0] for _ in range(runs)]
        rows.append((n, count, statistics.median(rt), statistics.median(dt), statistics.median(st)))
    peak = s.rss_mb("VmHWM")
    now = s.rss_mb("VmRSS")
    print("resident now: anonymous %d MB, files mapped %d MB" % (s.rss_mb("RssAnon"), s.rss_mb("RssFile")),
          file=sys.stderr)
    s.request("shutdown", None)
    s.notify("exit", None)
    s.p.wait()
    cs = cscope_times(db, cscope_dir, names, runs) if db != "-" else {}
    print("| identifier | references | qz-lsp references | cscope -dl | ratio | definition | workspace/symbol |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for n, count, r, d, w in rows:
        c = cs.get(n)
        if r is None:
            print("| %s | 0 | - | %s | - | - | - |" % (n, "%.2f ms" % c[0] if c else "-"))
            continue
        cms = "%.2f ms" % c[0] if c else "-"
        ratio = "%.2f" % (r / c[0]) if c and c[0] > 0 else "-"
        print("| %s | %d | %.2f ms | %s | %s | %.2f ms | %.2f ms |" % (n, count, r, cms, ratio, d, w))
    print()
    print("initialize answered %.1f ms after the start, the first definition %.1f ms after the start; "
          "peak resident memory %d MB (%d MB at the end)" % (to_initialize, to_first, peak, now))


main()
