#!/usr/bin/env python3
"""Whole-process time of ESTIMATE followed by LR on the largest data set the
limits allow, side by side with another build of STRATAFIT and with R's
clogit (method "exact") running the same 21 fits, when R is present.

  python3 bench/whole_process.py [--build DIR] [--peer DIR] [--runs N] [--no-r]

The data: 28 strata of 5 cases and 5 controls, 20 terms (NV = 22, so
floor(6178 / 22) = 280 subjects fill the value store). STRATAFIT fits the
model from zero, then refits it once per term starting from the fitted
coefficients with that term's set to 0; R is given the same 21 starting
points through init=, each refit starting where the one before it ended.

Each round runs every program once, in an order that turns from round to
round, so that a busy machine slows them alike; the figures are medians
over the rounds. Wall time is the clock from start to end of the process;
processor time is its user + system time. Outputs of the two builds are
compared byte for byte, and R's likelihood-ratio statistics with the
printed ones.
"""
import argparse
import os
import random
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
STRATA, PER_STRATUM, CASES, TERMS = 28, 10, 5, 20

R_SCRIPT = r"""
suppressPackageStartupMessages(library(survival))
d <- read.csv("big.csv")
terms <- paste0("X", 1:20)
f <- as.formula(paste("Y ~", paste(terms, collapse = " + "), "+ strata(SET)"))
fit_time <- system.time({
  fit <- clogit(f, data = d, method = "exact")
  b <- coef(fit)
  lr <- numeric(20)
  for (k in 1:20) {
    init <- b
    init[k] <- 0
    refit <- clogit(f, data = d, method = "exact", init = init)
    lr[k] <- 2 * (refit$loglik[2] - refit$loglik[1])
    b <- coef(refit)
  }
})
cat(sprintf("LR %.4f\n", lr), sep = "")
cat(sprintf("FIT_SECONDS %.6f %.6f\n", fit_time[["elapsed"]],
            fit_time[["user.self"]] + fit_time[["sys.self"]]))
"""


def make_data(work):
    random.seed(20261213)
    rows = []
    for s in range(1, STRATA + 1):
        for j in range(PER_STRATUM):
            case = 1 if j < CASES else 0
            xs = [round(random.gauss(0.3 * case, 1.0), 3) for _ in range(TERMS)]
            rows.append([s, case] + xs)
    labels = "SET,Y," + ",".join(f"X({i})" for i in range(1, TERMS + 1))
    text = ";".join(" ".join(str(v) for v in row) for row in rows)
    subprocess.run([sys.executable, os.path.join(ROOT, "tests/tools/make_sys.py"),
                    os.path.join(work, "BIG.SYS"), "--double", "--labels", labels,
                    "--rows", text], check=True)
    with open(os.path.join(work, "big.csv"), "w") as f:
        f.write("SET,Y," + ",".join(f"X{i}" for i in range(1, TERMS + 1)) + "\n")
        for row in rows:
            f.write(",".join(str(v) for v in row) + "\n")
    # The model line is continued with a trailing comma (80 characters a line).
    lines = ["OUTPUT BIG", "USE BIG", "STRATUM SET", "MODEL Y = CONSTANT +,"]
    for first in range(1, TERMS + 1, 5):
        group = " + ".join(f"X({i})" for i in range(first, first + 5))
        lines.append(" " + group + (" +," if first + 5 <= TERMS else ""))
    lines += ["ESTIMATE", "LR", "QUIT"]
    with open(os.path.join(work, "commands.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(work, "fits.R"), "w") as f:
        f.write(R_SCRIPT)


def timed(argv, cwd, stdin_path=None):
    """Runs a program; returns (wall s, processor s, stdout bytes)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    with open(stdin_path or os.devnull, "rb") as stdin:
        out = subprocess.run(argv, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, check=True).stdout
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, out


def run_stratafit(program, work, tag):
    folder = os.path.join(work, tag)
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(work, "BIG.SYS"), folder)
    target = os.path.join(folder, "BIG.DAT")
    if os.path.exists(target):
        os.remove(target)
    wall, cpu, _ = timed([program], folder, os.path.join(work, "commands.txt"))
    with open(target, "rb") as f:
        return wall, cpu, f.read()


def printed_lr(output):
    text = output.decode("latin-1").replace("\r", "")
    tail = text[text.index("H0:  coeff = 0"):]
    return [float(m) for m in re.findall(r"^\s+X\(\d+\)\s+(\S+)\s+\S+$", tail, re.M)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--peer", help="another build folder to time side by side")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--no-r", action="store_true")
    parser.add_argument("--cpu", type=int, action="append",
                        help="hold every timed program to this processor (may be repeated); "
                        "on a machine whose processors run at different speeds this keeps "
                        "the programs on equal terms")
    args = parser.parse_args()
    if args.cpu:
        # Children inherit the processors they may run on; holding this
        # script to them adds nothing to the time of starting a program.
        os.sched_setaffinity(0, set(args.cpu))

    def program(build):
        # Builds put the programs in bin/; older ones at the top.
        build = os.path.abspath(build)
        inside = os.path.join(build, "bin", "STRATAFIT")
        return inside if os.path.exists(inside) else os.path.join(build, "STRATAFIT")

    programs = {"STRATAFIT": program(args.build)}
    if args.peer:
        programs["peer STRATAFIT"] = program(args.peer)
    for name, path in programs.items():
        if not os.access(path, os.X_OK):
            sys.exit(f"no program at {path} ({name}): build the STRATAFIT target first")
    rscript = None if args.no_r else shutil.which("Rscript")
    if rscript:
        probe = subprocess.run([rscript, "-e", "library(survival)"], capture_output=True)
        if probe.returncode != 0:
            print("R is present but has no survival package: R is left out")
            rscript = None

    with tempfile.TemporaryDirectory() as work:
        make_data(work)
        names = list(programs) + (["R clogit"] if rscript else [])
        wall = {name: [] for name in names}
        cpu = {name: [] for name in names}
        r_fit = []
        outputs = {}
        r_lr = None
        for k in range(args.runs):
            order = names[k % len(names):] + names[:k % len(names)]
            for name in order:
                if name == "R clogit":
                    w, c, out = timed([rscript, "fits.R"], work)
                    text = out.decode()
                    seconds = re.search(r"FIT_SECONDS (\S+) (\S+)", text)
                    r_fit.append((float(seconds.group(1)), float(seconds.group(2))))
                    r_lr = [float(v) for v in re.findall(r"^LR (\S+)$", text, re.M)]
                else:
                    w, c, out = run_stratafit(programs[name], work, name.replace(" ", "_"))
                    if name in outputs and outputs[name] != out:
                        sys.exit(f"{name} wrote different output from one run to the next")
                    outputs[name] = out
                wall[name].append(w)
                cpu[name].append(c)

    print(f"ESTIMATE + LR, {STRATA} strata of {CASES}:{PER_STRATUM - CASES}, {TERMS} terms, "
          f"1 + {TERMS} fits; medians of {args.runs} rounds")
    base = statistics.median(wall["STRATAFIT"])
    base_cpu = statistics.median(cpu["STRATAFIT"])
    for name in names:
        mw = statistics.median(wall[name])
        mc = statistics.median(cpu[name])
        print(f"  {name:16s} wall {mw * 1000:9.1f} ms   processor {mc * 1000:9.1f} ms"
              f"   / STRATAFIT's: wall {mw / base:6.2f}, processor {mc / base_cpu:6.2f}")
    if rscript:
        fw = statistics.median(f[0] for f in r_fit)
        fc = statistics.median(f[1] for f in r_fit)
        print(f"  R's 21 fits alone, without R's start-up: wall {fw * 1000:.1f} ms, processor "
              f"{fc * 1000:.1f} ms; / STRATAFIT's whole process: wall {fw / base:.2f}, "
              f"processor {fc / base_cpu:.2f}")
    mine = outputs["STRATAFIT"]
    if "peer STRATAFIT" in outputs:
        same = outputs["peer STRATAFIT"] == mine
        print(f"  output files of the two builds: {'identical' if same else 'DIFFERENT'} "
              f"({len(mine)} bytes)")
    if r_lr is not None:
        printed = printed_lr(mine)
        agree = sum(1 for a, b in zip(printed, r_lr) if f"{a:.4f}" == f"{b:.4f}")
        print(f"  LR statistics printed to 4 places that R gives alike: {agree} of {len(printed)}")


if __name__ == "__main__":
    main()
