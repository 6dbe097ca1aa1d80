#!/usr/bin/env python3
"""qz-where's definitions against the compiler's, at use sites.

    where_vs_clangd.py TREE OUT QZ_WHERE

TREE is a configured, built kernel tree with compile_commands.json; OUT
holds `files` (the files the index was made of, relative to TREE), `idx`
(that index) and `places.jsonl` (qz-where --json -K of every name). The
use sites are drawn from places.jsonl: SEED, UNIFORM (identifiers drawn
alike, then one of their use sites) and WEIGHTED (use sites drawn alike, so
names by their use) in the environment. For each site clangd is asked
textDocument/definition; sites it gives no answer for (code the
configuration leaves out, a macro body) are drawn again. Then
`qz-where -d -k d NAME` is asked, and the site counts as held when one of
qz's lines is clangd's file:line, first when the first one is. Writes
OUT/clangd.jsonl (one record a site) and prints the rates, the misses and
the times."""

import json
import os
import random
import re
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse


class Lsp:
    """A minimal client over clangd's standard input and output."""

    def __init__(self, command, root):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(os.environ.get("OUT", "."), "clangd.log"), "w"),
                                     cwd=root)
        self.next_id = 0
        self.answers = {}
        self.progress_done = threading.Event()
        self.progress_seen = threading.Event()
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def _read(self):
        out = self.proc.stdout
        while True:
            length = None
            while True:
                line = out.readline()
                if not line:
                    return
                line = line.strip()
                if not line:
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            message = json.loads(out.read(length))
            self._handle(message)

    def _handle(self, message):
        if "id" in message and "method" in message:
            # A request of the server's own (workDoneProgress/create): agree.
            self._send({"jsonrpc": "2.0", "id": message["id"], "result": None})
            return
        if message.get("method") == "$/progress":
            value = message["params"].get("value", {})
            if message["params"].get("token") == "backgroundIndexProgress":
                self.progress_seen.set()
                if value.get("kind") == "end":
                    self.progress_done.set()
            return
        if "id" in message:
            with self.cond:
                self.answers[message["id"]] = message
                self.cond.notify_all()

    def request(self, method, params, timeout=120):
        self.next_id += 1
        ident = self.next_id
        self._send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        with self.cond:
            self.cond.wait_for(lambda: ident in self.answers, timeout)
            return self.answers.pop(ident, None)

    def notify(self, method, params):
        self._send({"jsonrpc": "2.0", "method": method, "params": params})


def uri_of(path):
    return "file://" + urllib.parse.quote(os.path.abspath(path))


def path_of(uri, tree):
    path = urllib.parse.unquote(uri[len("file://"):])
    return os.path.relpath(os.path.realpath(path), os.path.realpath(tree))


def draw_sites(path, compiled, seed):
    """Use sites in compiled .c files, read from qz-where's JSON Lines: the
    identifiers in a shuffled order with one site each (the uniform draw),
    and every site shuffled (the draw by use). Both are longer than asked,
    so that a site clangd gives no answer for can be replaced."""
    sites = []
    for line in open(path, encoding="utf-8"):
        p = json.loads(line)
        if p["file"] in compiled and p["kind"] in ("use", "call", "access"):
            sites.append((p["identifier"], p["file"], p["line"], p["column"]))
    by_name = {}
    for s in sites:
        by_name.setdefault(s[0], []).append(s)
    rng = random.Random(seed)
    names = sorted(by_name)
    rng.shuffle(names)
    uniform = [rng.choice(by_name[n]) for n in names]
    rng.shuffle(sites)
    return uniform, sites


def qz_definitions(qz_where, idx, tree, name, site):
    """qz-where's definitions of name, asked from the use site (FILE:LINE:COLUMN)
    unless AT=0 is in the environment."""
    at = [] if os.environ.get("AT") == "0" else ["--at", site]
    start = time.monotonic()
    run = subprocess.run([qz_where, "-x", idx, "-d", "-k", "d"] + at + ["--", name], cwd=tree,
                         capture_output=True, text=True, errors="replace")
    took = time.monotonic() - start
    lines = []
    for line in run.stdout.splitlines():
        file, num, _ = line.split(":", 2)
        lines.append((os.path.normpath(file), int(num)))
    return lines, took


def ask_clangd(lsp, opened, tree, site):
    file = site[1]
    if file not in opened:
        text = open(os.path.join(tree, file), encoding="utf-8", errors="replace").read()
        lsp.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri_of(os.path.join(tree, file)), "languageId": "c", "version": 1, "text": text}})
        opened.add(file)
    start = time.monotonic()
    answer = lsp.request("textDocument/definition", {
        "textDocument": {"uri": uri_of(os.path.join(tree, file))},
        "position": {"line": site[2] - 1, "character": site[3] - 1}})
    took = time.monotonic() - start
    result = (answer or {}).get("result") or []
    if isinstance(result, dict):
        result = [result]
    places = []
    for loc in result:
        uri = loc.get("uri") or loc.get("targetUri")
        rng = loc.get("range") or loc.get("targetSelectionRange")
        places.append((path_of(uri, tree), rng["start"]["line"] + 1))
    return places, took


def measure(lsp, tree, out, qz_where, sites, want, label, log):
    opened = set()
    done = []
    for site in sites:
        if len(done) >= want:
            break
        clangd, clangd_time = ask_clangd(lsp, opened, tree, site)
        if not clangd:
            continue
        qz, qz_time = qz_definitions(qz_where, os.path.join(out, "idx"), tree, site[0],
                                     f"{site[1]}:{site[2]}:{site[3]}")
        held = any(c in qz for c in clangd)
        first = bool(qz) and qz[0] in clangd
        record = {"draw": label, "identifier": site[0], "site": f"{site[1]}:{site[2]}",
                  "column": site[3], "clangd": [f"{f}:{n}" for f, n in clangd], "qz": [f"{f}:{n}" for f, n in qz],
                  "held": held, "first": first, "clangd_s": clangd_time, "qz_s": qz_time}
        log.write(json.dumps(record) + "\n")
        log.flush()
        done.append(record)
    return done


def miss_class(tree, record):
    """A first guess at why qz's first answer is not clangd's, from the text
    of clangd's line; the classes are read through by hand after a run."""
    file, num = record["clangd"][0].rsplit(":", 1)
    try:
        text = open(os.path.join(tree, file), errors="replace").read().split("\n")[int(num) - 1].strip()
    except OSError:
        return "clangd's file unreadable", ""
    name = record["identifier"]
    if not re.search(r"\b%s\b" % re.escape(name), text):
        return "the name is made by a macro (## paste), not in the text", text
    if re.match(r"^(static\s+)?[A-Z_][A-Z0-9_]*\s*\(", text):
        return "a macro call defines it", text
    if text.startswith("extern ") or text.endswith(");") or re.match(r"^(struct|union|enum)\s+\w+\s*;", text):
        return "clangd answers a declaration", text
    if record["held"]:
        return "held, but another definition comes first", text
    return "other", text


def declared_only(qz_where, idx, tree, record):
    """For a site whose compiler answer is not among qz-where's definitions:
    whether qz-where, asked for the declarations too (-k dpx -K), holds
    that answer as a prototype or an extern declaration. Then clangd gave
    a declaration (its definition configured out, or in a file not built),
    and qz-where's answer says so by the kind it shows."""
    run = subprocess.run([qz_where, "-x", idx, "-d", "-k", "dpx", "-K", "--", record["identifier"]], cwd=tree,
                         capture_output=True, text=True, errors="replace")
    for line in run.stdout.splitlines():
        file, num, kind, _ = line.split(":", 3)
        if f"{os.path.normpath(file)}:{num}" in record["clangd"] and kind in ("prototype", "externvar"):
            return True
    return False


def run_definitions(qz_where, tree, out, records):
    """The same question asked of a run over the index's files instead of
    the index, all names in one run: `qz-where -d -k d --json -fFILES -e ...`.
    Adds run_held and run_first to each record."""
    names = sorted({r["identifier"] for r in records})
    args = [qz_where, "-d", "-k", "d", "--json", "-f" + os.path.join(out, "files")]
    for name in names:
        args += ["-e", name]
    start = time.monotonic()
    run = subprocess.run(args, cwd=tree, capture_output=True, text=True, errors="replace")
    took = time.monotonic() - start
    found = {}
    for line in run.stdout.splitlines():
        p = json.loads(line)
        found.setdefault(p["identifier"], []).append(f'{os.path.normpath(p["file"])}:{p["line"]}')
    for r in records:
        qz = found.get(r["identifier"], [])
        r["run_qz"] = qz
        r["run_held"] = any(c in qz for c in r["clangd"])
        r["run_first"] = bool(qz) and qz[0] in r["clangd"]
    return took, len(names)


def held_total(records):
    return sum(r["held"] or bool(r.get("declared")) for r in records)


def mark_declared(qz_where, tree, out, records):
    for r in records:
        r["declared"] = not r["held"] and declared_only(qz_where, os.path.join(out, "idx"), tree, r)


def report(label, records, tree):
    n = len(records)
    held = sum(r["held"] for r in records)
    first = sum(r["first"] for r in records)
    print(f"{label}: {n} sites; qz-where from the index holds clangd's definition for {held} "
          f"({100 * held / n:.1f} %), first for {first} ({100 * first / n:.1f} %)")
    if "run_held" in records[0]:
        held = sum(r["run_held"] for r in records)
        first = sum(r["run_first"] for r in records)
        print(f"  qz-where from a run over the same files: holds {held} ({100 * held / n:.1f} %), "
              f"first {first} ({100 * first / n:.1f} %)")
    declared = [r for r in records if not r["held"] and r.get("declared")]
    print(f"  of the sites not held, clangd answers a declaration that qz-where shows as one for "
          f"{len(declared)}: held counting those {held_total(records)} ({100 * held_total(records) / n:.1f} %)")
    ct = [r["clangd_s"] * 1000 for r in records]
    qt = [r["qz_s"] * 1000 for r in records]
    print(f"  answer ms, median / max: clangd {statistics.median(ct):.1f} / {max(ct):.0f}, "
          f"qz-where (whole process) {statistics.median(qt):.1f} / {max(qt):.0f}")
    classes = {}
    for r in records:
        if not r["first"]:
            tag = "NOT HELD" if not r["held"] else "not first"
            why, text = miss_class(tree, r)
            if r.get("declared"):
                why = "clangd answers a declaration, shown as one by qz-where -k dpx"
            classes.setdefault((tag, why), []).append(r)
            run = ""
            if "run_held" in r:
                run = " run: " + ("first" if r["run_first"] else "held" if r["run_held"] else "not held")
            print(f"  {tag:9} {r['identifier']} at {r['site']}: clangd {r['clangd']} ({text}); "
                  f"qz {r['qz'][:4]}{' ...' if len(r['qz']) > 4 else ''} ({len(r['qz'])}) [{why}]{run}")
    for (tag, why), rs in sorted(classes.items(), key=lambda kv: -len(kv[1])):
        print(f"  {len(rs):4} {tag}: {why}; e.g. {rs[0]['identifier']} ({rs[0]['clangd'][0]})")


def reask_saved(qz_where, tree, out, saved):
    """The sites and clangd's answers of an earlier run (SITES_FROM, its
    clangd.jsonl) asked of qz-where again: the same sample, so that the
    figures of two builds compare site by site. Returns the new records."""
    records = []
    with open(os.path.join(out, "clangd.jsonl"), "w") as log:
        for line in open(saved):
            r = json.loads(line)
            file, num = r["site"].rsplit(":", 1)
            site = f"{r['site']}:{r['column']}" if "column" in r else f"{file}:{num}"
            qz, r["qz_s"] = qz_definitions(qz_where, os.path.join(out, "idx"), tree, r["identifier"], site)
            r["qz"] = [f"{f}:{n}" for f, n in qz]
            r["held"] = any(c in r["qz"] for c in r["clangd"])
            r["first"] = bool(qz) and r["qz"][0] in r["clangd"]
            log.write(json.dumps(r) + "\n")
            records.append(r)
    return records


def report_saved(tree, out):
    records = [json.loads(l) for l in open(os.path.join(out, "clangd.jsonl"))]
    if os.environ.get("QZ_WHERE"):
        took, names = run_definitions(os.environ["QZ_WHERE"], tree, out, records)
        print(f"one run of qz-where over the files for {names} names: {took:.2f} s")
    report("uniform by identifier", [r for r in records if r["draw"] == "uniform"], tree)
    report("weighted by use", [r for r in records if r["draw"] == "weighted"], tree)


def main():
    if os.environ.get("REPORT_ONLY"):
        report_saved(sys.argv[1], sys.argv[2])
        return
    tree, out, qz_where = sys.argv[1], sys.argv[2], sys.argv[3]
    if os.environ.get("SITES_FROM"):
        records = reask_saved(qz_where, tree, out, os.environ["SITES_FROM"])
        print(f"the {len(records)} sites of {os.environ['SITES_FROM']} asked again")
        mark_declared(qz_where, tree, out, records)
        took, names = run_definitions(qz_where, tree, out, records)
        print(f"one run of qz-where over the files for {names} names: {took:.2f} s")
        report("uniform by identifier", [r for r in records if r["draw"] == "uniform"], tree)
        report("weighted by use", [r for r in records if r["draw"] == "weighted"], tree)
        return
    seed = int(os.environ.get("SEED", "30"))
    want_uniform = int(os.environ.get("UNIFORM", "300"))
    want_weighted = int(os.environ.get("WEIGHTED", "100"))
    index_timeout = float(os.environ.get("INDEX_TIMEOUT", "900"))
    compiled = set(open(os.path.join(out, "compiled")).read().split())
    uniform, weighted = draw_sites(os.path.join(out, "places.jsonl"), compiled, seed)

    lsp = Lsp(["clangd", f"--compile-commands-dir={tree}", "--background-index", "-j=6",
               "--log=error"], tree)
    start = time.monotonic()
    lsp.request("initialize", {
        "processId": os.getpid(), "rootUri": uri_of(tree),
        "capabilities": {"window": {"workDoneProgress": True},
                         "textDocument": {"definition": {"linkSupport": False}},
                         "offsetEncoding": ["utf-8"]},
        "initializationOptions": {}})
    lsp.notify("initialized", {})
    # The background index starts once a file is opened.
    first_file = sorted(compiled)[0]
    lsp.notify("textDocument/didOpen", {"textDocument": {
        "uri": uri_of(os.path.join(tree, first_file)), "languageId": "c", "version": 1,
        "text": open(os.path.join(tree, first_file), errors="replace").read()}})
    finished = lsp.progress_done.wait(index_timeout)
    index_time = time.monotonic() - start
    print(f"clangd background index: {'done' if finished else 'NOT done'} in {index_time:.1f} s "
          f"({len(compiled)} files compiled)")

    with open(os.path.join(out, "clangd.jsonl"), "w") as log:
        records_u = measure(lsp, tree, out, qz_where, uniform, want_uniform, "uniform", log)
        records_w = measure(lsp, tree, out, qz_where, weighted, want_weighted, "weighted", log)
    took, names = run_definitions(qz_where, tree, out, records_u + records_w)
    print(f"one run of qz-where over the files for {names} names: {took:.2f} s")
    mark_declared(qz_where, tree, out, records_u + records_w)
    report("uniform by identifier", records_u, tree)
    report("weighted by use", records_w, tree)
    lsp.request("shutdown", None, timeout=30)
    lsp.notify("exit", None)
    lsp.proc.wait(30)


if __name__ == "__main__":
    main()
