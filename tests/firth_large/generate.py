#!/usr/bin/env python3
"""Writes a matched study of sets of one case and four controls for dcv.

Six terms, as a cohort of adults might carry them: AGE in years, BMI,
SMOKE, DIAB and HYP (0/1) and ALC (drinks a day). In each set the case is
drawn among the five subjects with weights exp(b'x); it is written first.

  generate.py SETS SEED FILE         (DIAB.DAT: generate.py 1000 4 DIAB.DAT)
"""
import math
import random
import sys

BETA = {"AGE": 0.03, "BMI": 0.05, "SMOKE": 0.4, "DIAB": 0.55, "HYP": 0.3, "ALC": 0.2}


def make(sets, seed, path):
    rng = random.Random(seed)
    names = list(BETA)
    rows = []
    for s in range(1, sets + 1):
        subjects = []
        for _ in range(5):
            subjects.append({"AGE": round(rng.gauss(55, 8)), "BMI": round(rng.gauss(26, 4), 1),
                             "SMOKE": int(rng.random() < 0.3), "DIAB": int(rng.random() < 0.12),
                             "HYP": int(rng.random() < 0.25), "ALC": round(rng.expovariate(1), 1)})
        weights = [math.exp(sum(BETA[n] * x[n] for n in names)) for x in subjects]
        u = rng.random() * sum(weights)
        case = 0
        while u > weights[case]:
            u -= weights[case]
            case += 1
        case = min(case, 4)
        for i in [case] + [i for i in range(5) if i != case]:
            rows.append([s, int(i == case)] + [subjects[i][n] for n in names])
    with open(path, "w") as f:
        f.write("SET D " + " ".join(names) + "\n")
        for r in rows:
            f.write(" ".join(str(v) for v in r) + "\n")


if __name__ == "__main__":
    make(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3])
