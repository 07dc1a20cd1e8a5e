#!/usr/bin/env python3
"""Compares two results files that SAVE wrote, field by field.

  same_results.py WANT GOT

SAVE prints 17 significant digits, every bit of a double. The Windows
maths library may round exp, log and the normal quantile one bit apart
from the Linux one, so the same study can differ in the last digits there.
Fields must be equal as text, or both numbers within 1E-12 of each other
relatively: a tail probability magnifies a last-bit difference of its
statistic (P of 1.7E-11 moves 2E-14 relatively when chi-square at 45 moves
6E-16), and 1E-12 is still far below any digit the report prints. Exits 1, naming the first field that differs, otherwise 0.
"""
import csv
import math
import sys


def close(a, b):
    try:
        x, y = float(a), float(b)
    except ValueError:
        return False
    if math.isinf(x) or math.isinf(y) or math.isnan(x) or math.isnan(y):
        return False
    return abs(x - y) <= 1e-12 * max(abs(x), abs(y))


def main():
    with open(sys.argv[1], newline="") as f:
        want = list(csv.reader(f))
    with open(sys.argv[2], newline="") as f:
        got = list(csv.reader(f))
    if len(want) != len(got):
        print("%s has %d rows, %s %d" % (sys.argv[1], len(want), sys.argv[2], len(got)))
        return 1
    for line, (w, g) in enumerate(zip(want, got), 1):
        if len(w) != len(g):
            print("line %d: %d fields against %d" % (line, len(w), len(g)))
            return 1
        for column, (a, b) in enumerate(zip(w, g), 1):
            if a != b and not close(a, b):
                print("line %d, field %d: %s against %s" % (line, column, a, b))
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
