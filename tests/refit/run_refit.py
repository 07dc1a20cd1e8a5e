#!/usr/bin/env python3
"""STRATAFIT's TEST and model tests against R, on the example data and on
the seeded data sets of generate.py.

Each analysis of cases.txt is run (USE, STRATUM, TOL 1E-8, FACTOR, MODEL,
ESTIMATE, then its TEST commands) and the printed figures are compared with
R's, kept in figures.csv (made by fit_r.R): every coefficient and standard
error, the score and likelihood-ratio statistics of the model with their
degrees of freedom and P-values, and every TEST row (statistic, degrees of
freedom, P-value) must be R's figure to the printed digits: within half a
unit of the last printed decimal. R's drop1() gives the rows of TEST alone,
anova() of nested fits the joint rows. A term R finds aliased must show
dots and 0 degrees of freedom.

Usage: run_refit.py --bin-dir DIR [--verbose]
"""
import argparse
import csv
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
MAKE_SYS = os.path.join(ROOT, "tests", "tools", "make_sys.py")
HALF_UNIT = 0.5e-4 + 1e-12
HEADING = " H0:  term = 0    lr statistic    df    P-value"
PRODUCT_STAYS = " is tested with its product "


def read_cases():
    cases = []
    with open(os.path.join(HERE, "cases.txt")) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, data, stratum, response, factors, model, tests = (line.split("|") + [""] * 7)[:7]
            cases.append({"name": name, "data": data, "stratum": stratum, "response": response,
                          "factors": factors.replace("+", " ").split(), "model": model,
                          "tests": [t for t in tests.split(";") if t]})
    return cases


def r_figures():
    figures = {}
    with open(os.path.join(HERE, "figures.csv")) as f:
        for row in csv.DictReader(f):
            figures.setdefault(row["case"], {})[(row["quantity"], row["term"])] = float(row["value"])
    return figures


def number(text):
    return None if text == "." else float(text)


def parse_output(text):
    """The printed figures: the model tests, the coefficient rows in order
    (coef, se or None), and the TEST rows by name (statistic, df, p or a
    failure text)."""
    got = {"coef": [], "tests": {}, "notes": []}
    lines = text.replace("\r", "").split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if "Score statistic =" in line or "Likelihood ratio statistic =" in line:
            key = "score" if "Score" in line else "lr"
            parts = line.split("=")[1].split()
            got[key] = float(parts[0])
            got["df"] = int(parts[1])
            got[key + "_p"] = float(line.split("(P =")[1].rstrip(")"))
        elif "Coefficient    Standard" in line:
            i += 3
            while i < len(lines) and lines[i].strip():
                row = lines[i]
                if not row.rstrip().endswith("*"):
                    fields = row[14:].split()
                    got["coef"].append((float(fields[0]), number(fields[1])))
                i += 1
            continue
        elif line == HEADING:
            i += 1
            name = ""
            while i < len(lines) and lines[i].strip():
                row = lines[i]
                if PRODUCT_STAYS in row:
                    got["notes"].append(row.strip())
                    i += 1
                    continue
                label = row[2:14].strip()
                rest = row[14:]
                if rest.strip() in ("*", "+"):
                    name += label + ("*" if rest.strip() == "*" else " + ")
                else:
                    name += label
                    fields = rest.split()
                    if fields and fields[0] == "not":
                        got["tests"][name] = rest.strip()
                    else:
                        got["tests"][name] = (number(fields[0]), int(fields[1]), number(fields[2]))
                    name = ""
                i += 1
            continue
        i += 1
    return got


def write_data(work, case, index):
    """The .SYS file of the case's data; its name for USE."""
    if case["data"] != "GEN":
        name = case["data"]
        if not os.path.exists(os.path.join(work, name + ".SYS")):
            shutil.copy(os.path.join(ROOT, "examples", name + ".DAT"), work)
            # ENDOMET marks missing values with -9: the dialog sets the code.
            dialog = "%s.DAT\n\n\nY\n\n-9\n%s\nQ\n" % (name, name)
            subprocess.run([BIN["dcv"]], cwd=work, input=dialog, capture_output=True, text=True,
                           check=True)
        return name
    name = "G%02d" % index
    path = os.path.join(work, name + ".SYS")
    if not os.path.exists(path):
        rows = "; ".join(" ".join(str(v) for v in r) for r in generate.generate(generate.SEED, index))
        subprocess.run([sys.executable, MAKE_SYS, path, "--double", "--labels",
                        ",".join(generate.LABELS), "--rows=" + rows], check=True)
    return name


def run_one(work, case, data):
    lines = ["USE " + data, "STRATUM " + case["stratum"], "TOL 1E-8"]
    if case["factors"]:
        lines.append("FACTOR " + " ".join(case["factors"]))
    model = "MODEL %s = CONSTANT + %s" % (case["response"], case["model"])
    lines += [model, "OUTPUT RESULT", "ESTIMATE"]
    for test in case["tests"]:
        lines.append("TEST" if test == "*" else "TEST " + test)
    lines += ["OUTPUT *", "QUIT"]
    out = os.path.join(work, "RESULT.DAT")
    if os.path.exists(out):
        os.remove(out)
    console = subprocess.run([BIN["STRATAFIT"]], cwd=work, input="\n".join(lines) + "\n",
                             capture_output=True, text=True, timeout=300).stdout
    text = open(out, encoding="latin-1").read() if os.path.exists(out) else ""
    return text, console


def compare(label, want, got, problems, counts):
    counts[0] += 1
    if got is None or abs(got - want) > HALF_UNIT:
        problems.append("%s: printed %s, R %.6f" % (label, got, want))
    else:
        counts[1] += 1


def check(case_name, r, got, case, problems, counts):
    df = int(r[("df", "")])
    counts[0] += 1
    if got.get("df") != df:
        problems.append("%s: df printed %s, R %d" % (case_name, got.get("df"), df))
    else:
        counts[1] += 1
    for q in ("score", "lr", "score_p", "lr_p"):
        compare("%s %s" % (case_name, q), r[(q, "")], got.get(q), problems, counts)
    k = 1
    while ("coef", str(k)) in r:
        if k > len(got["coef"]):
            problems.append("%s: no row %d" % (case_name, k))
            break
        coef, se = got["coef"][k - 1]
        if r[("se", str(k))] == 0:
            counts[0] += 1
            if se is None:
                counts[1] += 1
            else:
                problems.append("%s: row %d is aliased in R, printed se %s" % (case_name, k, se))
        else:
            compare("%s coef %d" % (case_name, k), r[("coef", str(k))], coef, problems, counts)
            compare("%s se %d" % (case_name, k), r[("se", str(k))], se, problems, counts)
        k += 1
    rows = [("test", t) for (q, t) in r if q == "test"] + [("joint", t) for (q, t) in r
                                                           if q == "joint"]
    # TEST alone gives a row to R's drop1() terms only; a term a product
    # contains is tested when named, with a note that the product stays.
    counts[0] += 1
    extra = sorted(set(got["tests"]) - {term for _, term in rows})
    if extra:
        problems.append("%s: rows R has not: %s" % (case_name, ", ".join(extra)))
    else:
        counts[1] += 1
    for quantity, term in rows:
        row = got["tests"].get(term)
        label = "%s TEST %s" % (case_name, term)
        if not isinstance(row, tuple):
            problems.append("%s: printed %s" % (label, row))
            continue
        stat, row_df, p = row
        want_df = int(r[(quantity + "_df", term)])
        counts[0] += 1
        if row_df != want_df:
            problems.append("%s: df %d, R %d" % (label, row_df, want_df))
            continue
        counts[1] += 1
        if want_df == 0:
            counts[0] += 1
            if stat is None and p is None:
                counts[1] += 1
            else:
                problems.append("%s: no dots for 0 df" % label)
            continue
        compare(label, r[(quantity, term)], stat, problems, counts)
        compare(label + " P", r[(quantity + "_p", term)], p, problems, counts)


BIN = {}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    for program in ("STRATAFIT", "dcv"):
        BIN[program] = os.path.abspath(os.path.join(args.bin_dir, program))
    figures = r_figures()
    problems = []
    counts = [0, 0]
    analyses = 0
    with tempfile.TemporaryDirectory() as work:
        for case in read_cases():
            runs = [(case["name"], 0)]
            if case["data"] == "GEN":
                runs = [("%s/%02d" % (case["name"], i), i) for i in range(generate.COUNT)]
            for name, index in runs:
                r = figures.get(name)
                if r is None:
                    problems.append("%s: no R figures (run fit_r.R)" % name)
                    continue
                if ("warning", "") in r:
                    continue
                text, console = run_one(work, case, write_data(work, case, index))
                if args.verbose:
                    print(text)
                if not text:
                    problems.append("%s: no output; console:\n%s" % (name, console[-800:]))
                    continue
                analyses += 1
                check(name, r, parse_output(text), case, problems, counts)
    for p in problems:
        print(p)
    print("refit: %d analyses, %d of %d figures agree with R" % (analyses, counts[1], counts[0]))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
