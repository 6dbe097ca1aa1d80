#!/usr/bin/env python3
"""Compares qz-where's places with cscope's, name by name, as file:line sets.

    where_diff.py OUT TREE

OUT holds `sample` (one name a line), `files` (the files both read),
`qz.NAME` (qz-where's grep-style lines) and `cs.NAME` (cscope -L lines:
file function line text). TREE is the folder the file names are relative
to. Prints the totals, then every difference with the line's text and a
hint of what stands there, found by a small C reader of its own (today's
C: `//` to the end of the line, `/* */` not nested), then the count of
each class (side, hint)."""

import collections
import os
import re
import sys


def places_qz(path):
    out = set()
    for line in open(path, encoding="utf-8", errors="replace"):
        file, num, _ = line.split(":", 2)
        out.add((file, int(num)))
    return out


def places_cscope(path):
    out = set()
    for line in open(path, encoding="utf-8", errors="replace"):
        parts = line.split(" ", 3)
        out.add((parts[0], int(parts[2])))
    return out


IDENT = re.compile(rb"[A-Za-z_][A-Za-z0-9_]*")


def where_name_stands(data, name):
    """Maps each line to the set of states the name's tokens start in:
    code, comment, string, char, directive (a preprocessor line or its
    continuation), if0 (inside #if 0)."""
    states = collections.defaultdict(set)
    i, n, line = 0, len(data), 1
    directive = False
    at_line_start = True
    if0_depth = 0
    cond_stack = []
    name_b = name.encode()
    while i < n:
        c = data[i:i + 1]
        if c == b"\n":
            if not (i > 0 and data[i - 1:i] == b"\\"):
                directive = False
            line += 1
            at_line_start = True
            i += 1
            continue
        if c in b" \t\r\f\v":
            i += 1
            continue
        if at_line_start and c == b"#":
            directive = True
            m = re.match(rb"#\s*(\w+)\s*(\S*)", data[i:i + 200])
            if m:
                word, arg = m.group(1), m.group(2)
                if word in (b"if", b"ifdef", b"ifndef"):
                    zero = word == b"if" and arg == b"0"
                    cond_stack.append(zero)
                    if0_depth += zero
                elif word in (b"else", b"elif") and cond_stack and cond_stack[-1]:
                    cond_stack[-1] = False
                    if0_depth -= 1
                elif word == b"endif" and cond_stack:
                    if0_depth -= cond_stack.pop()
        at_line_start = False
        two = data[i:i + 2]
        if two == b"/*":
            end = data.find(b"*/", i + 2)
            end = n if end < 0 else end + 2
            for m in re.finditer(rb"\b" + re.escape(name_b) + rb"\b", data[i:end]):
                states[line + data[i:i + m.start()].count(b"\n")].add("comment")
            line += data[i:end].count(b"\n")
            i = end
            continue
        if two == b"//":
            end = i
            while True:
                end = data.find(b"\n", end)
                if end < 0:
                    end = n
                    break
                if data[end - 1:end] != b"\\":
                    break
                end += 1
            for m in re.finditer(rb"\b" + re.escape(name_b) + rb"\b", data[i:end]):
                states[line + data[i:i + m.start()].count(b"\n")].add("comment")
            line += data[i:end].count(b"\n")
            i = end
            continue
        if c in (b'"', b"'"):
            j = i + 1
            while j < n and data[j:j + 1] != c and data[j:j + 1] != b"\n":
                j += 2 if data[j:j + 1] == b"\\" else 1
            if name_b in data[i:j]:
                states[line].add("string" if c == b'"' else "char")
            i = j + 1
            continue
        m = IDENT.match(data, i)
        if m:
            if m.group(0) == name_b:
                kind = "if0" if if0_depth else "directive" if directive else "code"
                states[line].add(kind)
            i = m.end()
            continue
        i += 1
    return states


def text_class(name, text):
    """What in the line's text tells the two readings apart."""
    rest = text.replace("#" + name, "")
    if re.search(r"#\s*%s\b" % re.escape(name), text) and not re.search(r"(?<![#\\\w])%s\b" % re.escape(name), rest):
        return "only after # or ## (stringified or pasted)"
    if re.search(r"\\%s\b" % re.escape(name), text):
        return "after a backslash (assembler macro argument \\NAME)"
    if re.search(r"\\[A-Za-z]%s\b" % re.escape(name), text):
        return "a backslash and a letter before it (\\rNAME)"
    if re.match(r"\s*#\s+include\b", text):
        return "'# include' with a blank"
    return "other"


def main():
    out, tree = sys.argv[1], sys.argv[2]
    files = set(open(os.path.join(out, "files")).read().split("\n"))
    names = open(os.path.join(out, "sample")).read().split()
    total_qz = total_cs = same = 0
    classes = collections.Counter()
    examples = {}
    lines = []
    for name in names:
        qz = places_qz(os.path.join(out, "qz." + name))
        cs = places_cscope(os.path.join(out, "cs." + name))
        total_qz += len(qz)
        total_cs += len(cs)
        same += qz == cs
        for side, diff in (("qz only", qz - cs), ("cscope only", cs - qz)):
            cache = {}
            for file, num in sorted(diff):
                path = os.path.join(tree, file)
                if file not in files:
                    hint = "file not in the list"
                    text = ""
                else:
                    if file not in cache:
                        data = open(path, "rb").read()
                        cache[file] = (where_name_stands(data, name), data.split(b"\n"))
                    states, text_lines = cache[file]
                    hint = "+".join(sorted(states.get(num, {"name not on line"})))
                    text = text_lines[num - 1].decode("utf-8", "replace").strip()
                key = (side, hint, text_class(name, text))
                classes[key] += 1
                examples.setdefault(key, f"{name} {file}:{num}: {text}")
                lines.append(f"{side:11} {name} {file}:{num} [{hint}] {text}")
    print(f"names {len(names)}, equal sets {same}; places: qz-where {total_qz}, cscope {total_cs}")
    for line in lines:
        print(line)
    print("classes:")
    for key, count in classes.most_common():
        print(f"  {count:5} {key[0]} [{key[1]}] {key[2]}  e.g. {examples[key]}")


if __name__ == "__main__":
    main()
