#!/usr/bin/env python3
"""Damage sweep of dcv's data-file reading: a valid data file (comments,
remarks, label lines with a continuation, free-format data with commas,
null values, a repeat count, a slash and CR LF line ends) cut at every byte
length and converted in command-line mode («dcv NAME»). Every run must end
by itself with exit status 0 and nothing on standard error, and answer in
one of its own ways:
- "All done": the system file is complete (end marker), reads back, holds
  as many cases as the count says, and every case but the last (whose last
  number the cut may have shortened) is the full file's case;
- "Error reading data file": the line and the item are named, and no
  system file is left;
- a message about the labels, or "File contains no data.": no system file.

Usage: dcv_cut.py --bin-dir BUILD/bin
"""
import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_common  # noqa: E402

DATA = (b"! Sweep survey of 2026\r\n"
        b"; a remark line\n"
        b"\n"
        b"!   three sets\n"
        b"AGE SEX,\r\n"
        b"  BMI  W(1)\n"
        b"34 1 22.5 1e2\n"
        b"41,2 , 27.25 -3\r\n"
        b"29,,23.0,4\n"
        b"\n"
        b"2*5 6.5D1 /\n"
        b"1 2\n"
        b"  3 4\n")

LABEL_MESSAGES = [
    "File contains no data.",
    "End of file encountered while reading labels.",
    "is too long",
    "Illegal label for variable",
    "Duplicate label for variables",
]


def judge(n, code, out, err, sys_bytes, full):
    if code == "hang":
        return "no end within the time limit"
    if err:
        return "standard error: " + err.decode("latin-1")[:300]
    text = out.decode("latin-1").replace("\r", "\n")
    # Named on the command line, a conversion that did not complete ends
    # with status 1.
    if code != (0 if "All done." in text else 1):
        return f"exit status {code}"
    if "Error reading data file" in text:
        if sys_bytes is not None:
            return "a system file was left after a reading error"
        if "No .SYS file is written" not in text or " which is not a number." not in text:
            return "the reading error does not say where: " + text.strip()[-300:]
        return None
    if "All done." in text:
        if sys_bytes is None:
            return "no system file"
        got = sweep_common.read_system_file(sys_bytes)
        if got is None or not got[3]:
            return "the system file is not complete"
        labels, vtype, cases, _ = got
        m = re.findall(r"(\d+) cases processed\.", text)
        if not m or int(m[-1]) != len(cases):
            return f"count {m[-1] if m else '?'} but {len(cases)} cases written"
        if full is not None and labels == full[0]:
            if cases[:-1] != full[2][:max(len(cases) - 1, 0)]:
                return "cases differ from the full file's"
        return None
    if not any(m in text for m in LABEL_MESSAGES):
        return "answered: " + text.strip()[-300:]
    if sys_bytes is not None:
        return "a system file was written after: " + text.strip()[-100:]
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True, help="the folder of the programs, <build>/bin")
    ap.add_argument("--source-dir")
    args = ap.parse_args()
    program = os.path.join(os.path.abspath(args.bin_dir), "dcv")

    with tempfile.TemporaryDirectory(prefix="sweep-") as work:
        def one(n):
            with tempfile.TemporaryDirectory(dir=work) as d:
                with open(os.path.join(d, "SURVEY.DAT"), "wb") as f:
                    f.write(DATA[:n])
                code, out, err = sweep_common.run(program, ["SURVEY"], d)
                path = os.path.join(d, "SURVEY.SYS")
                sys_bytes = open(path, "rb").read() if os.path.exists(path) else None
            return n, code, out, err, sys_bytes

        runs = sweep_common.parallel(one, range(len(DATA) + 1))
    full_run = runs[-1]
    full = sweep_common.read_system_file(full_run[4]) if full_run[4] else None
    faults = []
    if full is None or len(full[2]) != 5 or full[2][1] != (41.0, 2.0, 27.25, -3.0):
        faults.append((len(DATA), "the whole file does not convert to its five cases"))
    for n, code, out, err, sys_bytes in runs:
        why = judge(n, code, out, err, sys_bytes, full)
        if why:
            faults.append((n, why))
    for n, why in faults[:20]:
        print(f"cut to {n} bytes: {why}")
    print(f"dcv cut sweep: {len(runs) - len(faults)} passed, {len(faults)} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
