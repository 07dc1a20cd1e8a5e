#!/usr/bin/env python3
"""STRATAFIT against R's conditional logistic regression on generated data.

Every data set of the fixed sample of generate.py is written as a .SYS file
and run through STRATAFIT (USE, STRATUM SET, TOL, MODEL Y = CONSTANT + E1 +
E2 + E1*E2 + X, ESTIMATE, LR). Its printed figures are compared with R's,
kept in r_figures.csv (made by fit_r.R):

- where R fits without a warning, the report and all four LR rows must be
  printed, and every coefficient, standard error, the score and likelihood
  ratio statistics and every LR statistic must be R's figure to the printed
  digits (within half a unit of the last printed decimal);
- where R warns of an infinite coefficient, the console names as separated
  every term R flags (and perhaps more: R flags the terms whose estimates
  happen to be large where its fit stops, while the separated terms are all
  those the overlapping pairs leave free);
- where R fits without a warning, the console names no separated term.

TOL 1E-8 makes every fit converge as fully as R's; with the default TOL a
standard error can end a unit off in the fourth decimal.

Usage: run_clogit.py --bin-dir DIR [--tol T] [--verbose]
"""
import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402

MAKE_SYS = os.path.join(os.path.dirname(HERE), "tools", "make_sys.py")
TERMS = ["E1", "E2", "E12", "X"]
HALF_UNIT = 0.5e-4


def r_figures():
    figures = {}
    with open(os.path.join(HERE, "r_figures.csv")) as f:
        for row in csv.DictReader(f):
            entry = figures.setdefault(int(row["data"]), {"infinite": set()})
            if row["quantity"] == "infinite":
                entry["infinite"].add(row["term"])
            elif row["quantity"] == "warning":
                entry.setdefault("warnings", []).append(row["term"])
            else:
                entry[(row["quantity"], row["term"])] = float(row["value"])
    return figures


def number(text):
    """A printed figure; None for the dot of a term without a variance."""
    return None if text == "." else float(text)


def parse_report(text):
    """The printed figures of the output file: score, lr, coef/se per term,
    lr_term per term. Terms as TERMS names them."""
    got = {}
    m = re.search(r"Score statistic =\s+(\S+)", text)
    if m:
        got[("score", "")] = number(m.group(1))
    m = re.search(r"Likelihood ratio statistic =\s+(\S+)", text)
    if m:
        got[("lr", "")] = number(m.group(1))
    lines = text.splitlines()
    table = False
    lr = False
    pending = ""
    for line in lines:
        if '"P value"' in line:
            table = True
            continue
        if "Confidence limits" in line:
            table = False
        if "H0:  coeff = 0" in line:
            lr = True
            continue
        words = line.split()
        if not words:
            continue
        if words[-1] == "*" or words[0].endswith("*"):
            pending = words[0].rstrip("*")
            continue
        name = words[0]
        if pending:
            name = "E12" if (pending, name) == ("E1", "E2") else pending + name
            pending = ""
        if table and len(words) == 5:
            got[("coef", name)] = number(words[1])
            got[("se", name)] = number(words[2])
        elif lr and len(words) == 3:
            got[("lr_term", name)] = number(words[1])
    return got


def run_one(binary, work, rows, tol):
    labels = ",".join(generate.LABELS)
    text = "; ".join(" ".join(str(v) for v in row) for row in rows)
    subprocess.run([sys.executable, MAKE_SYS, os.path.join(work, "DATA.SYS"), "--double",
                    "--labels", labels, "--rows", text], check=True)
    with open(os.path.join(work, "RUN.CMD"), "w") as f:
        f.write("OUTPUT RES\nUSE DATA\nSTRATUM SET\nTOL %s\n" % tol)
        f.write("MODEL Y = CONSTANT + E1 + E2 + E1*E2 + X\nESTIMATE\nLR\nOUTPUT *\n")
    res = os.path.join(work, "RES.DAT")
    if os.path.exists(res):
        os.remove(res)
    proc = subprocess.run([binary], cwd=work, input=b"SUBMIT RUN\nQUIT\n",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    with open(res, "rb") as f:
        report = f.read().decode("latin-1")
    return proc.stdout.decode("latin-1"), report


def named_terms(console):
    """The terms the console names as separated (estimates infinite)."""
    names = set()
    lines = console.replace("\r", "").splitlines()
    for i, line in enumerate(lines):
        if "estimates of these terms are infinite" in line:
            for follow in lines[i + 1:]:
                if not follow.startswith("  "):
                    break
                names.add(follow.split()[0].replace("E1*E2", "E12"))
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--tol", default="1E-8")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    binary = os.path.join(os.path.abspath(args.bin_dir), "STRATAFIT")
    figures = r_figures()
    failures = []
    plain = plain_ok = flagged = flagged_named = flagged_same = 0
    with tempfile.TemporaryDirectory() as work:
        for index in sorted(figures):
            r = figures[index]
            rows = generate.generate(generate.SEED, index)
            console, report = run_one(binary, work, rows, args.tol)
            got = parse_report(report)
            if r.get("warnings"):
                failures.append("%02d: R warned %s; not in the sample's design" % (index, r["warnings"]))
                continue
            names = named_terms(console)
            if not r["infinite"]:
                plain += 1
                wrong = []
                if names:
                    wrong.append("separation named: %s" % sorted(names))
                for key, want in r.items():
                    if key == "infinite":
                        continue
                    if got.get(key) is None:
                        wrong.append("%s %s missing" % key)
                    elif abs(got[key] - want) > HALF_UNIT + 1e-9 * abs(want):
                        wrong.append("%s %s: printed %.4f, R %.6f" % (key[0], key[1], got[key], want))
                if wrong:
                    failures.append("%02d: %s" % (index, "; ".join(wrong)))
                else:
                    plain_ok += 1
                continue
            flagged += 1
            if r["infinite"] <= names:
                flagged_named += 1
                if names == r["infinite"]:
                    flagged_same += 1
                if args.verbose:
                    print("%02d: names %s, R flags %s" % (index, sorted(names), sorted(r["infinite"])))
            else:
                failures.append("%02d: R flags %s; console:\n%s" % (index, sorted(r["infinite"]),
                                                                     console[-600:]))
    print("%d of %d data sets R fits without a warning agree in every printed figure" %
          (plain_ok, plain))
    print("%d of %d data sets R flags: every flagged term named as separated, %d naming"
          " exactly R's flags" % (flagged_named, flagged, flagged_same))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
