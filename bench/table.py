#!/usr/bin/env python3
"""Prints the benchmark table (Markdown) from hyperfine's JSON and the
/usr/bin/time reports that bench/run leaves in its results folder.

    table.py RESULTS NAMES OUT INPUT...
"""

import json
import os
import re
import sys

# The targets: (label, row, against row, limit on row / against row).
TARGETS = {
    "kernel": [("qz / cat", "qz", "cat", 2.0), ("qz / ctags -x", "qz", "ctags -x", 0.12)],
    "tree": [
        ("qz / cat", "qz", "cat", 1.2),
        ("qz / ctags -x", "qz", "ctags -x", 0.04),
        ("qz, 2 cores / cat, 2 cores", "qz, 2 cores", "cat, 2 cores", 3.0),
        ("qz, 1 core / cat, 1 core", "qz, 1 core", "cat, 1 core", 5.0),
    ],
}
RSS_LIMIT_KB = {"tree": 850_000_000 // 1024}  # 850 MB
LINEAR_LIMIT = 2.1
GENERATED_LIMIT_S = 1.5

DESCRIPTION = {
    "kernel": "every *.c and *.h under kernel/ of Linux 6.1",
    "generated": "1,000,000 distinct identifiers, 10,000,000 references",
    "tree": "every *.c and *.h of the whole Linux 6.1 tree",
    "linear": "linear cost: the whole tree named once and twice in the Names file",
}


def tag(name):
    return re.sub(r"[^a-z0-9]", "_", name)


def load(results, input_name):
    path = os.path.join(results, input_name + ".json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return {r["command"]: r for r in json.load(f)["results"]}


def rss_kb(results, input_name, command):
    path = os.path.join(results, f"{input_name}.{tag(command)}.time")
    try:
        with open(path) as f:
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
            return int(m.group(1)) if m else None
    except OSError:
        return None


def stats(names, input_name):
    try:
        with open(os.path.join(names, input_name + ".stats")) as f:
            files, lines, size = (int(x) for x in f.read().split())
            return files, lines, size
    except (OSError, ValueError):
        return None


def unique_symbols(out, input_name, console="qz.console"):
    try:
        with open(os.path.join(out, input_name, console)) as f:
            m = re.search(r"Unique    Symbols: (\d+)", f.read())
            return int(m.group(1)) if m else None
    except OSError:
        return None


def seconds(x):
    return f"{x:.3f}" if x < 10 else f"{x:.1f}"


def mb(kb):
    return "" if kb is None else f"{kb / 1024:.0f} MB"


def verdict(ok):
    return "met" if ok else "**missed**"


def table(results, names, out, input_name):
    res = load(results, input_name)
    if res is None:
        return [f"({input_name}: no results)"]
    lines = []
    st = stats(names, "tree" if input_name == "linear" else input_name)
    head = f"### {input_name}: {DESCRIPTION[input_name]}"
    if st:
        files, nlines, size = st
        head += f" ({files:,} files, {size / 1e6:,.1f} MB, {nlines:,} lines)"
    lines.append(head)
    lines.append("")
    if input_name in ("tree", "linear"):
        try:
            with open(os.path.join(names, "tree.excluded")) as f:
                left_out = sum(1 for _ in f)
            lines.append(
                f"{left_out} files with an #include that would end qz's run are left out "
                "for every command (bench/work/names/tree.excluded)."
            )
            lines.append("")
        except OSError:
            pass
    qz = res.get("qz")
    lines.append("| command | median s | min s | max s | qz / command | peak RSS |")
    lines.append("|---|---:|---:|---:|---:|---:|")
    for name, r in res.items():
        ratio = f"{qz['median'] / r['median']:.2f}" if qz and r["median"] > 0 else ""
        lines.append(
            f"| {name} | {seconds(r['median'])} | {seconds(r['min'])} | {seconds(r['max'])} "
            f"| {ratio} | {mb(rss_kb(results, input_name, name))} |"
        )
    lines.append("")
    if qz is None:
        return lines
    u = unique_symbols(out, input_name)
    if u is not None:
        lines.append(f"qz counted {u:,} unique symbols.")
    checks = []
    for label, row, peer, limit in TARGETS.get(input_name, []):
        if row in res and peer in res:
            v = res[row]["median"] / res[peer]["median"]
            checks.append(f"{label} = {v:.2f} (target <= {limit}: {verdict(v <= limit)})")
    if input_name in RSS_LIMIT_KB:
        kb = rss_kb(results, input_name, "qz")
        if kb is not None:
            checks.append(f"qz peak RSS = {mb(kb)} (target <= 850 MB: {verdict(kb <= RSS_LIMIT_KB[input_name])})")
    twice = res.get("qz, tree twice")
    if twice is not None:
        v = twice["median"] / qz["median"]
        checks.append(f"tree twice / once = {v:.2f} (target <= {LINEAR_LIMIT}: {verdict(v <= LINEAR_LIMIT)})")
    if input_name == "generated":
        v = qz["median"]
        checks.append(f"qz = {v:.2f} s (target <= {GENERATED_LIMIT_S} s: {verdict(v <= GENERATED_LIMIT_S)})")
    if input_name == "generated" and "gtags" not in res:
        checks.append("gtags left out: one run takes about five minutes here (GTAGS_GENERATED=1 times it)")
    for c in checks:
        lines.append(f"- {c}")
    lines.append("")
    return lines


def main():
    results, names, out = sys.argv[1:4]
    for input_name in sys.argv[4:]:
        print("\n".join(table(results, names, out, input_name)))


if __name__ == "__main__":
    main()
