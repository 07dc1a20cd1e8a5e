#!/usr/bin/env python3
"""Registry-scale studies under LIMITS OFF, side by side with R.

50,000 matched sets of one case and 10 controls (550,000 subjects), the
cases drawn in proportion to exp(b'x). The designs (--design):
  registry             10 terms: binary exposures, ages and body-mass
                       indices with one decimal;
  three                an age, a body-mass index and a binary exposure;
  three-separated      the same, the exposure replaced by one that only
                       the case has, in one set of 2,000: its estimate is
                       infinite, and ESTIMATE names it;
  registry-separated   the registry's 10 terms, the tenth replaced so.
STRATAFIT reads a .SYS file and runs LIMITS OFF, USE, STRATUM, MODEL and
ESTIMATE; R reads the same data from an .rds file (its fastest way in) and
runs clogit(method = "exact"). Both are timed as whole processes, start to
end, one after the other, --runs times; the figures are medians, and the
peak resident memory of each process is its maximum resident set. The
coefficients of the two are compared where both are finite.

The aim: STRATAFIT at least 20 times faster than R, and its peak memory at
most 3 times the data's own size (subjects x (terms + 2) x 8 bytes) plus
64 MB.

  python3 bench/registry_bench.py [--build DIR] [--runs N] [--sets N] [--no-r]
                                  [--design NAME]

With --tests, the study is 10,000 sets (or --sets) of 1:10 with the same
10 terms, and both programs test every term as well as fit: STRATAFIT runs
ESTIMATE, LR and TEST (one refit without each term), R runs clogit and
drop1(test = "Chisq"), which refits without each term in the same way.
TEST's statistics are compared with drop1's.

  python3 bench/registry_bench.py --tests [--build DIR] [--runs N] [--sets N]
"""
import argparse
import math
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "clogit"))
import designs  # noqa: E402

CONTROLS = 10
# The kind of each term (designs.covariate: 0 binary, 1 an age, 2 a body-
# mass index) and whether the last one separates.
TERMS = 10  # the registry design's, which --tests uses
DESIGNS = {
    "registry": ([k % 3 for k in range(10)], False),
    "three": ([1, 2, 0], False),
    "three-separated": ([1, 2, 0], True),
    "registry-separated": ([k % 3 for k in range(10)], True),
}
SEPARATING_EVERY = 2000  # sets; in the others nobody has the exposure

R_SCRIPT = r"""
suppressPackageStartupMessages(library(survival))
d <- readRDS("registry.rds")
terms <- setdiff(names(d), c("SET", "Y"))
f <- as.formula(paste("Y ~", paste(terms, collapse = " + "), "+ strata(SET)"))
fit <- suppressWarnings(clogit(f, data = d, method = "exact"))
cat(sprintf("%.6f", coef(fit)), sep = "\n")
"""

R_TESTS_SCRIPT = r"""
suppressPackageStartupMessages(library(survival))
d <- readRDS("registry.rds")
fit <- clogit(Y ~ X1 + X2 + X3 + X4 + X5 + X6 + X7 + X8 + X9 + X10 + strata(SET),
              data = d, method = "exact")
# The scope names the terms: left to itself, drop1 would drop strata(SET)
# too and refit the whole study as one stratum.
dropped <- drop1(fit, scope = ~ X1 + X2 + X3 + X4 + X5 + X6 + X7 + X8 + X9 + X10,
                 test = "Chisq")
cat(sprintf("%.6f", dropped$LRT[-1]), sep = "\n")
"""


def generate(sets, kinds, separated, seed=20261214):
    rng = random.Random(seed)
    terms = len(kinds)
    beta = [rng.uniform(-0.6, 0.9) * (1.0 if kinds[k] == 0 else 0.05) for k in range(terms)]
    rows = []
    for s in range(1, sets + 1):
        people = [[0] + [designs.covariate(rng, kinds[k]) for k in range(terms)]
                  for _ in range(CONTROLS + 1)]
        weights = [math.exp(sum(beta[k] * (p[1 + k] - designs.centre(kinds[k]))
                                for k in range(terms))) for p in people]
        people[rng.choices(range(len(people)), weights)[0]][0] = 1
        people.sort(key=lambda p: -p[0])
        if separated:
            for p in people:
                p[terms] = 1 if p[0] == 1 and s % SEPARATING_EVERY == 1 else 0
        rows.extend([s] + p for p in people)
    return rows


def peak_mb(command, cwd, stdin=b""):
    """Wall seconds, processor seconds (user + system), peak resident MB and
    the output, under /usr/bin/time."""
    timed = ["/usr/bin/time", "-f", "PEAK %M CPU %U %S"] + command
    start = time.perf_counter()
    proc = subprocess.run(timed, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    err = proc.stderr.decode(errors="replace")
    m = re.search(r"PEAK (\d+) CPU (\S+) (\S+)", err)
    if proc.returncode != 0 or not m:
        sys.exit("%s failed:\n%s" % (command[0], err))
    cpu = float(m.group(2)) + float(m.group(3))
    return wall, cpu, int(m.group(1)) / 1024.0, proc.stdout.decode("latin-1")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--sets", type=int, default=50000)
    ap.add_argument("--no-r", action="store_true")
    ap.add_argument("--tests", action="store_true",
                    help="ESTIMATE, LR and TEST against clogit and drop1 (10,000 sets)")
    ap.add_argument("--design", choices=sorted(DESIGNS), default="registry")
    args = ap.parse_args()
    if args.tests:
        return run_tests_design(args)
    kinds, separated = DESIGNS[args.design]
    terms = len(kinds)
    binary = os.path.join(os.path.abspath(args.build), "bin", "STRATAFIT")
    names = designs.labels(terms)
    with tempfile.TemporaryDirectory() as work:
        rows = generate(args.sets, kinds, separated)
        subjects = len(rows)
        designs.write_sys(os.path.join(work, "REGISTRY.SYS"), names, rows)
        with open(os.path.join(work, "registry.csv"), "w") as f:
            f.write(",".join(names) + "\n")
            for row in rows:
                f.write(",".join(str(v) for v in row) + "\n")
        del rows
        have_r = not args.no_r and subprocess.run(
            ["Rscript", "-e", 'd <- read.csv("registry.csv"); saveRDS(d, "registry.rds")'],
            cwd=work, stdout=subprocess.DEVNULL).returncode == 0
        commands = ("LIMITS OFF\nOUTPUT RES\nUSE REGISTRY\nSTRATUM SET\nMODEL Y = CONSTANT + %s\n"
                    "ESTIMATE\nQUIT\n" % " + ".join(names[2:])).encode()
        with open(os.path.join(work, "fit.R"), "w") as f:
            f.write(R_SCRIPT)
        ours, ours_cpu, ours_mb, theirs, theirs_cpu, theirs_mb = [], [], [], [], [], []
        r_coefficients = None
        result = os.path.join(work, "RES.DAT")
        for _ in range(args.runs):
            # OUTPUT would ask before writing over the last run's report.
            if os.path.exists(result):
                os.remove(result)
            wall, cpu, mb, console = peak_mb([binary], work, commands)
            if not os.path.exists(result):
                sys.exit("STRATAFIT wrote no report")
            ours.append(wall)
            ours_cpu.append(cpu)
            ours_mb.append(mb)
            if have_r:
                wall, cpu, mb, out = peak_mb(["Rscript", "fit.R"], work)
                theirs.append(wall)
                theirs_cpu.append(cpu)
                theirs_mb.append(mb)
                r_coefficients = [float(v) for v in out.split()]
        with open(os.path.join(work, "RES.DAT"), "rb") as f:
            report = f.read().decode("latin-1")
    data_mb = subjects * (terms + 2) * 8 / 2**20
    aim_mb = 3 * data_mb + 64
    ours_wall, ours_peak = statistics.median(ours), max(ours_mb)
    print("%s study: %d sets of 1:%d, %d subjects, %d terms; data %.1f MB" %
          (args.design, args.sets, CONTROLS, subjects, terms, data_mb))
    print("STRATAFIT: %.2f s wall, %.2f s processor (medians of %d), peak %.1f MB"
          " (aim %.1f MB: %s)" % (ours_wall, statistics.median(ours_cpu), args.runs, ours_peak,
                                  aim_mb, "met" if ours_peak <= aim_mb else "missed"))
    if "Coefficient" not in report and "coeff" not in report.lower():
        print("STRATAFIT printed no report:\n" + report[-600:])
    if separated:
        print("STRATAFIT's console on separation:\n" + console.rstrip())
    if theirs:
        ratio = statistics.median(theirs) / ours_wall
        cpu_ratio = statistics.median(theirs_cpu) / statistics.median(ours_cpu)
        print("R clogit exact: %.2f s wall, %.2f s processor (medians of %d), peak %.1f MB" %
              (statistics.median(theirs), statistics.median(theirs_cpu), args.runs,
               max(theirs_mb)))
        # On a machine shared with other work the wall clock also counts the
        # time a process waits for a processor; the processor time does not.
        print("speed ratio R / STRATAFIT: %.1f by the wall clock, %.1f by processor time"
              " (aim 20: %s)" % (ratio, cpu_ratio, "met" if min(ratio, cpu_ratio) >= 20 else
                                 "met by processor time" if cpu_ratio >= 20 else "missed"))
        printed = []
        for line in report.splitlines():
            words = line.split()
            if len(words) == 5 and re.fullmatch(r"X\d+", words[0]):
                printed.append(float(words[1]))
        if len(printed) == terms and r_coefficients and not separated:
            worst = max(abs(a - b) for a, b in zip(printed, r_coefficients))
            print("largest difference of a printed coefficient from R's: %.2g" % worst)
    return 0


def run_tests_design(args):
    """ESTIMATE, LR and TEST side by side with clogit and drop1."""
    sets = args.sets if args.sets != 50000 else 10000
    binary = os.path.join(os.path.abspath(args.build), "bin", "STRATAFIT")
    names = designs.labels(TERMS)
    with tempfile.TemporaryDirectory() as work:
        rows = generate(sets, *DESIGNS["registry"])
        designs.write_sys(os.path.join(work, "REGISTRY.SYS"), names, rows)
        with open(os.path.join(work, "registry.csv"), "w") as f:
            f.write(",".join(names) + "\n")
            for row in rows:
                f.write(",".join(str(v) for v in row) + "\n")
        have_r = not args.no_r and subprocess.run(
            ["Rscript", "-e", 'd <- read.csv("registry.csv"); saveRDS(d, "registry.rds")'],
            cwd=work, stdout=subprocess.DEVNULL).returncode == 0
        commands = ("LIMITS OFF\nOUTPUT RES\nUSE REGISTRY\nSTRATUM SET\nMODEL Y = CONSTANT + %s\n"
                    "ESTIMATE\nLR\nTEST\nQUIT\n" % " + ".join(names[2:])).encode()
        with open(os.path.join(work, "tests.R"), "w") as f:
            f.write(R_TESTS_SCRIPT)
        ours_wall, ours_cpu, theirs_wall, theirs_cpu = [], [], [], []
        r_statistics = None
        result = os.path.join(work, "RES.DAT")
        for _ in range(args.runs):
            if os.path.exists(result):
                os.remove(result)
            wall, cpu, _, _ = peak_mb([binary], work, commands)
            ours_wall.append(wall)
            ours_cpu.append(cpu)
            if have_r:
                wall, cpu, _, out = peak_mb(["Rscript", "tests.R"], work)
                theirs_wall.append(wall)
                theirs_cpu.append(cpu)
                r_statistics = [float(v) for v in out.split()]
        with open(result, "rb") as f:
            report = f.read().decode("latin-1")
    print("tests study: %d sets of 1:%d, %d terms; ESTIMATE, LR and TEST" %
          (sets, CONTROLS, TERMS))
    print("STRATAFIT: %.2f s wall, %.2f s processor (medians of %d)" %
          (statistics.median(ours_wall), statistics.median(ours_cpu), args.runs))
    # TEST's rows: a term, its statistic, its degrees of freedom and P.
    tested = []
    after_test = report[report.rfind("H0:  term = 0"):] if "H0:  term = 0" in report else ""
    for line in after_test.splitlines():
        words = line.split()
        if len(words) == 4 and re.fullmatch(r"X\d+", words[0]):
            tested.append(float(words[1]))
    if len(tested) != TERMS:
        print("STRATAFIT printed %d of TEST's %d rows:\n%s" % (len(tested), TERMS, report[-800:]))
    if theirs_wall:
        ratio = statistics.median(theirs_wall) / statistics.median(ours_wall)
        cpu_ratio = statistics.median(theirs_cpu) / statistics.median(ours_cpu)
        print("R clogit + drop1: %.2f s wall, %.2f s processor (medians of %d)" %
              (statistics.median(theirs_wall), statistics.median(theirs_cpu), args.runs))
        print("speed ratio R / STRATAFIT: %.1f by the wall clock, %.1f by processor time"
              " (aim 20: %s)" % (ratio, cpu_ratio, "met" if min(ratio, cpu_ratio) >= 20 else
                                 "met by processor time" if cpu_ratio >= 20 else "missed"))
        if len(tested) == TERMS and r_statistics:
            worst = max(abs(a - b) for a, b in zip(tested, r_statistics))
            print("largest difference of a TEST statistic from drop1's: %.2g" % worst)
    return 0


if __name__ == "__main__":
    sys.exit(main())
