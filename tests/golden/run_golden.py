#!/usr/bin/env python3
"""Runs one whole-program transcript and compares the exact bytes.

A case is a directory holding:
  run        one line: the program (STRATAFIT or dcv) and its arguments
  stdin      the bytes typed at the console (optional; empty when absent)
  time       the clock for the run, as faketime takes it (optional)
  status     the exit status the run must end with (optional; 0 when absent)
  files/     files copied into the fresh working directory first (optional)
  shared     repository-relative paths copied in as well, one per line (optional)
  expected/  stdout, and every file the run must leave, byte for byte

The program runs in a fresh temporary directory under faketime, so the
banner and the date greeting are fixed. The exit status must match and the run
must end within the time limit.

With --wine, the Windows programs (<program>.exe in --bin-dir) run under
wine instead, with the same clock: faketime reaches wine's own reading of
the system clock. The clock is held still there, since wine takes a good
part of a second to start and the banner is chosen by the second. Start a
wineserver first (wineserver -p) so that each run does not start its own.
"""
import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

DEFAULT_TIME = "2026-06-15 10:00:30"


def show_diff(name, want, got):
    print(f"--- {name} differs ---")
    w = want.decode("latin-1").replace("\r", "\\r").splitlines(keepends=True)
    g = got.decode("latin-1").replace("\r", "\\r").splitlines(keepends=True)
    sys.stdout.writelines(difflib.unified_diff(w, g, "expected", "actual"))
    print()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True, help="the folder of the programs, <build>/bin")
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--update", action="store_true",
                    help="write what the program printed into expected/ (check it by hand)")
    ap.add_argument("--wrapper", default="", help="command to run the program under, e.g. valgrind")
    ap.add_argument("--wine", default="",
                    help="run <program>.exe under this wine loader, e.g. /usr/lib/wine/wine64")
    ap.add_argument("case")
    args = ap.parse_args()

    case = os.path.abspath(args.case)
    with open(os.path.join(case, "run")) as f:
        words = f.read().split()
    program, prog_args = words[0], words[1:]
    stdin = b""
    if os.path.exists(os.path.join(case, "stdin")):
        with open(os.path.join(case, "stdin"), "rb") as f:
            stdin = f.read()
    status = 0
    if os.path.exists(os.path.join(case, "status")):
        with open(os.path.join(case, "status")) as f:
            status = int(f.read().strip())
    clock = DEFAULT_TIME
    if os.path.exists(os.path.join(case, "time")):
        with open(os.path.join(case, "time")) as f:
            clock = f.read().strip()

    with tempfile.TemporaryDirectory(prefix="golden-") as work:
        files = os.path.join(case, "files")
        if os.path.isdir(files):
            shutil.copytree(files, work, dirs_exist_ok=True)
        shared = os.path.join(case, "shared")
        if os.path.exists(shared):
            with open(shared) as f:
                for line in f:
                    line = line.strip()
                    if line:
                        shutil.copy(os.path.join(args.source_dir, line), work)
        before = {}
        for name in os.listdir(work):
            if not os.path.isfile(os.path.join(work, name)):
                continue
            with open(os.path.join(work, name), "rb") as f:
                before[name] = f.read()

        env = dict(os.environ)
        env["FAKETIME_DONT_RESET"] = "1"
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        program_path = os.path.join(os.path.abspath(args.bin_dir), program)
        wrapper = args.wrapper.split()
        if args.wine:
            program_path += ".exe"
            wrapper = [args.wine] + wrapper
            # Only the clock is faked: wine compares the file times of its
            # configuration with its own files at every start.
            env["NO_FAKE_STAT"] = "1"
            env.setdefault("WINEDEBUG", "-all")
        start = "@" + clock
        if args.wine:
            start = clock
            env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
        cmd = ["faketime", "-f", start] + wrapper + [program_path] + prog_args
        try:
            proc = subprocess.run(cmd, input=stdin, cwd=work, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        except subprocess.TimeoutExpired:
            print("the program did not end (hang)")
            return 1

        ok = True
        if proc.returncode != status:
            print(f"exit status {proc.returncode}")
            sys.stdout.write(proc.stderr.decode("latin-1"))
            ok = False
        if proc.stderr:
            print("--- stderr ---")
            sys.stdout.write(proc.stderr.decode("latin-1"))
            ok = False

        expected = os.path.join(case, "expected")
        outputs = {"stdout": proc.stdout}
        for name in sorted(os.listdir(work)):
            path = os.path.join(work, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    data = f.read()
                if before.get(name) != data:
                    outputs[name] = data

        if args.update:
            os.makedirs(expected, exist_ok=True)
            for name, data in outputs.items():
                with open(os.path.join(expected, name), "wb") as f:
                    f.write(data)
            return 0 if ok else 1

        wanted = set(os.listdir(expected)) if os.path.isdir(expected) else set()
        for name in sorted(wanted | set(outputs)):
            if name not in outputs:
                print(f"expected file {name} was not written")
                ok = False
                continue
            if name not in wanted:
                print(f"unexpected file {name} was written")
                ok = False
                continue
            with open(os.path.join(expected, name), "rb") as f:
                want = f.read()
            if want != outputs[name]:
                show_diff(name, want, outputs[name])
                ok = False
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
