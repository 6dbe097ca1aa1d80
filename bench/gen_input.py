#!/usr/bin/env python3
"""Writes the generated benchmark input: C-like files that hold exactly
1,000,000 distinct identifiers and 10,000,000 references to them.

    gen_input.py DIR

The output depends on nothing but this file: a fixed 64-bit LCG drives every
choice, so every machine gets the same bytes.

Layout: FILES files gen00.c ... Each identifier is declared once
("extern int NAME;", one reference: "extern" and "int" are reserved words),
the declarations spread over the files; the remaining 9,000,000 references
stand in statement lines of 1 to 8 identifiers each, picked with a skew
towards low numbers, as real code uses a few names often and most rarely.
Comments and string literals between them hold identifier-like words that
must not count. Every name contains a digit, so none is a reserved word.
"""

import os
import sys

IDENTIFIERS = 1_000_000
REFERENCES = 10_000_000
FILES = 10

FIRST = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_"
CODE = "0123456789abcdefghijklmnopqrstuvwxyz"
TAIL = "abcdefghijklmnopqrstuvwxyz_0123456789"
MASK = (1 << 64) - 1


class Lcg:
    def __init__(self, seed):
        self.x = seed & MASK

    def next(self):
        self.x = (self.x * 6364136223846793005 + 1442695040888963407) & MASK
        return self.x >> 11  # 53 bits

    def below(self, n):
        return self.next() % n

    def unit(self):
        return self.next() / float(1 << 53)


def make_names(rng):
    # (first character, three code characters) is different for every i,
    # so the names are distinct whatever tail follows; the digit after the
    # code keeps every name out of the reserved words.
    names = []
    for i in range(IDENTIFIERS):
        q = i // len(FIRST)
        code = CODE[q // 1296] + CODE[(q // 36) % 36] + CODE[q % 36]
        name = FIRST[i % len(FIRST)] + code + str(i % 10)
        r = rng.next()
        tail_len = r % 9
        if r % 97 == 0:
            tail_len = 30 + r % 40  # a few longer than the 32 shown in the report
        if tail_len:
            r2 = rng.next()
            tail = []
            for _ in range(tail_len):
                tail.append(TAIL[r2 % len(TAIL)])
                r2 = r2 // len(TAIL) or rng.next()
            name += "".join(tail)
        names.append(name)
    return names


OPS = [" = ", " + ", " - ", " * ", ", ", " == ", " && ", "->", ".", " | "]


def main():
    out_dir = sys.argv[1]
    rng = Lcg(0x5EED_0175_349D)
    names = make_names(rng)
    uses_left = REFERENCES - IDENTIFIERS
    per_file_decls = IDENTIFIERS // FILES
    per_file_uses = uses_left // FILES
    total_refs = 0
    for f in range(FILES):
        lines = [f"/* generated benchmark input, file {f} of {FILES} */\n"]
        decl_from = f * per_file_decls
        decls = names[decl_from:decl_from + per_file_decls]
        uses = per_file_uses if f < FILES - 1 else uses_left - per_file_uses * (FILES - 1)
        # Declarations and statements interleave: every 4th declaration is
        # followed by a function-sized run of statements.
        d = 0
        while d < len(decls) or uses > 0:
            for _ in range(4):
                if d < len(decls):
                    lines.append(f"extern int {decls[d]};\n")
                    d += 1
                    total_refs += 1
            if uses <= 0:
                continue
            head = names[int(IDENTIFIERS * rng.unit() ** 3)]
            lines.append(f"static void {head}(void)\n{{\n")
            total_refs += 1
            uses -= 1
            body = 2 + rng.below(30)
            for _ in range(body):
                if uses <= 0:
                    break
                sel = rng.below(16)
                if sel == 0:
                    # A name in a comment is no reference.
                    lines.append(f"\t/* {names[rng.below(IDENTIFIERS)]} is not counted here */\n")
                    continue
                if sel == 2:
                    # Nor is one in a string.
                    callee = names[int(IDENTIFIERS * rng.unit() ** 3)]
                    lines.append(f'\t{callee}("{names[rng.below(IDENTIFIERS)]} in a string");\n')
                    uses -= 1
                    total_refs += 1
                    continue
                k = min(1 + rng.below(8), uses)
                parts = []
                for j in range(k):
                    parts.append(names[int(IDENTIFIERS * rng.unit() ** 3)])
                    if j + 1 < k:
                        parts.append(OPS[rng.below(len(OPS))])
                uses -= k
                total_refs += k
                stmt = "".join(parts)
                if sel == 1:
                    lines.append("\t" + stmt + '; /* "quoted" int char */\n')
                elif sel == 3:
                    lines.append("\t" + stmt + " + 0x1F;\n")
                elif sel == 4:
                    lines.append("\tif (" + stmt + ") return;\n")
                else:
                    lines.append("\t" + stmt + ";\n")
            lines.append("}\n")
        with open(os.path.join(out_dir, f"gen{f:02d}.c"), "w", encoding="ascii") as fh:
            fh.write("".join(lines))
    if total_refs != REFERENCES:
        raise SystemExit(f"made {total_refs} references, not {REFERENCES}")


if __name__ == "__main__":
    main()
