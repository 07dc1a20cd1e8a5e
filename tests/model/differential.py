#!/usr/bin/env python3
"""Differential test: STRATAFIT against the independent model of its output.

With a fixed seed it generates random matched data sets (strata of 2 to 10
subjects, some with an empty group, products of predictors, integer and
real values with negatives, missing values in the response, the stratum
variable and the predictors, cases first or controls first, SWITCH, LEVEL,
TOL), writes each as a .SYS file with tests/tools/make_sys.py, runs
STRATAFIT on a command file that sends its results to an output file
(OUTPUT, USE, STRATUM, [CONTROLS], [SWITCH ON], [LEVEL], [TOL], MODEL,
ESTIMATE, LR, QUIT) and compares the .DAT bytes with the model's
prediction. A few data sets with known results (matched pairs with a known
score statistic, monotone likelihood, an exact rounding tie, a duplicated
predictor, a term constant within strata, CONSTANT alone) run first. On a
difference it prints the seed, the data set, the command file and a diff,
and the run fails.

Usage: differential.py --bin-dir BUILD/bin [--count N] [--seed S] [--keep-going]
"""
import argparse
import difflib
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import stratafit_model as model  # noqa: E402

MAKE_SYS = os.path.join(os.path.dirname(HERE), "tools", "make_sys.py")
MISSING = model.MISSING

NAME_POOL = ["AGE", "X1", "X2", "SMOKE", "ALC", "Z(1)", "Z(12)", "A_B", "EST", "W", "DOSE",
             "ABCDEFGH", "Q(0)"]


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def gen_values(rng, kind, count):
    if kind == "binary":
        return [float(rng.randint(0, 1)) for _ in range(count)]
    if kind == "int":
        return [float(rng.randint(-3, 4)) for _ in range(count)]
    if kind == "round":
        return [round(rng.gauss(0.0, 1.5), 2) for _ in range(count)]
    if kind == "real":
        return [rng.gauss(0.3, 1.0) for _ in range(count)]
    if kind == "wide":
        return [round(rng.uniform(-60.0, 120.0), 1) for _ in range(count)]
    if kind == "tiny":
        return [rng.gauss(0.0, 1.0) * 1e-4 for _ in range(count)]
    if kind == "micro":  # coefficients near 1E+150: three-digit exponents
        return [rng.gauss(0.0, 1.0) * 1e-150 for _ in range(count)]
    if kind == "macro":  # coefficients near 1E-150
        return [rng.gauss(0.0, 1.0) * 1e150 for _ in range(count)]
    if kind == "huge":
        return [float(rng.randint(-5000, 5000)) for _ in range(count)]
    return [float(rng.choice([0, 1, 2])) for _ in range(count)]


def generate(rng):
    """One data set and its run settings."""
    nx = rng.randint(1, 4)
    names = rng.sample(NAME_POOL, nx + 1)  # the last one is not in the model
    kinds = [rng.choice(["binary", "int", "round", "real", "wide", "level", "binary", "int",
                         "round", "real", "wide", "level", "tiny", "huge"]) for _ in names]
    if rng.random() < 0.03:
        kinds[0] = rng.choice(["micro", "macro"])
    # Now and then: perfect separation in some strata (monotone likelihood),
    # a data set at the edge of the subjects capacity, or around 500 strata.
    mode = rng.choices(["plain", "separate", "capacity", "strata"], [88, 8, 2, 2])[0]
    strat_name = rng.choice(["S", "SET", "PAIR(2)"])
    resp_name = rng.choice(["Y", "CASE", "D"])
    labels = [strat_name, resp_name] + names
    rng.shuffle(labels)
    nv = len(labels)
    pos = {lab: i for i, lab in enumerate(labels)}

    controls_first = rng.random() < 0.35
    codes = rng.choice([(1.0, 0.0), (1.0, 0.0), (1.0, 0.0), (2.0, 1.0), (1.0, 2.0), (0.0, 1.0),
                        (-1.0, 1.0), (0.5, 1.5), (10.0, 20.0), (100.0, 0.0), (3.0, 7.0),
                        (0.25, 0.75), (-0.25, 1.25), (-0.05, 9.95), (1.0, -0.0), (-0.0, 1.0)])
    case_code, control_code = codes
    big = rng.random() < 0.1
    nstrata = rng.randint(1, 60 if big else 18)
    sizes_small = rng.random() < 0.5
    if mode == "strata":
        nstrata = rng.choice([499, 500, 501])
    if mode == "capacity":
        capacity = (6200 - nv) // 22  # twenty terms
        nstrata = capacity // 2 + 1
    beta = [rng.uniform(-1.5, 1.5) for _ in names]

    # Stratum values: distinct from their neighbours (a repeat further on
    # starts a new stratum), sometimes real, negative or too wide for I4.
    style = rng.choice(["seq", "seq", "random", "real", "wide"]) if mode == "plain" else "seq"
    svals = []
    start = rng.randint(-5, 30)
    for i in range(nstrata):
        if style == "seq":
            v = float(start + i)
        elif style == "random":
            v = float(rng.randint(-40, 40))
        elif style == "real":
            v = rng.choice([7.9, -2.5, 0.5, 3.25, -0.75, 11.0, 1.0, 2.0])
            v = v + rng.randint(0, 3)
        else:
            v = float(rng.choice([12345, -999, 5, 10000, -10000, 77]))
        if svals and v == svals[-1] and rng.random() < 0.9:
            v = v + 1000.0
        svals.append(v)

    rows = []
    for i in range(nstrata):
        t = rng.randint(2, 4) if sizes_small else rng.randint(2, 10)
        if mode in ("strata", "capacity"):
            t = 2
        if rng.random() < 0.003 and mode == "plain":
            t = rng.randint(11, 13)  # beyond the subjects limit
        m = rng.randint(1, t - 1)
        if rng.random() < 0.08:
            m = rng.choice([0, t])  # a stratum with an empty group
        xs = [gen_values(rng, kinds[j], t) for j in range(len(names))]
        # Cases drawn with weights exp(beta.x), so the fit has something to find.
        weights = []
        for s in range(t):
            eta = sum(beta[j] * xs[j][s] for j in range(len(names))
                      if kinds[j] not in ("wide", "micro", "macro"))
            weights.append(2.718281828 ** max(-30.0, min(30.0, eta)))
        chosen = set()
        avail = list(range(t))
        separate = mode == "separate" and rng.random() < 0.6
        for _ in range(m):
            if separate:
                pick = max(avail, key=lambda a: xs[0][a])
            else:
                pick = rng.choices(avail, [weights[a] for a in avail])[0]
            avail.remove(pick)
            chosen.add(pick)
        order = sorted(range(t), key=lambda s: (s not in chosen) != controls_first)
        for s in order:
            row = [0.0] * nv
            row[pos[strat_name]] = svals[i]
            row[pos[resp_name]] = case_code if s in chosen else control_code
            for j, nm in enumerate(names):
                row[pos[nm]] = xs[j][s]
            rows.append(row)

    # Missing values anywhere, a third response value or a swapped pair.
    pmiss = rng.choice([0.0, 0.0, 0.03, 0.1]) if mode == "plain" else 0.0
    for row in rows:
        for j in range(nv):
            if rng.random() < pmiss:
                row[j] = MISSING
    if rng.random() < 0.01 and rows:
        # A value no arithmetic survives, in a predictor.
        row = rng.choice(rows)
        # A value near the missing-value code that is not the code itself
        # counts as a value.
        row[pos[rng.choice(names)]] = rng.choice([float("inf"), float("-inf"), float("nan"),
                                                  f32(MISSING), MISSING * (1 + 2 ** -52)])
    if rng.random() < 0.03 and rows and mode != "capacity":
        rng.choice(rows)[pos[resp_name]] = 5.0
    if rng.random() < 0.03 and len(rows) > 2:
        k = rng.randrange(len(rows) - 1)
        rows[k], rows[k + 1] = rows[k + 1], rows[k]

    # The model: predictors from the data set's variables (now and then the
    # response or the stratum variable itself), runs joined by "*".
    model_vars = names[:-1] if nx > 1 else names
    npred = rng.choice([0, 1, 1, 2, 2, 3, 3, 4, 5])
    if mode == "separate":
        model_vars = names[:1]
        npred = max(npred, 1)
    preds = [rng.choice(model_vars) for _ in range(npred)]
    if npred and rng.random() < 0.07:
        preds[rng.randrange(npred)] = rng.choice([resp_name, strat_name])
    products = [False] * npred
    for k in range(npred - 1):
        products[k] = rng.random() < 0.25
    if mode == "capacity":
        # Twenty terms; the complete records are the capacity, or one more.
        preds = [rng.choice(model_vars) for _ in range(22)]
        products = [False] * 22
        for k in rng.sample(range(21), 2):
            products[k] = True
        rows = rows[:capacity + rng.choice([0, 1])]

    single = rng.random() < 0.25 and kinds[0] not in ("micro", "macro")
    if single:
        # The reader hands on a stored binary32 value exactly, and the
        # binary32 code of the missing value as -1.0E36.
        rows = [[MISSING if f32(v) == f32(MISSING) else f32(v) for v in row] for row in rows]

    settings = {
        "controls_first": controls_first,
        "switch": rng.random() < 0.4,
        "lr_runs": rng.choice([1, 1, 1, 2]),
        "level": rng.choice([None, None, 95.0, 90.0, 50.0, 99.9, 99.0, 80.0, 67.5, 72.25, 88.75,
                             50.05]),
        "tol": rng.choice([None, None, 1e-4, 1e-10, 1.0, 0.0, 1e-6, 0.5, 0.0078125, 12.5,
                           -1.0, 1e-300]),
    }
    return labels, rows, single, resp_name, strat_name, preds, products, settings


def pairs(a, b, c, first=1.0, other=0.0, h=1.0):
    """1:1 pairs on one 0/h predictor: a pairs where only the first-group
    subject has h, b where only the other has it, c concordant pairs."""
    rows, s = [], 0
    for n, x1, x2 in ((a, h, 0.0), (b, 0.0, h), (c, h, h)):
        for _ in range(n):
            s += 1
            rows += [[float(s), first, x1], [float(s), other, x2]]
    return rows


def crafted():
    """Data sets whose results are known, run before the random ones."""
    labels = ["S", "Y", "X"]
    plain = {"controls_first": False, "switch": False, "level": None, "tol": None, "lr_runs": 1}
    cases = [
        # Score statistic (A-B)^2/(A+B) = 10, coefficient ln 3.
        ("pairs 30/10/20", labels, pairs(30, 10, 20), ["X"], [False], plain),
        # Monotone likelihood: converges with variance 0, LR 20 ln 2.
        ("monotone 10 pairs", labels, pairs(10, 0, 0), ["X"], [False], dict(plain, switch=True)),
        # One step from 0 (TOL 1) with values 0 and 2: information 64, score
        # 2, so the coefficient is exactly 1/32 and prints .0313 (an exact
        # tie rounds away from zero); standard error .1250.
        ("tie 33/31", labels, pairs(33, 31, 0, h=2.0), ["X"], [False], dict(plain, tol=1.0)),
        # The same with controls stored first: the coefficient prints -.0313.
        ("tie 33/31 controls first", labels, pairs(33, 31, 0, 0.0, 1.0, h=2.0), ["X"], [False],
         dict(plain, tol=1.0, controls_first=True)),
        # The same predictor twice: a zero pivot, dots for the second term.
        ("duplicate", labels, pairs(30, 10, 20), ["X", "X"], [False, False], plain),
        # X*X*X is X for 0/1 values; S is constant within each stratum, so
        # its diagonal of the information is rounding noise: at 0 exactly 0
        # (a zero pivot), in iteration 2 slightly negative, and the
        # factorisation fails (no report).
        ("product", labels, pairs(12, 5, 3), ["X", "X", "X", "S"], [True, True, False, False],
         plain),
        # CONSTANT alone.
        ("constant", labels, pairs(3, 2, 1), [], [], plain),
    ]
    out = []
    for name, labs, rows, preds, products, settings in cases:
        out.append((name, labs, rows, False, "Y", "S", preds, products, settings))
    return out


def number_text(v):
    return "." if v == MISSING else repr(v)


def model_line(resp, preds, products):
    text = "MODEL %s = CONSTANT" % resp
    for k, p in enumerate(preds):
        text += (" * " if k > 0 and products[k - 1] else " + ") + p
    # Physical lines are cut at 80 characters: continue with a comma.
    lines, cur = [], ""
    for word in text.split(" "):
        if len(cur) + len(word) + 3 > 70:
            lines.append(cur + " ,")
            cur = word
        else:
            cur = word if not cur else cur + " " + word
    lines.append(cur)
    return lines


def command_file(resp, strat, preds, products, settings):
    lines = ["OUTPUT RES", "USE DATA", "STRATUM " + strat]
    if settings["controls_first"]:
        lines.append("CONTROLS")
    if settings["switch"]:
        lines.append("SWITCH ON")
    if settings["level"] is not None:
        lines.append("LEVEL %s" % repr(settings["level"]))
    if settings["tol"] is not None:
        lines.append("TOL %s" % ("%G" % settings["tol"]))
    lines += model_line(resp, preds, products)
    lines += ["ESTIMATE"] + ["LR"] * settings["lr_runs"] + ["QUIT"]
    return "".join(line + "\r\n" for line in lines)


def predict(labels, rows, resp, strat, preds, products, settings):
    return model.predict(labels, rows, resp, strat, preds, products,
                         controls_first=settings["controls_first"], switch=settings["switch"],
                         level=95.0 if settings["level"] is None else settings["level"],
                         tol=1e-4 if settings["tol"] is None else settings["tol"],
                         lr_runs=settings["lr_runs"])


def run_program(binary, labels, rows, single, cmd):
    with tempfile.TemporaryDirectory(prefix="differential-") as work:
        row_text = "; ".join(" ".join(number_text(v) for v in row) for row in rows)
        args = [sys.executable, MAKE_SYS, os.path.join(work, "DATA.SYS"),
                "--single" if single else "--double", "--labels", ",".join(labels),
                "--rows=" + row_text]
        subprocess.run(args, check=True)
        with open(os.path.join(work, "RUN.CMD"), "w", newline="") as f:
            f.write(cmd)
        proc = subprocess.run([binary], cwd=work, input=b"SUBMIT RUN\nQUIT\n",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if proc.returncode != 0:
            return None, proc
        path = os.path.join(work, "RES.DAT")
        if not os.path.exists(path):
            return None, proc
        with open(path, "rb") as f:
            return f.read(), proc


def describe(name, labels, rows, single, cmd):
    print("=== %s ===" % name)
    print("precision:", "single" if single else "double")
    print("labels:", ",".join(labels))
    for row in rows:
        print("  " + " ".join(number_text(v) for v in row))
    print("command file:")
    sys.stdout.write(cmd.replace("\r\n", "\n"))


def show_diff(want, got):
    w = want.decode("latin-1").splitlines(keepends=True)
    g = got.decode("latin-1").splitlines(keepends=True)
    sys.stdout.writelines(difflib.unified_diff(w, g, "model", "STRATAFIT"))
    print()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin-dir", required=True, help="the folder of the programs, <build>/bin")
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--seed", type=int, default=20260615)
    ap.add_argument("--keep-going", action="store_true", help="go on after a difference")
    args = ap.parse_args()
    binary = os.path.join(os.path.abspath(args.bin_dir), "STRATAFIT")

    agreed = failed = reports = 0
    jobs = [(case, None) for case in crafted()] + \
        [(None, args.seed + i) for i in range(args.count)]
    for fixed, seed in jobs:
        if fixed:
            name, labels, rows, single, resp, strat, preds, products, settings = fixed
        else:
            name = "seed %d" % seed
            labels, rows, single, resp, strat, preds, products, settings = \
                generate(random.Random(seed))
        cmd = command_file(resp, strat, preds, products, settings)
        want = predict(labels, rows, resp, strat, preds, products, settings)
        got, proc = run_program(binary, labels, rows, single, cmd)
        if got == want:
            agreed += 1
            if b"Dependent Variable" in want:
                reports += 1
            continue
        failed += 1
        describe(name, labels, rows, single, cmd)
        if got is None:
            print("STRATAFIT ended with status %d or wrote no RES.DAT" % proc.returncode)
            sys.stdout.write(proc.stdout.decode("latin-1")[-3000:])
        else:
            show_diff(want, got)
        if not args.keep_going:
            break
    print("differential: %d data sets agreed (%d with a report), %d differed"
          % (agreed, reports, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
