#!/usr/bin/env python3
"""SAVE and COMBINE end to end: the saved figures against R and the report.

The worked example's infertility and endometrial cancer studies, the
bdendo11 CSV of tests/csv, the seeded design with a factor of references.R
and the daily counts of tests/designs (under COUNTS, with their
quasi-likelihood rows) are read as CSV files, fitted, combined and tested,
and saved. Every figure R gives (figures.csv, made by references.R; for
the counts tests/designs/figures.csv) must be the saved one to 1E-8
(relative beyond 1), and every figure the report prints must be the saved
one to the printed digits: within half a unit of the last digit shown
(for a limit, and the small difference of the report's normal quantile;
see AS70_ERROR).

Usage: check_save.py --bin-dir DIR [--verbose] [--quick]
"""
import argparse
import csv
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))

# name: the commands between USE and SAVE
CASES = {
    "infert": ["STRATUM STRATUM", "MODEL CASE = CONSTANT + SPONT + INDUCED", "ESTIMATE"],
    "endomet": ["STRATUM SET", "MODEL D = CONSTANT + GALL + EST + GALL*EST", "ESTIMATE",
                "COMBINE GALL + GALL*EST", "combine 2*EST - 0.5*GALL*EST + GALL"],
    "bdendo11": ["STRATUM SET", "MODEL D = CONSTANT + GALL + EST + GALL*EST", "ESTIMATE",
                 "COMBINE GALL + 2*GALL*EST"],
    "counts": ["COUNTS ON", "STRATUM STRATUM", "MODEL Y = CONSTANT + PM + TEMP", "ESTIMATE"],
    "factor": ["STRATUM SET", "FACTOR F", "MODEL CASE = CONSTANT + X + F", "ESTIMATE",
               "COMBINE F=2 - F=3", "TEST F"],
}


def dat_rows(path, sep):
    """The names and rows of an example .DAT file, -9 read as missing."""
    with open(path) as f:
        lines = [l.strip() for l in f if l.strip() and not l.startswith("!")]
    split = (lambda l: [v.strip() for v in l.split(",")]) if sep else str.split
    names = split(lines[0])
    rows = [["" if v == "-9" else v for v in split(l)] for l in lines[1:]]
    return names, rows


def write_data(work):
    for name, sep in (("INFERT", ","), ("ENDOMET", None)):
        names, rows = dat_rows(os.path.join(TOP, "examples", name + ".DAT"), sep)
        with open(os.path.join(work, name.lower() + ".csv"), "w", newline="") as f:
            csv.writer(f).writerows([names] + rows)
    for path in (os.path.join(HERE, "factor.csv"), os.path.join(TOP, "tests", "csv", "bdendo11.csv"),
                 os.path.join(TOP, "tests", "designs", "counts.csv")):
        shutil.copy(path, work)


def half_unit(text):
    return 0.5 * 10.0 ** -len(text.partition(".")[2])


# The report's limits take z from the AS 70 approximation, within 1.5E-8
# of the normal quantile that the saved limits take to full precision: a
# limit of standard error s may stand that much times s apart (times the
# odds ratio on its scale), which shows in the last digit of a large one.
AS70_ERROR = 1.5e-8


def allowance(key, text, saved):
    analysis, term, quantity = key
    allowed = half_unit(text) * (1 + 1e-9)
    if quantity in ("lower", "upper", "or_lower", "or_upper"):
        se = float(saved.get((analysis, term, "se"), "0"))
        scale = float(text) if quantity.startswith("or_") else 1.0
        allowed += AS70_ERROR * se * abs(scale) * 1.01
    return allowed


def parse_report(text):
    """Printed figures by (analysis, term, quantity): ESTIMATE's tables and
    COMBINE's, whose rows carry no name and belong to the combination above
    them. A product's name runs over two lines, "GALL    *" then "EST"."""
    got = {}
    analysis, combination, table, held = "ESTIMATE", "", None, ""
    numeric = re.compile(r"^-?\d*\.?\d+$")
    for line in text.splitlines():
        m = re.match(r"\s*Combination:\s+(\S+)", line)
        if m:
            analysis, combination = "COMBINE", m.group(1)
            continue
        if "Dependent Variable" in line:
            analysis = "ESTIMATE"
        if "Quasi-likelihood standard errors" in line:
            analysis = "QUASI"
        if "Robust standard errors" in line:
            analysis = "ROBUST"
        if '"P value"' in line:
            table = "coefficients"
            continue
        if "Confidence limits" in line:
            table = "limits"
            continue
        if line.startswith(">") or not line.strip():
            if line.startswith(">"):
                table = None
            continue
        words = line.split()
        m = re.match(r"^\s+(\S+)\s+\*\s*$", line)
        if m:
            held = m.group(1) + "*"
            continue
        numbers = [w for w in words if numeric.match(w)]
        if table is None or len(numbers) not in (4, 6) or len(numbers) < len(words) - 1:
            continue
        term = combination if analysis == "COMBINE" else held + words[0]
        held = ""
        quantities = (["estimate", "se", "z", "p"] if table == "coefficients" else
                      ["lower", "estimate", "upper", "or_lower", "or", "or_upper"])
        for q, v in zip(quantities, numbers):
            got[(analysis, term, q)] = v
    return got


def run_case(binary, work, name, commands):
    stdin = "OUTPUT %s_report.txt\nUSE %s.csv\nTOL 1E-10\n%s\nSAVE %s_saved\nOUTPUT *\nQUIT\n" % (
        name, name, "\n".join(commands), name)
    proc = subprocess.run([binary], input=stdin.encode(), cwd=work, capture_output=True,
                          timeout=120)
    if proc.returncode != 0:
        return None, "exit status %d:\n%s" % (proc.returncode, proc.stdout.decode("latin-1"))
    with open(os.path.join(work, name + "_report.txt"), encoding="latin-1") as f:
        report = f.read()
    saved = {}
    with open(os.path.join(work, name + "_saved.csv"), newline="") as f:
        for row in csv.DictReader(f):
            for q, v in row.items():
                if q not in ("analysis", "term") and v != "":
                    saved[(row["analysis"], row["term"], q)] = v
    with open(os.path.join(work, name + "_saved_model.csv"), newline="") as f:
        reader = csv.reader(f)
        header = next(reader)
        for row in reader:
            if row[0] == "vcov":
                for term, v in zip(header[3:], row[3:]):
                    saved[("vcov", row[1], term)] = v
            else:
                saved[("model", "", row[0])] = row[2]
    return (saved, report), ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--quick", action="store_true",
                    help="leave out the counts, whose fit takes minutes in a sanitizer build")
    args = ap.parse_args()
    binary = os.path.join(os.path.abspath(args.bin_dir), "STRATAFIT")
    r = {}
    with open(os.path.join(HERE, "figures.csv")) as f:
        for row in csv.DictReader(f):
            r.setdefault(row["data"], {})[(row["analysis"], row["term"], row["quantity"])] = \
                float(row["value"])
    # The daily counts of tests/designs: gnm's quasi-Poisson fit with the
    # strata eliminated (references.R there), to 12 digits.
    designs = {"coef": ("ESTIMATE", "estimate"), "se": ("ESTIMATE", "se"),
               "quasi_se": ("QUASI", "se")}
    r["counts"] = {}
    with open(os.path.join(TOP, "tests", "designs", "figures.csv")) as f:
        for row in csv.DictReader(f):
            if row["data"] != "counts":
                continue
            if row["quantity"] in designs:
                analysis, quantity = designs[row["quantity"]]
                r["counts"][(analysis, row["term"], quantity)] = float(row["value"])
            elif row["quantity"] == "phi":
                r["counts"][("model", "", "dispersion")] = float(row["value"])
    faults = []
    compared = {"R": 0, "printed": 0}
    with tempfile.TemporaryDirectory(prefix="save-") as work:
        write_data(work)
        for name, commands in CASES.items():
            if args.quick and name == "counts":
                continue
            result, error = run_case(binary, work, name, commands)
            if result is None:
                faults.append("%s: %s" % (name, error))
                continue
            saved, report = result
            for key, want in r[name].items():
                if key not in saved:
                    faults.append("%s: %s not saved" % (name, key))
                    continue
                got = float(saved[key])
                compared["R"] += 1
                # The counts' figures are kept to 12 digits: relative to each.
                scale = abs(want) if name == "counts" else max(1.0, abs(want))
                if not abs(got - want) <= 1e-8 * scale:
                    faults.append("%s: %s saved %r, R %r" % (name, key, got, want))
            printed = parse_report(report)
            if not printed:
                faults.append("%s: no figures found in the report" % name)
            for key, text in printed.items():
                if key not in saved:
                    faults.append("%s: printed %s %s, not saved" % (name, key, text))
                    continue
                compared["printed"] += 1
                got = float(saved[key])
                if not abs(got - float(text)) <= allowance(key, text, saved):
                    faults.append("%s: %s printed %s, saved %r" % (name, key, text, got))
            if args.verbose:
                print("%s: %d printed figures" % (name, len(printed)))
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("the saved figures agree with R (%d) and the printed ones (%d)" %
          (compared["R"], compared["printed"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
