#!/usr/bin/env python3
"""CLUSTER, WEIGHT and COUNTS end to end against R's figures.

The data sets of references.R (matched.csv, counts.csv) and the worked
example's infertility study are written as .SYS files and run through
STRATAFIT; every coefficient, standard error, robust and quasi-likelihood
standard error, number of clusters, robust Wald statistic, dispersion and
weight sum printed must be R's figure (figures.csv, made by references.R)
to the printed digits: within half a unit of the last printed digit. The
sets of at most 10 subjects and the counts run under LIMITS ON and OFF.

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
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tests", "clogit"))
import designs  # noqa: E402  (write_sys)

MODEL_MATCHED = "MODEL CASE = CONSTANT + X1 + X2"
# name: (data file, limits, design and model commands)
CASES = {
    "matched_cluster": ("MATCHED", "OFF", ["STRATUM SET", "CLUSTER ID", MODEL_MATCHED]),
    "small_cluster": ("SMALL", "ON", ["STRATUM SET", "CLUSTER ID", MODEL_MATCHED]),
    "small_cluster_off": ("SMALL", "OFF", ["STRATUM SET", "CLUSTER ID", MODEL_MATCHED]),
    "matched_weight": ("MATCHED", "OFF",
                       ["STRATUM SET", "WEIGHT W", "CLUSTER ID", MODEL_MATCHED]),
    "infert_stratum": ("INFERT", "ON",
                       ["STRATUM STRATUM", "CLUSTER STRATUM",
                        "MODEL CASE = CONSTANT + SPONT + INDUCED"]),
    "infert_age": ("INFERT", "ON",
                   ["STRATUM STRATUM", "CLUSTER AGE", "MODEL CASE = CONSTANT + SPONT + INDUCED"]),
    "counts": ("COUNTS", "ON", ["COUNTS ON", "STRATUM STRATUM", "CLUSTER MONTH",
                                "MODEL Y = CONSTANT + PM + TEMP"]),
    "counts_off": ("COUNTS", "OFF", ["COUNTS ON", "STRATUM STRATUM", "CLUSTER MONTH",
                                     "MODEL Y = CONSTANT + PM + TEMP"]),
}


def r_figures():
    figures = {}
    with open(os.path.join(HERE, "figures.csv")) as f:
        for row in csv.DictReader(f):
            figures.setdefault(row["data"], {})[(row["quantity"], row["term"])] = row["value"]
    return figures


def half_unit(text):
    """Half a unit of the last digit printed in text."""
    decimals = len(text.partition(".")[2])
    return 0.5 * 10.0 ** -decimals


def read_csv(path):
    with open(path) as f:
        rows = list(csv.reader(f))
    return [n.strip('"') for n in rows[0]], rows[1:]


def write_data(work):
    names, rows = read_csv(os.path.join(HERE, "matched.csv"))
    designs.write_sys(os.path.join(work, "MATCHED.SYS"), names, rows)
    small = [r for r in rows if int(r[0]) <= 64]
    designs.write_sys(os.path.join(work, "SMALL.SYS"), names, small)
    names, rows = read_csv(os.path.join(HERE, "counts.csv"))
    designs.write_sys(os.path.join(work, "COUNTS.SYS"), names, rows)
    infert = []
    with open(os.path.join(TOP, "examples", "INFERT.DAT")) as f:
        lines = [l for l in f if not l.startswith("!")]
    names = [n.strip() for n in lines[0].split(",")]
    infert = [[v.strip() for v in l.split(",")] for l in lines[1:] if l.strip()]
    designs.write_sys(os.path.join(work, "INFERT.SYS"), names, infert)


def parse_report(text, terms):
    """The printed figures: the tables by their place in the report."""
    got = {}
    section = "model"
    table = False
    for line in text.splitlines():
        m = re.search(r"clustered by \S+:\s+(\d+) clusters", line)
        if m:
            got[("clusters", "")] = m.group(1)
            section = "robust"
        if "Quasi-likelihood standard errors" in line:
            section = "quasi"
        for key, pattern in ((("robust_wald", ""), r"Robust Wald statistic =\s+(\S+)"),
                             (("phi", ""), r"Dispersion \(Pearson chi-square / df\) =\s+(\S+)"),
                             (("pearson", ""), r"Pearson chi-square =\s+(\S+)"),
                             (("weight_sum", ""), r"in\s+(\d+) strata \(the sum of the weights\)"),
                             (("events", ""), r"counts events:\s+(\d+) events")):
            m = re.search(pattern, line)
            if m:
                got[key] = m.group(1)
        if '"P value"' in line:
            table = True
            continue
        if "Confidence limits" in line:
            table = False
        words = line.split()
        if table and len(words) == 5 and words[0] in terms:
            se_name = {"model": "se", "robust": "robust_se", "quasi": "quasi_se"}[section]
            if section == "model":
                got[("coef", words[0])] = words[1]
            got[(se_name, words[0])] = words[2]
    return got


def run_one(binary, work, data, limits, commands):
    with open(os.path.join(work, "RUN.CMD"), "w") as f:
        f.write("LIMITS %s\nOUTPUT RES\nUSE %s\nTOL 1E-8\n" % (limits, data))
        f.write("\n".join(commands) + "\nESTIMATE\nOUTPUT *\n")
    res = os.path.join(work, "RES.DAT")
    if os.path.exists(res):
        os.remove(res)
    proc = subprocess.run([binary], cwd=work, input=b"SUBMIT RUN\nQUIT\n",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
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
        write_data(work)
        for name, (data, limits, commands) in CASES.items():
            want = figures[name.removesuffix("_off")]
            terms = {term for _, term in want if term}
            console, report = run_one(binary, work, data, limits, commands)
            got = parse_report(report, terms)
            wrong = []
            for key, value in want.items():
                total += 1
                printed = got.get(key)
                if printed is None:
                    wrong.append("%s %s missing" % key)
                elif abs(float(printed) - float(value)) > half_unit(printed) * (1 + 1e-9):
                    wrong.append("%s %s: printed %s, R %s" % (key[0], key[1], printed, value))
                else:
                    agreed += 1
            if wrong:
                failures.append("%s: %s\n%s\n%s" % (name, "; ".join(wrong), console[-600:],
                                                    report[-3000:] if args.verbose else ""))
            elif args.verbose:
                print("%s: %d figures agree" % (name, len(want)))
    print("%d of %d figures of %d runs agree with R to the printed digits" %
          (agreed, total, len(CASES)))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
