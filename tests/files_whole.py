#!/usr/bin/env python3
"""Files are never left half written, and lost results are never a success.

- Two dcv runs that write one .SYS file at once leave the file of one run
  or of the other, byte for byte, never a mix.
- A dcv run killed (SIGKILL) in the middle of a conversion leaves the old
  file as it was.
- STRATAFIT whose output file cannot be written (a link to /dev/full) ends
  with status 1, typed or as STRATAFIT NAME; the link stays a link.

Usage: files_whole.py --bin-dir BUILD/bin --source-dir SOURCE
"""
import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The dialog: data file, names in it [Y], double precision [D], no missing
# values [N], system file OUT, write over it Y (when it exists), quit.
DIALOG = "{data}\n\n\n\nOUT\nY\nQ\n"


def write_data(path, cases, value):
    """A data file whose every case holds `value`: a mix of two runs shows."""
    with open(path, "w") as f:
        f.write("S Y X\n")
        line = f"1 0 {value}\n"
        f.write(line * cases)


def convert(bin_dir, work, data):
    return subprocess.Popen([os.path.join(bin_dir, "dcv")], cwd=work, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def run_dialog(bin_dir, work, data):
    proc = convert(bin_dir, work, data)
    proc.communicate(DIALOG.format(data=data).encode(), timeout=120)
    return proc.returncode


def read(path):
    with open(path, "rb") as f:
        return f.read()


def leftovers(work):
    """Files beside OUT.SYS that a run started and never finished."""
    return [n for n in os.listdir(work) if n.startswith("OUT.SYS") and n != "OUT.SYS"]


def concurrent_writers(bin_dir, work, faults):
    write_data(os.path.join(work, "A.DAT"), 20000, 1)
    write_data(os.path.join(work, "B.DAT"), 20000, 2)
    run_dialog(bin_dir, work, "A.DAT")
    file_a = read(os.path.join(work, "OUT.SYS"))
    run_dialog(bin_dir, work, "B.DAT")
    file_b = read(os.path.join(work, "OUT.SYS"))
    if file_a == file_b:
        faults.append("the two conversions give the same file: the test shows nothing")
        return
    seen = set()
    for round_ in range(3):
        procs = [convert(bin_dir, work, d) for d in ("A.DAT", "B.DAT")]
        for proc, data in zip(procs, ("A.DAT", "B.DAT")):
            proc.stdin.write(DIALOG.format(data=data).encode())
            proc.stdin.close()
        for proc in procs:
            proc.stdout.read()
            if proc.wait(timeout=120) != 0:
                faults.append(f"round {round_}: a dialog ended with status {proc.returncode}")
        result = read(os.path.join(work, "OUT.SYS"))
        if result == file_a:
            seen.add("A")
        elif result == file_b:
            seen.add("B")
        else:
            faults.append(f"round {round_}: OUT.SYS is neither conversion ({len(result)} bytes)")
        if leftovers(work):
            faults.append(f"round {round_}: files left behind: {leftovers(work)}")
    print(f"concurrent writers: 3 rounds, the file of {sorted(seen)} each time whole")


def killed_writer(bin_dir, work, faults):
    old = read(os.path.join(work, "OUT.SYS"))
    write_data(os.path.join(work, "C.DAT"), 1500000, 3)
    proc = convert(bin_dir, work, "C.DAT")
    proc.stdin.write(DIALOG.format(data="C.DAT").encode())
    proc.stdin.flush()
    # The progress count shows that the conversion is under way.
    seen = b""
    deadline = time.time() + 60
    while b"cases processed" not in seen and time.time() < deadline:
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    if b"All done" in seen:
        faults.append("the conversion ended before it could be killed: use more cases")
    if read(os.path.join(work, "OUT.SYS")) != old:
        faults.append("a killed conversion changed OUT.SYS")
    else:
        print("killed writer: OUT.SYS as it was")
    # What the killed run had begun is its own file, never the target.
    for name in leftovers(work):
        os.remove(os.path.join(work, name))


def lost_results(bin_dir, source_dir, work, faults):
    shutil.copy(os.path.join(source_dir, "tests/golden/dcv_infert/expected/INFERT.SYS"), work)
    os.symlink("/dev/full", os.path.join(work, "FULL.DAT"))
    commands = "USE INFERT\nSTRATUM STRATUM\nOUTPUT FULL\nMODEL CASE = CONSTANT + SPONT\nESTIMATE\n"
    with open(os.path.join(work, "OUTFULL.CMD"), "w") as f:
        f.write(commands)
    runs = [
        ("STRATAFIT OUTFULL", [os.path.join(bin_dir, "STRATAFIT"), "OUTFULL"], b""),
        ("typed, ended by QUIT", [os.path.join(bin_dir, "STRATAFIT")], (commands + "QUIT\n").encode()),
        ("typed, ended by the input", [os.path.join(bin_dir, "STRATAFIT")], commands.encode()),
    ]
    for what, argv, typed in runs:
        proc = subprocess.run(argv, cwd=work, input=typed, capture_output=True, timeout=60)
        if proc.returncode != 1:
            faults.append(f"{what}: exit status {proc.returncode}, not 1")
        if b"Error writing the output file" not in proc.stdout:
            faults.append(f"{what}: no write error on the screen")
    if not os.path.islink(os.path.join(work, "FULL.DAT")):
        faults.append("the link to /dev/full was replaced")
    print("lost results: exit status 1 in", len(runs), "runs")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--source-dir", required=True)
    args = ap.parse_args()
    bin_dir = os.path.abspath(args.bin_dir)
    faults = []
    with tempfile.TemporaryDirectory(prefix="files-whole-") as work:
        concurrent_writers(bin_dir, work, faults)
        killed_writer(bin_dir, work, faults)
        lost_results(bin_dir, os.path.abspath(args.source_dir), work, faults)
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
