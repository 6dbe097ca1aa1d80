#!/usr/bin/env python3
"""The measurements of bench/serve/run: ready time, wrk against nginx,
resident memory under load, 10,000 hostile requests. 127.0.0.1 only; every
server started here is stopped here."""
import argparse
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.request


def start(serve, tree, *extra):
    """qz-serve on a free port; (process, port, seconds until it answered)."""
    t0 = time.monotonic()
    p = subprocess.Popen([serve, "--port=0", *extra], cwd=tree, stdout=subprocess.PIPE, text=True)
    m = re.search(r":(\d+)/$", p.stdout.readline().strip())
    port = int(m.group(1))
    while True:
        try:
            urllib.request.urlopen("http://127.0.0.1:%d/api/ident/main" % port, timeout=10).read()
            break
        except urllib.error.HTTPError:
            break
        except OSError:
            time.sleep(0.005)
    return p, port, time.monotonic() - t0


def stop(p):
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def wrk(url, seconds):
    """(requests a second, p99 in ms, errors) of wrk -t4 -c64."""
    text = subprocess.run(["wrk", "-t4", "-c64", "-d%ds" % seconds, "--latency", url],
                          capture_output=True, text=True, timeout=seconds + 60).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    m = re.search(r"99%\s+([\d.]+)(us|ms|s)\b", text)
    p99 = float(m.group(1)) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[m.group(2)]
    errors = []
    for pat in (r"Non-2xx or 3xx responses: (\d+)", r"Socket errors: (.*)"):
        e = re.search(pat, text)
        if e:
            errors.append(e.group(0))
    return rps, p99, errors


def rss_peak_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def nginx(root, port, workdir):
    os.makedirs(workdir, exist_ok=True)
    conf = os.path.join(workdir, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""worker_processes auto;
pid %(w)s/nginx.pid;
error_log %(w)s/error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  default_type application/json;
  client_body_temp_path %(w)s/tmp; proxy_temp_path %(w)s/tmp; fastcgi_temp_path %(w)s/tmp;
  uwsgi_temp_path %(w)s/tmp; scgi_temp_path %(w)s/tmp;
  server { listen 127.0.0.1:%(p)d; root %(r)s; }
}
""" % {"w": workdir, "p": port, "r": root})
    os.makedirs(os.path.join(workdir, "tmp"), exist_ok=True)
    p = subprocess.Popen(["nginx", "-c", conf, "-p", workdir])
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return p
        except OSError:
            time.sleep(0.02)
    raise RuntimeError("nginx did not start")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def hostile(port, count):
    """count hostile requests of many forms; the statuses seen."""
    rng = random.Random(10000)
    seen = {}
    forms = [
        lambda: b"GET /source/" + b"../" * rng.randint(1, 9) + b"etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
        lambda: b"GET /source/%2e%2e%2f%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
        lambda: b"GET /" + b"a" * rng.randint(9000, 40000) + b" HTTP/1.1\r\nHost: x\r\n\r\n",
        lambda: b"GET / HTTP/1.1\r\nX: " + b"b" * rng.randint(17000, 60000) + b"\r\n\r\n",
        lambda: b"POST /api/ident/main HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
        lambda: b"GET / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n" + b"z" * 5000,
        lambda: bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 300))) + b"\r\n\r\n",
        lambda: b"GET /ident/" + bytes(rng.choice(b"%00%2f<>\"'&;\xff") for _ in range(50)) + b" HTTP/1.1\r\n\r\n",
        lambda: b"GET /source/.qz-index/manifest HTTP/1.1\r\nHost: x\r\n\r\n",
        lambda: b"GET / HTTP/1.1\r\n",  # never ends: half a request, then the close
    ]
    lock = threading.Lock()

    def worker(n):
        for i in range(n):
            data = rng.choice(forms)()
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=5)
                s.sendall(data)
                s.shutdown(socket.SHUT_WR)
                reply = s.recv(64)
                s.close()
                key = reply.split(b"\r\n", 1)[0][9:12].decode("latin-1") or "closed"
            except OSError as e:
                key = type(e).__name__
            with lock:
                seen[key] = seen.get(key, 0) + 1

    threads = [threading.Thread(target=worker, args=(count // 16,)) for _ in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return seen


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--serve")
    ap.add_argument("--tree")
    ap.add_argument("--out")
    ap.add_argument("--seconds", type=int, default=5)
    ap.add_argument("names", nargs="+")
    a = ap.parse_args()

    ready = []
    for _ in range(5):
        p, port, t = start(a.serve, a.tree)
        ready.append(t)
        stop(p)
    ready.sort()
    print("ready after start (5 starts): median %.3f s, worst %.3f s" % (ready[2], ready[-1]))

    static = os.path.join(a.out, "static")
    shutil.rmtree(static, ignore_errors=True)
    p, port, _ = start(a.serve, a.tree)
    ngport = free_port()
    print("| name | places | answer bytes | qz-serve req/s | p99 ms | nginx req/s | p99 ms | ratio | errors |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    try:
        for name in a.names:
            body = urllib.request.urlopen("http://127.0.0.1:%d/api/ident/%s" % (port, name), timeout=60).read()
            path = os.path.join(static, "api", "ident")
            os.makedirs(path, exist_ok=True)
            with open(os.path.join(path, name), "wb") as f:
                f.write(body)
        ng = nginx(static, ngport, os.path.join(a.out, "nginx"))
        try:
            for name in a.names:
                size = os.path.getsize(os.path.join(static, "api", "ident", name))
                places = int(re.search(rb'"total":(\d+)', open(os.path.join(static, "api", "ident", name), "rb").read()).group(1))
                q = wrk("http://127.0.0.1:%d/api/ident/%s" % (port, name), a.seconds)
                n = wrk("http://127.0.0.1:%d/api/ident/%s" % (ngport, name), a.seconds)
                print("| %s | %d | %d | %.0f | %.2f | %.0f | %.2f | %.2f | %s |" %
                      (name, places, size, q[0], q[1], n[0], n[1], q[0] / n[0], "; ".join(q[2] + n[2]) or "none"))
        finally:
            stop(ng)
        print("resident memory, peak after the load: %.0f MB" % rss_peak_mb(p.pid))
        seen = hostile(port, 10000)
        print("10,000 hostile requests, answers: %s" % ", ".join("%s %d" % kv for kv in sorted(seen.items())))
        ok = urllib.request.urlopen("http://127.0.0.1:%d/api/ident/%s" % (port, a.names[0]), timeout=10).status
        print("after them: /api/ident/%s answers %d; resident peak %.0f MB" % (a.names[0], ok, rss_peak_mb(p.pid)))
    finally:
        stop(p)


if __name__ == "__main__":
    main()
