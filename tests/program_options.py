#!/usr/bin/env python3
"""--help and --version of both programs leave standard input unread: a
command file given as standard input is still at its first byte when the
program has ended (the words written are checked by the golden cases).

Usage: program_options.py --bin-dir BUILD
"""
import argparse
import os
import subprocess
import sys
import tempfile

RUNS = [
    ("STRATAFIT", ["--help"]),
    ("STRATAFIT", ["--version"]),
    ("STRATAFIT", ["OTHER", "--help"]),
    ("dcv", ["--help"]),
    ("dcv", ["--version"]),
    ("dcv", ["SURVEY", "--version"]),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    args = ap.parse_args()
    faults = []
    with tempfile.TemporaryDirectory(prefix="options-") as work:
        typed = os.path.join(work, "typed")
        with open(typed, "wb") as f:
            f.write(b"SURVEY\nQUIT\n")
        for program, argv in RUNS:
            with open(typed, "rb") as stdin:
                proc = subprocess.run([os.path.join(os.path.abspath(args.bin_dir), program)] + argv, stdin=stdin,
                                      cwd=work, capture_output=True, timeout=30)
                offset = os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
            what = f"{program} {' '.join(argv)}"
            if proc.returncode != 0:
                faults.append(f"{what}: exit status {proc.returncode}")
            if offset != 0:
                faults.append(f"{what}: read {offset} bytes of standard input")
            if proc.stderr or not proc.stdout.endswith(b"\n") or b"\r" in proc.stdout:
                faults.append(f"{what}: wrote {proc.stdout[:80]!r} {proc.stderr[:80]!r}")
            if sorted(os.listdir(work)) != ["typed"]:
                faults.append(f"{what}: left files {sorted(os.listdir(work))}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
