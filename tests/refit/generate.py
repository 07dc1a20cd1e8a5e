#!/usr/bin/env python3
"""Seeded generator of matched data sets for the refitting tests.

Each data set is a study of 40 to 80 matched sets of one case with 1 to 4
controls (now and then two cases with two or three controls). Every subject
has a binary exposure E, two continuous covariates X and Z whose correlation
is near 0.86 (so that holding one at its estimate and refitting without the
other differ), and a categorical variable G whose levels are coded 1, 2 and
4 (G = 4 is rare in some data sets). Within a set the cases are drawn with
probabilities proportional to exp(b'x); Z has no effect of its own.

Usage: generate.py --csv DIR [--count N] [--seed S]
  writes DIR/NN.csv (columns SET,Y,E,X,Z,G).
"""
import argparse
import math
import os
import random

SEED = 20261214
COUNT = 24
LABELS = ["SET", "Y", "E", "X", "Z", "G"]
LEVELS = [1, 2, 4]


def one_set(rng, cases, controls, beta, shares):
    size = cases + controls
    people = []
    for _ in range(size):
        e = 1 if rng.random() < 0.35 else 0
        u = rng.gauss(0.0, 1.0)
        x = round(u, 2)
        z = round(0.86 * u + math.sqrt(1 - 0.86 ** 2) * rng.gauss(0.0, 1.0), 2)
        g = rng.choices(LEVELS, shares)[0]
        people.append([0, e, x, z, g])
    left = list(range(size))
    for _ in range(cases):
        weights = []
        for i in left:
            _, e, x, z, g = people[i]
            eta = beta[0] * e + beta[1] * x + beta[2 + LEVELS.index(g)]
            weights.append(math.exp(eta))
        pick = rng.choices(left, weights)[0]
        people[pick][0] = 1
        left.remove(pick)
    people.sort(key=lambda p: -p[0])
    return people


def generate(seed, index):
    """Data set `index`: rows (SET, Y, E, X, Z, G), cases first in each set."""
    rng = random.Random(seed * 1000 + index)
    beta = [rng.uniform(-0.3, 1.0), rng.uniform(-0.6, 0.6), 0.0, rng.uniform(-0.5, 1.0),
            rng.uniform(-0.5, 1.5)]
    shares = [0.45, 0.4, rng.choice([0.15, 0.3])]
    rows = []
    for s in range(1, rng.randint(40, 80) + 1):
        if rng.random() < 0.1:
            cases, controls = 2, rng.randint(2, 3)
        else:
            cases, controls = 1, rng.randint(1, 4)
        for y, e, x, z, g in one_set(rng, cases, controls, beta, shares):
            rows.append((s, y, e, x, z, g))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--csv", required=True)
    ap.add_argument("--count", type=int, default=COUNT)
    ap.add_argument("--seed", type=int, default=SEED)
    args = ap.parse_args()
    os.makedirs(args.csv, exist_ok=True)
    for i in range(args.count):
        with open(os.path.join(args.csv, "%02d.csv" % i), "w") as f:
            f.write(",".join(LABELS) + "\n")
            for s, y, e, x, z, g in generate(args.seed, i):
                f.write("%d,%d,%d,%.2f,%.2f,%d\n" % (s, y, e, x, z, g))


if __name__ == "__main__":
    main()
