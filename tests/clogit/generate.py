#!/usr/bin/env python3
"""Seeded generator of realistic matched case-control data sets.

Each data set is a study of 20 to 60 matched sets: mostly one case with 1
to 7 controls, some sets of 2 cases with 2 or 3 controls, and now and then
a set whose case or controls were lost (an empty group), at times a pool
of more than 10 controls without a case. Every subject has
two binary exposures E1 and E2 (their interaction enters the model too) and
a continuous covariate X (a body-mass index, one decimal). Within a set the
case or cases are drawn with probabilities proportional to exp(b'x), so
the coefficients are finite. One data set in eight is made separated: the
rare exposure E2 is seen in cases only, and its estimate grows without
bound.

Usage: generate.py --csv DIR [--count N] [--seed S]
  writes DIR/NN.csv (columns SET,Y,E1,E2,E12,X) for the R script.
"""
import argparse
import math
import os
import random

SEED = 20261213
COUNT = 50
LABELS = ["SET", "Y", "E1", "E2", "X"]


def one_set(rng, cases, controls, beta, p1, p2, separated):
    """Subjects (y, e1, e2, x) of one matched set."""
    size = cases + controls
    people = []
    for _ in range(size):
        e1 = 1 if rng.random() < p1 else 0
        e2 = 1 if rng.random() < p2 else 0
        x = round(rng.gauss(26.0, 4.0), 1)
        people.append([0, e1, e2, x])
    # Cases drawn one after another in proportion to exp(b'x).
    left = list(range(size))
    for _ in range(cases):
        weights = []
        for i in left:
            _, e1, e2, x = people[i]
            eta = beta[0] * e1 + beta[1] * e2 + beta[2] * e1 * e2 + beta[3] * (x - 26.0)
            weights.append(math.exp(eta))
        pick = rng.choices(left, weights)[0]
        people[pick][0] = 1
        left.remove(pick)
    if separated:
        for p in people:
            if p[0] == 0:
                p[2] = 0
    return people


def generate(seed, index):
    """Data set `index` of the sample: a list of rows (SET, Y, E1, E2, X),
    cases before controls within each set."""
    rng = random.Random(seed * 1000 + index)
    beta = [rng.uniform(-0.2, 1.2), rng.uniform(-0.5, 1.5), rng.uniform(-1.0, 0.8),
            rng.uniform(-0.08, 0.12)]
    p1 = rng.uniform(0.2, 0.5)
    p2 = rng.uniform(0.08, 0.35)
    separated = index % 8 == 5
    if separated:
        p2 = rng.uniform(0.05, 0.12)
    rows = []
    for s in range(1, rng.randint(20, 60) + 1):
        r = rng.random()
        if r < 0.12:
            cases, controls = 2, rng.randint(2, 3)
        else:
            cases, controls = 1, rng.randint(1, 7)
        people = one_set(rng, cases, controls, beta, p1, p2, separated)
        if rng.random() < 0.04:
            # a set that lost its case or its controls
            keep = rng.choice([0, 1])
            people = [p for p in people if p[0] == keep]
            if keep == 0 and rng.random() < 0.5:
                # a pool of more than 10 controls without a case
                extra = one_set(rng, 0, rng.randint(11, 13) - len(people), beta, p1, p2, False)
                people.extend(extra)
        people.sort(key=lambda p: -p[0])
        for y, e1, e2, x in people:
            rows.append((s, y, e1, e2, x))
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
            f.write("SET,Y,E1,E2,E12,X\n")
            for s, y, e1, e2, x in generate(args.seed, i):
                f.write("%d,%d,%d,%d,%d,%.1f\n" % (s, y, e1, e2, e1 * e2, x))


if __name__ == "__main__":
    main()
