#!/usr/bin/env python3
"""The two halves of bench/kinds_vs_ctags.

  kinds_classes.py keys <TAGS     the NAME\tFILE\tLINE\tLETTER keys of a tags file
  kinds_classes.py table OUT      the agreement table, and the classes of the
                                  entries missed, from OUT/*.keys
"""
import collections
import os
import re
import subprocess
import sys

KINDS = [("f", "function definitions"), ("p", "prototypes"), ("d", "macros"),
         ("s", "structs"), ("u", "unions"), ("g", "enums"), ("e", "enumerators"),
         ("t", "typedefs"), ("v", "variables"), ("m", "members")]


def keys():
    for raw in sys.stdin.buffer:
        if raw.startswith(b"!_TAG_"):
            continue
        line = raw.rstrip(b"\n")
        name, path, rest = line.split(b"\t", 2)
        fields = rest.rsplit(b';"\t', 1)[1].split(b"\t")
        number = next(f[5:] for f in fields if f.startswith(b"line:"))
        sys.stdout.buffer.write(b"\t".join([name, path, number, fields[0]]) + b"\n")


def read_keys(path):
    with open(path, "rb") as f:
        for raw in f:
            yield raw.rstrip(b"\n").decode("latin-1").split("\t")


def recorded(qz, path, cache={}):
    """(name cut to 32, line) of every reference qz's own report has for one file."""
    if path not in cache:
        got = set()
        try:
            text = subprocess.run([qz, "-r", "-w254", path], capture_output=True, timeout=60).stdout
        except subprocess.TimeoutExpired:
            text = b""
        name = None
        for raw in text.decode("latin-1").split("\n"):
            m = re.match(r"^(\S+)\s+:(.*)$", raw)
            if m:
                name, rest = m.group(1), m.group(2)
            elif name and re.match(r"^\s+[0-9]", raw):
                rest = raw
            else:
                name = None
                continue
            for n in rest.split():
                got.add((name, n))
        cache.clear()  # one file at a time: the misses come sorted by name, not file
        cache[path] = got
    return cache[path]


def line_of(path, number, cache={}):
    """The text of one line of a file (the files come sorted, so one is kept)."""
    if path not in cache:
        cache.clear()
        try:
            with open(path, "rb") as f:
                cache[path] = f.read().decode("latin-1").split("\n")
        except OSError:
            cache[path] = []
    lines = cache[path]
    n = int(number)
    return lines[n - 1] if 0 < n <= len(lines) else ""


def table(out):
    total = collections.Counter()
    for name, path, line, kind in read_keys(out + "/ctags.keys"):
        total[kind] += 1
    # Where qz has the same name on the same line with another kind.
    qz_at = {}
    for name, path, line, kind in read_keys(out + "/extra.keys"):
        qz_at.setdefault((name, path, line), set()).add(kind)
    missed = collections.Counter()
    classes = collections.Counter()
    samples = collections.defaultdict(list)
    qz = os.environ.get("QZ", "qz")
    # qz's own report reads as qz does: it tells what a stretch hidden by
    # that reading holds, so it is asked only of the tags made in it.
    ask_report = os.environ.get("QZ_READING", "qz") == "qz"
    misses = sorted(read_keys(out + "/missed.keys"), key=lambda k: (k[1], k[0]))
    anon = collections.Counter()
    hidden = collections.Counter()
    for name, path, line, kind in misses:
        missed[kind] += 1
        other = qz_at.get((name, path, line))
        if name.startswith("__anon"):
            anon[kind] += 1
            cls = "no name in the source (ctags' __anon names)"
        elif other:
            cls = "ctags %s, qz %s" % (kind, "/".join(sorted(other)))
        elif ask_report and (name[:32], line) not in recorded(qz, path):
            hidden[kind] += 1
            cls = "ctags %s, not a reference in qz's report (qz reads it as comment or literal)" % kind
        else:
            cls = "ctags %s, qz none" % kind
        classes[cls] += 1
        if len(samples[cls]) < 8:
            samples[cls].append("%s:%s: %s" % (path, line, name))
    extra = collections.Counter(k for _, _, _, k in read_keys(out + "/extra.keys"))
    print("| kind | ctags entries | found by qz, same kind | agreement | less ctags' __anon names |"
          " of the names qz records there | qz entries ctags lacks |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    sums = [0, 0, 0, 0, 0]
    for letter, label in KINDS:
        t = total[letter]
        found = t - missed[letter]
        named = t - anon[letter]
        seen = named - hidden[letter]
        sums = [sums[0] + t, sums[1] + found, sums[2] + named, sums[3] + seen, sums[4] + extra[letter]]
        print("| %s (%s) | %d | %d | %.2f %% | %.2f %% of %d | %.2f %% of %d | %d |" % (
            label, letter, t, found, 100.0 * found / max(t, 1), 100.0 * found / max(named, 1), named,
            100.0 * found / max(seen, 1), seen, extra[letter]))
    print("| all | %d | %d | %.2f %% | %.2f %% of %d | %.2f %% of %d | %d |" % (
        sums[0], sums[1], 100.0 * sums[1] / max(sums[0], 1), 100.0 * sums[1] / max(sums[2], 1), sums[2],
        100.0 * sums[1] / max(sums[3], 1), sums[3], sums[4]))
    print()
    print("Entries of ctags missed, by class:")
    for cls, n in classes.most_common():
        print("%9d  %s" % (n, cls))
        for s in samples[cls][:4]:
            print("             %s" % s)
    print()
    print("Entries of qz that ctags lacks, by class:")
    ctags_at = {}
    for name, path, line, kind in read_keys(out + "/missed.keys"):
        ctags_at.setdefault((name, path, line), set()).add(kind)
    extra_classes = collections.Counter()
    extra_samples = collections.defaultdict(list)
    for name, path, line, kind in sorted(read_keys(out + "/extra.keys"), key=lambda k: (k[1], k[0])):
        other = ctags_at.get((name, path, line))
        cls = "qz %s, ctags %s" % (kind, "/".join(sorted(other)) if other else "none")
        if kind == "p" and not other and re.match(
                r"^\s*((static|extern|const)\s+)*" + re.escape(name) + r"\s*\(", line_of(path, line)):
            cls = "qz p, ctags none: a macro used as a statement (one declaration of the macro, as qz reads it)"
        extra_classes[cls] += 1
        if len(extra_samples[cls]) < 8:
            extra_samples[cls].append("%s:%s: %s" % (path, line, name))
    for cls, n in extra_classes.most_common():
        print("%9d  %s" % (n, cls))
        for s in extra_samples[cls][:4]:
            print("             %s" % s)


if __name__ == "__main__":
    if sys.argv[1] == "keys":
        keys()
    else:
        table(sys.argv[2])
