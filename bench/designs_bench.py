#!/usr/bin/env python3
"""What CLUSTER and COUNTS add to ESTIMATE's time, whole processes.

  python3 bench/designs_bench.py [--build DIR] [--runs N] [--no-r]

Two data sets, written as .SYS files:
  sets:   50,000 matched sets of 1 case and 10 controls, 3 terms, clusters
          of 5 sets (a person sampled into five sets);
  counts: 20 years of daily counts (7,305 days, 5 terms), strata of year x
          month x day of week, clusters by month.
Each is run under LIMITS OFF three ways: USE and MODEL only (reading the
command file and the header), ESTIMATE, and ESTIMATE under CLUSTER (and
COUNTS for the counts). The fit's own time is ESTIMATE's less the first;
what the design adds is the third less the second. Processor time (user +
system) is the median over the runs, each way run in turn so that a busy
machine slows them alike. With R present, R's clogit(cluster=) on the sets
and gnm(quasipoisson, eliminate=) on the counts run beside for scale.
"""
import argparse
import math
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "clogit"))
import designs  # noqa: E402  (write_sys)


def make_sets(work):
    rng = random.Random(50000)
    rows = []
    for s in range(1, 50001):
        for k in range(11):
            case = 1 if k == 0 else 0
            x = [round(rng.gauss(0.4 * case, 1), 3), rng.random() < 0.3 + 0.2 * case,
                 round(rng.gauss(0, 1), 3)]
            rows.append([s, case, x[0], int(x[1]), x[2], (s - 1) // 5 + 1])
    names = ["SET", "Y", "X1", "X2", "X3", "ID"]
    designs.write_sys(os.path.join(work, "SETS.SYS"), names, rows)
    with open(os.path.join(work, "sets.csv"), "w") as f:
        f.write(",".join(names) + "\n")
        f.writelines(",".join(str(int(v) if isinstance(v, bool) else v) for v in r) + "\n"
                     for r in rows)


def make_counts(work):
    rng = random.Random(7305)
    rows = []
    for day in range(7305):
        year, rest = 2000 + day // 365, day % 365
        month = min(rest // 31, 11) + 1
        dow = day % 7 + 1
        x = [round(rng.gauss(20, 8), 1), round(15 - 10 * math.cos(2 * math.pi * rest / 365)
                                               + rng.gauss(0, 3), 1),
             round(rng.random(), 3), round(rng.gauss(0, 1), 3), int(rng.random() < 0.1)]
        mu = math.exp(math.log(30) + 0.004 * x[0] - 0.01 * x[1] + 0.05 * x[4])
        # A Poisson draw by inversion (means near 30).
        y, p, u = 0, math.exp(-mu), rng.random()
        c = p
        while u > c:
            y += 1
            p *= mu / y
            c += p
        rows.append([year * 1000 + month * 10 + dow, day + 1, y] + x + [year * 100 + month])
    rows.sort(key=lambda r: (r[0], r[1]))
    names = ["STRATUM", "DAY", "Y", "PM", "TEMP", "U", "V", "HOL", "MONTH"]
    designs.write_sys(os.path.join(work, "COUNTS.SYS"), names, rows)
    with open(os.path.join(work, "counts.csv"), "w") as f:
        f.write(",".join(names) + "\n")
        f.writelines(",".join(str(v) for v in r) + "\n" for r in rows)


def run(binary, work, lines):
    with open(os.path.join(work, "RUN.CMD"), "w") as f:
        f.write("\n".join(["LIMITS OFF", "OUTPUT RES"] + lines + ["OUTPUT *"]) + "\n")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([binary], cwd=work, input=b"SUBMIT RUN\nQUIT\n", stdout=subprocess.DEVNULL,
                   check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


R_SCRIPT = r"""
suppressPackageStartupMessages({library(survival); library(gnm)})
s <- read.csv("sets.csv")
t1 <- system.time(clogit(Y ~ X1 + X2 + X3 + strata(SET) + cluster(ID), data = s,
                         method = "breslow"))
d <- read.csv("counts.csv")
t2 <- system.time(gnm(Y ~ PM + TEMP + U + V + HOL, family = quasipoisson,
                      eliminate = factor(STRATUM), data = d))
cat(sprintf("R clogit(cluster=) on the sets: %.2f s; gnm on the counts: %.2f s\n",
            t1[["user.self"]] + t1[["sys.self"]], t2[["user.self"]] + t2[["sys.self"]]))
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--no-r", action="store_true")
    args = ap.parse_args()
    binary = os.path.join(os.path.abspath(args.build), "bin", "STRATAFIT")
    with tempfile.TemporaryDirectory() as work:
        make_sets(work)
        make_counts(work)
        ways = {
            "sets": (["USE SETS", "STRATUM SET", "MODEL Y = CONSTANT + X1 + X2 + X3"],
                     ["ESTIMATE"], ["CLUSTER ID", "ESTIMATE"]),
            "counts": (["USE COUNTS", "STRATUM STRATUM", "COUNTS ON",
                        "MODEL Y = CONSTANT + PM + TEMP + U + V + HOL"],
                       None, ["CLUSTER MONTH", "ESTIMATE"]),
        }
        for name, (setup, plain, design) in ways.items():
            times = {"read": [], "estimate": [], "design": []}
            for _ in range(args.runs):
                times["read"].append(run(binary, work, setup))
                if plain:
                    times["estimate"].append(run(binary, work, setup + plain))
                else:
                    # COUNTS without CLUSTER: the fit of the event sets alone.
                    times["estimate"].append(run(binary, work, setup + ["ESTIMATE"]))
                times["design"].append(run(binary, work, setup + design))
            read, estimate, design_time = (statistics.median(times[k]) for k in times)
            fit = estimate - read
            added = design_time - estimate
            print("%s: read %.3f s, ESTIMATE %.3f s (the fit %.3f s), with %s %.3f s:"
                  " adds %.3f s, %.2f of the fit's time" %
                  (name, read, estimate, fit, " ".join(design[:-1]), design_time, added,
                   added / fit if fit > 0 else float("nan")))
        if not args.no_r:
            with open(os.path.join(work, "bench.R"), "w") as f:
                f.write(R_SCRIPT)
            r = subprocess.run(["Rscript", "bench.R"], cwd=work, capture_output=True, text=True)
            print(r.stdout.strip() or r.stderr.strip()[-400:])


if __name__ == "__main__":
    main()
