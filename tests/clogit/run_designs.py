#!/usr/bin/env python3
"""STRATAFIT under LIMITS OFF against R on the studies of designs.py.

Each study is written as a .SYS file and run through STRATAFIT (LIMITS OFF,
USE, STRATUM SET, TOL 1E-8, MODEL Y = CONSTANT + X1 + ... + Xk, ESTIMATE,
LR). Every coefficient, standard error, the score and likelihood ratio
statistics and every LR row must be R's figure (r_designs.csv, made by
fit_designs.R) to the printed digits: within half a unit of the last
printed digit. Nothing may print as stars in the strata table.

Usage: run_designs.py --bin-dir DIR [--verbose]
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
import designs  # noqa: E402


def r_figures():
    figures = {}
    with open(os.path.join(HERE, "r_designs.csv")) as f:
        for row in csv.DictReader(f):
            figures.setdefault(row["data"], {})[(row["quantity"], row["term"])] = row["value"]
    return figures


def half_unit(text):
    """Half a unit of the last digit printed in text."""
    mantissa, _, exponent = text.upper().partition("E")
    decimals = len(mantissa.partition(".")[2])
    return 0.5 * 10.0 ** (-decimals + (int(exponent) if exponent else 0))


def parse_report(text):
    """The printed figures as text: ("score", ""), ("lr", ""), ("coef", X),
    ("se", X), ("lr_term", X)."""
    got = {}
    for key, pattern in ((("score", ""), r"Score statistic =\s+(\S+)"),
                         (("lr", ""), r"Likelihood ratio statistic =\s+(\S+)")):
        m = re.search(pattern, text)
        if m:
            got[key] = m.group(1)
    table = lr = False
    for line in text.splitlines():
        if '"P value"' in line:
            table = True
            continue
        if "Confidence limits" in line:
            table = False
        if "H0:  coeff = 0" in line:
            lr = True
            continue
        words = line.split()
        if not words or not re.fullmatch(r"X\d+", words[0]):
            continue
        if table and len(words) == 5:
            got[("coef", words[0])] = words[1]
            got[("se", words[0])] = words[2]
        elif lr and len(words) == 3:
            got[("lr_term", words[0])] = words[1]
    return got


def run_one(binary, work, name):
    rows, terms = designs.generate(name)
    names = designs.labels(terms)
    designs.write_sys(os.path.join(work, "DATA.SYS"), names, rows)
    with open(os.path.join(work, "RUN.CMD"), "w") as f:
        f.write("LIMITS OFF\nOUTPUT RES\nUSE DATA\nSTRATUM SET\nTOL 1E-8\n")
        f.write("MODEL Y = CONSTANT + %s\nESTIMATE\nLR\nOUTPUT *\n" % " + ".join(names[2:]))
    res = os.path.join(work, "RES.DAT")
    if os.path.exists(res):
        os.remove(res)
    proc = subprocess.run([binary], cwd=work, input=b"SUBMIT RUN\nQUIT\n",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    report = ""
    if os.path.exists(res):
        with open(res, "rb") as f:
            report = f.read().decode("latin-1")
    return proc.stdout.decode("latin-1"), report


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    binary = os.path.join(os.path.abspath(args.bin_dir), "STRATAFIT")
    figures = r_figures()
    failures = []
    agreed = total = 0
    with tempfile.TemporaryDirectory() as work:
        for name in designs.DESIGNS:
            console, report = run_one(binary, work, name)
            got = parse_report(report)
            wrong = []
            if "*" in "".join(l for l in report.splitlines() if "Stratum" in l):
                wrong.append("a stratum value printed as stars")
            for key, want in figures[name].items():
                total += 1
                printed = got.get(key)
                if printed is None:
                    wrong.append("%s %s missing" % key)
                elif abs(float(printed) - float(want)) > half_unit(printed) * (1 + 1e-9):
                    wrong.append("%s %s: printed %s, R %s" % (key[0], key[1], printed, want))
                else:
                    agreed += 1
            if wrong:
                failures.append("%s: %s\n%s" % (name, "; ".join(wrong), console[-800:]))
            elif args.verbose:
                print("%s: %d figures agree" % (name, len(figures[name])))
    print("%d of %d figures of %d studies agree with R to the printed digits" %
          (agreed, total, len(designs.DESIGNS)))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
