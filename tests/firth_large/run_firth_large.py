#!/usr/bin/env python3
"""FIRTH on a study of realistic size against R's penalized-likelihood
profile (reference.R, whose figures are kept in reference.txt).

DIAB.DAT holds 1,000 sets of one case and four controls with six terms
(generate.py, seed 4). At this size l* is a sum over 1,000 strata and its
rounding noise is larger than at the small sizes of the unit tests: a
refit on the profile that stops there must still count as converged, or
a limit is lost. dcv converts the file, STRATAFIT runs FIRTH under LIMITS
OFF, and every printed figure of the limits table, and l* at the estimate
and at 0, must be R's to the printed digits (within half a unit of the
last one, and a millionth for the two references' own tolerances).

Usage: run_firth_large.py --bin-dir DIR
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TERMS = ["AGE", "BMI", "SMOKE", "DIAB", "HYP", "ALC"]
COMMANDS = f"""LIMITS OFF
USE DIAB
STRATUM SET
MODEL D = CONSTANT + {' + '.join(TERMS)}
ESTIMATE
FIRTH
QUIT
"""


def reference():
    terms = {}
    with open(os.path.join(HERE, "reference.txt")) as f:
        for line in f:
            words = line.split()
            if words[0] == "M":
                at_estimate, at_zero = float(words[1]), float(words[2])
            elif words[0] == "T":
                terms[words[1]] = [float(w) for w in words[2:5]]
    return at_estimate, at_zero, terms


def agrees(text, want):
    decimals = len(text.partition(".")[2])
    return abs(float(text) - want) <= 0.5 * 10.0 ** -decimals + 1e-6 * max(1.0, abs(want))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    args = ap.parse_args()
    args.bin_dir = os.path.abspath(args.bin_dir)
    at_estimate, at_zero, terms = reference()
    faults = []
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(os.path.join(HERE, "DIAB.DAT"), work)
        subprocess.run([os.path.join(args.bin_dir, "dcv"), "DIAB"], cwd=work, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        run = subprocess.run([os.path.join(args.bin_dir, "STRATAFIT")], cwd=work,
                             input=COMMANDS.encode(), capture_output=True, timeout=120)
    text = run.stdout.decode("latin-1").replace("\r", "")
    lines = text.splitlines()
    for label, want in (("Penalized log likelihood at estimate =", at_estimate),
                        ("Penalized log likelihood at 0 =", at_zero)):
        got = [ln.split("=")[1].split()[0] for ln in lines if label in ln]
        if len(got) != 1 or not agrees(got[0], want):
            faults.append(f"{label} {got} against R's {want:.4f}")
    start = next((i for i, ln in enumerate(lines) if "Profile penalized likelihood limits" in ln),
                 None)
    if start is None:
        faults.append("no table of profile limits")
    else:
        rows = {ln.split()[0]: ln.split()[1:] for ln in lines[start:] if ln.split()[:1] and
                ln.split()[0] in TERMS}
        for term in TERMS:
            estimate, lower, upper = terms[term]
            want = [lower, estimate, upper] + [math.exp(v) for v in (lower, estimate, upper)]
            got = rows.get(term, [])
            if len(got) != 6 or not all(agrees(g, w) for g, w in zip(got, want)):
                faults.append(f"{term}: printed {' '.join(got)}; R: "
                              + " ".join(f"{w:.4f}" for w in want))
    for fault in faults:
        print(fault)
    if faults:
        print(text)
        return 1
    print(f"{len(TERMS)} terms' profile limits agree with R")
    return 0


if __name__ == "__main__":
    sys.exit(main())
