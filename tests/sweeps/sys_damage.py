#!/usr/bin/env python3
"""Damage sweep of STRATAFIT's system-file reading: a valid .SYS file cut at
every byte length, and with every single byte changed (each byte replaced
by its complement and by its successor), each run through USE, STRATUM,
MODEL, ESTIMATE and LR in a program of its own. Every run must end by
itself with exit status 0 and nothing on standard error (so no sanitizer
report), and each command must answer with one of its own outcomes: USE
lists the variables or says why not; ESTIMATE prints the analysis of what
could be read, or one of its messages.

Usage: sys_damage.py --bin-dir BUILD --source-dir SOURCE
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_common  # noqa: E402

COMMANDS = b"USE T\nSTRATUM S\nMODEL Y = CONSTANT + X + Z(1)\nESTIMATE\nLR\nQUIT\n"

USE_ANSWERS = [
    "Variables in MYSTAT/SYSTAT file are:",
    "No such .SYS file.",
    "STRATAFIT works with rectangular data only.",
    "The file is not a readable .SYS file.",
    "The .SYS file has more than 200 variables.",
]
# What ESTIMATE may answer with, once the file is in use or not.
ESTIMATE_MESSAGES = [
    "No model has been specified.",
    "There is no active file.",
    "The data set is degenerate.",
    "The dependent variable contains three values...",
    "This data set is too large.",
    "The data set is out of sequence.",
    "Data set empty or all cases contain missing values.",
    "The dependent variable is degenerate.",
    "The data set has more than 500 strata.",
]
FIT_ENDINGS = [
    "Confidence limits",  # the report
    "STRATAFIT did not converge.",
    "The information matrix is not positive semi-definite.",
    "A stratum exceeds 10 cases + controls.",
    "The likelihood overflows at these coefficients.",
]


def answers(stdout):
    """The console text between prompts: [banner, USE, STRATUM, MODEL,
    ESTIMATE, LR, QUIT]."""
    chunks = [""]
    for line in stdout.decode("latin-1").replace("\r", "").split("\n"):
        # Each ">" at the start of a line is a prompt: a command with no
        # answer leaves its prompt alone before the next one.
        while line.startswith(">"):
            chunks.append("")
            line = line[1:]
        chunks[-1] += line + "\n"
    return chunks


def judge(code, out, err):
    """None when the run is sound, else what is wrong."""
    if code == "hang":
        return "no end within the time limit"
    if code != 0:
        return f"exit status {code}"
    if err:
        return "standard error: " + err.decode("latin-1")[:400]
    parts = answers(out)
    if len(parts) != 7:
        return f"{len(parts) - 1} prompts instead of 6"
    use, stratum, model, estimate = parts[1], parts[2], parts[3], parts[4]
    if not any(use.startswith(a) for a in USE_ANSWERS):
        return "USE answered: " + use[:200]
    estimate = estimate.strip()
    if not estimate:
        # Quiet only when the stratum variable was not found.
        if "does not appear" in stratum and "does not appear" not in model:
            return None
        return "ESTIMATE answered nothing"
    if "records were read." in estimate:
        if not any(e in estimate for e in FIT_ENDINGS):
            return "analysis without report or message: " + estimate[-300:]
        return None
    if not any(estimate.startswith(m) for m in ESTIMATE_MESSAGES):
        return "ESTIMATE answered: " + estimate[:300]
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--source-dir", required=True)
    args = ap.parse_args()
    program = os.path.join(os.path.abspath(args.bin_dir), "STRATAFIT")

    with tempfile.TemporaryDirectory(prefix="sweep-") as work:
        # The same five matched sets in single and in double precision.
        single = os.path.join(args.source_dir, "tests/golden/stratafit_fixtures/SMALL.SYS")
        double = os.path.join(work, "DOUBLE.SYS")
        subprocess.run([sys.executable, os.path.join(args.source_dir, "tests/tools/make_sys.py"),
                        double, "--double", "--comment", "five sets", "--labels", "S,Y,X,Z(1)",
                        "--rows", "1 1 1 1; 1 0 2 0; 1 0 0 1; 2 1 3 0; 2 0 1 1; 3 1 . 0; "
                        "3 0 1 1; 4 1 0 1; 4 0 2 1; 4 0 1 0; 5 1 2 0; 5 0 1 1"], check=True)

        variants = []
        for path in (single, double):
            with open(path, "rb") as f:
                good = f.read()
            name = os.path.basename(path)
            for n in range(len(good) + 1):
                variants.append((f"{name} cut to {n} bytes", good[:n]))
            for i in range(len(good)):
                for new in (good[i] ^ 0xFF, (good[i] + 1) & 0xFF):
                    damaged = good[:i] + bytes([new]) + good[i + 1:]
                    variants.append((f"{name} byte {i} set to {new:02X}", damaged))

        def one(item):
            label, data = item
            with tempfile.TemporaryDirectory(dir=work) as d:
                with open(os.path.join(d, "T.SYS"), "wb") as f:
                    f.write(data)
                code, out, err = sweep_common.run(program, [], d, COMMANDS)
            return label, judge(code, out, err)

        results = sweep_common.parallel(one, variants)
    faults = [(label, why) for label, why in results if why]
    for label, why in faults[:20]:
        print(f"{label}: {why}")
    print(f"sys damage sweep: {len(results) - len(faults)} passed, {len(faults)} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
