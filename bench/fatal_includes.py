#!/usr/bin/env python3
"""Splits a Names file into the files that qz can list and those holding an
#include that ends its run.

    fatal_includes.py ROOT NAMES KEPT EXCLUDED

An #include whose name does not begin with '<' or '"' (a computed include
such as "#include CONFIG_UNCOMPRESS_INCLUDE"), or whose name is not closed
before the end of the file, is a fatal error for qz: the run stops there,
and every later file of the Names file would go unlisted. The whole Linux
tree has a few dozen such files; the benchmark leaves them out for qz and
the peers alike, so that every command reads the same files.

The test is on the raw text, comments and strings included, so it may leave
out a file that qz would list; never the other way round.
"""

import re
import sys

DIRECTIVE = re.compile(rb"#include(?![A-Za-z0-9_])")


def is_fatal(data):
    # The text-mode rule: CR dropped, Ctrl-Z ends the data.
    z = data.find(b"\x1a")
    if z >= 0:
        data = data[:z]
    data = data.replace(b"\r", b"")
    for m in DIRECTIVE.finditer(data):
        i = m.end()
        while i < len(data) and data[i] in b" \t\n":
            i += 1
        if i == len(data):
            return True
        opener = data[i:i + 1]
        if opener == b"<":
            closer = b">"
        elif opener == b'"':
            closer = b'"'
        else:
            return True
        if data.find(closer, i + 1) < 0:
            return True
    return False


def main():
    root, names, kept_path, excluded_path = sys.argv[1:5]
    with open(names, "rb") as f:
        files = f.read().split(b"\n")
    if files and files[-1] == b"":
        files.pop()
    kept, excluded = [], []
    for name in files:
        with open(root.encode() + b"/" + name, "rb") as f:
            (excluded if is_fatal(f.read()) else kept).append(name)
    with open(kept_path, "wb") as f:
        f.write(b"".join(n + b"\n" for n in kept))
    with open(excluded_path, "wb") as f:
        f.write(b"".join(n + b"\n" for n in excluded))


if __name__ == "__main__":
    main()
