#!/usr/bin/env python3
"""A shift of a term changes nothing in a matched analysis: within every
stratum each case set's sum moves by the same amount. This runs each design
of this folder as it is and with its shifted terms moved by 1E3, 1E6, 1E8
and 1E9 (dcv converts the data file; the values are written as decimals,
so the shifted ones are exact), through ESTIMATE, LR, TEST, FIRTH and
EXACT, and requires every printed figure of a shifted run to be the
unshifted run's, within one unit of the last printed decimal (or two
parts in a million of a figure of more digits than that: a decimal such as
.893 stored as 1E9 + .893 keeps about seven of its digits). Every line of
the reports is compared, dots, degrees of freedom and messages included.

Usage: run_shifts.py --bin-dir DIR [--verbose]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from decimal import Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
SHIFTS = ["0", "1000", "1000000", "100000000", "1000000000"]

FULL = ["ESTIMATE", "LR", "TEST", "FIRTH"]
EXACT = ["ESTIMATE", "EXACT"]

# data file, the columns shifted, then the models with their commands.
DESIGNS = [
    ("pairs.DAT", ["E"], [("E", ["ESTIMATE", "FIRTH", "EXACT"])]),
    ("seed3.DAT", ["X1", "E", "C"], [("X1 + E + C", FULL), ("E + C", EXACT)]),
    ("seed8.DAT", ["X1", "E", "C"], [("X1 + E + C + G", FULL), ("E + C", EXACT)]),
    # E alone separates the groups: whether full Newton steps meet the
    # convergence rule on the way out depends on rounding, and with it
    # whether ESTIMATE's report stands beside the notice (~: not compared).
    ("seed18.DAT", ["X1", "E", "C"], [("X1 + E + C + G", FULL), ("E + C", ["~ESTIMATE", "EXACT"])]),
    ("seed27.DAT", ["X1", "E", "C"], [("X1 + E + C", FULL), ("E + C", EXACT)]),
]

NUMBER = re.compile(r"-?\d*\.\d+|-?\d+")


def shifted_data(source, columns, shift, target):
    with open(source) as f:
        lines = f.read().splitlines()
    names = lines[1].split()
    moved = [names.index(c) for c in columns]
    out = lines[:2]
    for line in lines[2:]:
        values = line.split()
        for i in moved:
            values[i] = str(Decimal(values[i]) + Decimal(shift))
        out.append(" ".join(values))
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


def run(bin_dir, work, design, shift):
    source, columns, models = design
    shifted_data(os.path.join(HERE, source), columns, shift, os.path.join(work, "D.DAT"))
    subprocess.run([os.path.join(bin_dir, "dcv"), "D"], cwd=work, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True, timeout=60)
    commands = ["USE D", "STRATUM SET", "TOL 1E-8"]
    for terms, steps in models:
        commands.append("MODEL Y = CONSTANT + " + terms)
        commands.extend(steps)
    commands.append("QUIT")
    typed = "\n".join(c.lstrip("~") for c in commands) + "\n"
    done = subprocess.run([os.path.join(bin_dir, "STRATAFIT")], cwd=work, input=typed.encode(),
                          capture_output=True, timeout=300)
    text = done.stdout.decode("latin-1")
    # What each command printed after its prompt, less the fits' iteration
    # lines, which may take another path to the same estimate.
    chunks = text[text.index(">"):].split(">")[1:]
    if len(chunks) != len(commands):
        return [f"{len(chunks)} prompts for {len(commands)} commands"]
    lines = []
    for command, chunk in zip(commands, chunks):
        if command.startswith("~"):
            continue
        lines.extend(line for line in chunk.splitlines()
                     if line.strip() and "Step " not in line and "step halving" not in line)
    return lines


def last_unit(token):
    return 10.0 ** -(len(token) - token.index(".") - 1) if "." in token else 1.0


def same_figures(want, got):
    """The first line that differs beyond one unit of the last decimal."""
    if len(want) != len(got):
        return f"{len(got)} lines instead of {len(want)}"
    for a, b in zip(want, got):
        ta, tb = NUMBER.findall(a), NUMBER.findall(b)
        if NUMBER.sub("#", a) != NUMBER.sub("#", b) or len(ta) != len(tb):
            return f"{b!r} instead of {a!r}"
        for x, y in zip(ta, tb):
            allowed = max(1.0001 * max(last_unit(x), last_unit(y)), 2e-6 * abs(float(x)))
            if abs(float(x) - float(y)) > allowed:
                return f"{b!r} instead of {a!r}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    bin_dir = os.path.abspath(args.bin_dir)
    failures = 0
    runs = 0
    for design in DESIGNS:
        reference = None
        for shift in SHIFTS:
            work = tempfile.mkdtemp(prefix="shifts_")
            try:
                lines = run(bin_dir, work, design, shift)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            runs += 1
            if reference is None:
                reference = lines
                if args.verbose:
                    print("\n".join(lines))
                continue
            problem = same_figures(reference, lines)
            if problem:
                failures += 1
                print(f"FAIL {design[0]} shifted by {shift}: {problem}")
    print(f"{runs - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
