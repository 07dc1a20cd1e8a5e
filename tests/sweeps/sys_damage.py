#!/usr/bin/env python3
"""Damage sweep of STRATAFIT's system-file reading: a valid .SYS file cut at
every byte length, and with every single byte changed (each byte replaced
by its complement and by its successor), each run through USE, STRATUM,
MODEL, ESTIMATE and LR (25 files to a run of the program, each file with
its own commands; a failing run is repeated file by file). Every run must
end by itself with exit status 0 and nothing on standard error (so no
sanitizer report), and each command must answer with one of its own
outcomes: USE lists the variables or says why not; ESTIMATE prints the
analysis of what could be read, or one of its messages.

Usage: sys_damage.py --bin-dir BUILD/bin --source-dir SOURCE
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_common  # noqa: E402

# The commands for each file; a run takes a batch of files one after the
# other (every file's commands set the stratum and the model afresh), and a
# batch that fails is run again file by file to name the file.
FILE_COMMANDS = "USE {name}\nSTRATUM S\nMODEL Y = CONSTANT + X + Z(1)\nESTIMATE\nLR\n"
COMMANDS_PER_FILE = 5
BATCH = 25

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
    "No stratum variable has been specified.",
    "There is no active file.",
    "The data set is degenerate.",
    "The dependent variable contains three values...",
    "This data set is too large.",
    "The data set is out of sequence.",
    "Data set empty or all cases contain missing values.",
    "The dependent variable is degenerate.",
    "The data set has more than 500 strata.",
    "The .SYS file is cut short or damaged after",
]
FIT_ENDINGS = [
    "Confidence limits",  # the report
    "STRATAFIT did not converge.",
    "Cases and controls are separated: the likelihood rises without",
    "The information matrix is not positive semi-definite.",
    "A stratum exceeds 10 cases + controls.",
    "The likelihood overflows at these coefficients.",
]


def answers(stdout):
    """The console text between prompts: the banner, then one chunk per
    command typed."""
    chunks = [""]
    for line in stdout.decode("latin-1").replace("\r", "").split("\n"):
        # Each ">" at the start of a line is a prompt: a command with no
        # answer leaves its prompt alone before the next one.
        while line.startswith(">"):
            chunks.append("")
            line = line[1:]
        chunks[-1] += line + "\n"
    return chunks


def judge_variant(use, stratum, model, estimate):
    """None when the answers to one file's commands are sound."""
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


def judge(count, code, out, err):
    """One verdict per file of a run over `count` files (None when sound)."""
    if code == "hang":
        return ["no end within the time limit"] * count
    if code != 0:
        return [f"exit status {code}"] * count
    if err:
        return ["standard error: " + err.decode("latin-1")[:400]] * count
    parts = answers(out)
    if len(parts) != 2 + COMMANDS_PER_FILE * count:
        return [f"{len(parts) - 1} prompts instead of {1 + COMMANDS_PER_FILE * count}"] * count
    verdicts = []
    for k in range(count):
        use, stratum, model, estimate = parts[1 + COMMANDS_PER_FILE * k:5 + COMMANDS_PER_FILE * k]
        verdicts.append(judge_variant(use, stratum, model, estimate))
    return verdicts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True, help="the folder of the programs, <build>/bin")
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

        def run_files(items):
            with tempfile.TemporaryDirectory(dir=work) as d:
                typed = ""
                for k, (_, data) in enumerate(items):
                    with open(os.path.join(d, f"T{k}.SYS"), "wb") as f:
                        f.write(data)
                    typed += FILE_COMMANDS.format(name=f"T{k}")
                code, out, err = sweep_common.run(program, [], d, (typed + "QUIT\n").encode())
            return judge(len(items), code, out, err)

        def one_batch(items):
            verdicts = run_files(items)
            if any(verdicts) and len(items) > 1:
                verdicts = [run_files([item])[0] for item in items]
            return [(label, why) for (label, _), why in zip(items, verdicts)]

        batches = [variants[i:i + BATCH] for i in range(0, len(variants), BATCH)]
        results = [r for batch in sweep_common.parallel(one_batch, batches) for r in batch]
    faults = [(label, why) for label, why in results if why]
    for label, why in faults[:20]:
        print(f"{label}: {why}")
    print(f"sys damage sweep: {len(results) - len(faults)} passed, {len(faults)} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
