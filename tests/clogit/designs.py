#!/usr/bin/env python3
"""Seeded studies of the sizes published matched studies have, for LIMITS OFF.

Each design is a whole study: matched sets of one shape (or of a range of
shapes), a few exposures, some binary, some continuous with one decimal
(an age in years, a body-mass index), the cases of a set drawn with
probabilities proportional to exp(b'x) so the coefficients are finite.

  pairs      1:1, 800 pairs, 5 terms
  sets14     1:4, 300 sets, 6 terms
  nested     nested 1:10, 150 sets, 4 terms
  triples    1:2, 2000 sets, 3 terms
  riskset    risk-set sampling 1:20, 100 sets, 4 terms
  mn_a, mn_b m:n sets of 14 to 30 subjects with 2 to 5 cases, stratum
             values of five digits, 3 and 5 terms

Usage: designs.py --csv DIR   writes DIR/<design>.csv (SET,Y,X1..Xk) for R.
"""
import argparse
import math
import os
import random
import struct
import sys

SEED = 18181818
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
import make_sys  # noqa: E402

# name: (sets, cases per set (low, high), controls per set (low, high), terms)
DESIGNS = {
    "pairs": (800, (1, 1), (1, 1), 5),
    "sets14": (300, (1, 1), (4, 4), 6),
    "nested": (150, (1, 1), (10, 10), 4),
    "triples": (2000, (1, 1), (2, 2), 3),
    "riskset": (100, (1, 1), (20, 20), 4),
    "mn_a": (120, (2, 5), None, 3),
    "mn_b": (60, (2, 5), None, 5),
}


def covariate(rng, k):
    """Term k of one subject: binary, an age, a body-mass index in turn."""
    kind = k % 3
    if kind == 0:
        return 1 if rng.random() < 0.3 else 0
    if kind == 1:
        return round(rng.uniform(40.0, 75.0), 1)
    return round(rng.gauss(26.0, 4.0), 1)


def centre(k):
    return (0.0, 57.5, 26.0)[k % 3]


def generate(name):
    """The rows (SET, Y, X1..Xk) of a design, cases first within each set,
    and the number of terms."""
    sets, case_range, control_range, terms = DESIGNS[name]
    rng = random.Random("%d-%s" % (SEED, name))
    beta = [rng.uniform(-0.6, 0.9) * (1.0 if k % 3 == 0 else 0.08) for k in range(terms)]
    rows = []
    stratum = rng.randint(10000, 20000) if control_range is None else 0
    for s in range(sets):
        cases = rng.randint(*case_range)
        if control_range is None:
            size = rng.randint(14, 30)
            controls = size - cases
            stratum += rng.randint(1, 40)  # five digits, gaps between sets
        else:
            controls = rng.randint(*control_range)
            stratum = s + 1
        people = [[0] + [covariate(rng, k) for k in range(terms)] for _ in range(cases + controls)]
        left = list(range(len(people)))
        for _ in range(cases):
            weights = [math.exp(sum(beta[k] * (people[i][1 + k] - centre(k)) for k in range(terms)))
                       for i in left]
            pick = rng.choices(left, weights)[0]
            people[pick][0] = 1
            left.remove(pick)
        people.sort(key=lambda p: -p[0])
        for p in people:
            rows.append([stratum] + p)
    return rows, terms


def labels(terms):
    return ["SET", "Y"] + ["X%d" % (k + 1) for k in range(terms)]


def write_sys(path, names, rows):
    """A .SYS file of double values, as make_sys.py writes one."""
    records = [make_sys.int16s(30, 0, 0), b"$" * 72, make_sys.int16s(len(names), 1, 2)]
    records.extend(make_sys.label_form(n) for n in names)
    pack = struct.Struct("<%dd" % len(names)).pack
    records.extend(pack(*map(float, row)) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x4b")
        f.write(b"".join(make_sys.frame(r) for r in records))
        f.write(b"\x82")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--csv", required=True)
    args = ap.parse_args()
    os.makedirs(args.csv, exist_ok=True)
    for name in DESIGNS:
        rows, terms = generate(name)
        with open(os.path.join(args.csv, name + ".csv"), "w") as f:
            f.write(",".join(labels(terms)) + "\n")
            for row in rows:
                f.write(",".join(str(v) for v in row) + "\n")


if __name__ == "__main__":
    main()
