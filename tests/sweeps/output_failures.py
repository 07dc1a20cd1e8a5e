#!/usr/bin/env python3
"""Output that cannot be written. STRATAFIT: OUTPUT into a folder that does
not exist, under a path whose folder is a plain file (what a read-only
folder is for every user but root, who may write anywhere), and into a
full device (NAME.DAT a link to /dev/full), and the whole program with its
screen on a full device. dcv: the system file on a full device, in a
folder that does not exist, and the screen on a full device; the screen
of either program a pipe whose reader has gone. Each time: a clear
message where there is a screen to take it, what was written before (an
earlier output file, the data file, a system file) is kept whole, and exit
status 0, or 1 where results were lost (an output file on a full device).

Usage: output_failures.py --bin-dir BUILD/bin --source-dir SOURCE
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_common  # noqa: E402

FIT = "USE SMALL\nSTRATUM S\nMODEL Y = CONSTANT + X\n"
WRITE_ERROR = "Error writing the output file; output written before is kept."
PROBLEM = "Problem with output filename."
SURVEY = b"! survey\nAGE SEX BMI\n34 1 22.5\n41 2 27.25\n29,,23.0\n"


def complete_report(path):
    data = open(path, "rb").read()
    return b"records were read." in data and b"Confidence limits" in data and \
        data.endswith(b"\r\n")


CASES = [
    dict(why="OUTPUT into a folder that does not exist; the earlier file is kept",
         program="STRATAFIT",
         stdin=FIT + "OUTPUT GOOD\nESTIMATE\nOUTPUT NODIR/R\nESTIMATE\nQUIT\n",
         want=[PROBLEM], report="GOOD.DAT", absent=["NODIR"]),
    dict(why="OUTPUT under a plain file as if it were a folder",
         program="STRATAFIT", plain_file="AFILE",
         stdin=FIT + "OUTPUT GOOD\nESTIMATE\nOUTPUT AFILE/R\nQUIT\n",
         want=[PROBLEM], report="GOOD.DAT"),
    dict(why="OUTPUT into /dev/full through NAME.DAT: reported once, the earlier file kept",
         program="STRATAFIT", full_link="FULL.DAT",
         stdin=FIT + "OUTPUT GOOD\nESTIMATE\nOUTPUT FULL\nESTIMATE\nLR\nOUTPUT *\nQUIT\n",
         want=["File already exists.  It is written over.", WRITE_ERROR], once=[WRITE_ERROR],
         report="GOOD.DAT", status=1, link_kept="FULL.DAT"),
    dict(why="a short output into /dev/full, noticed when QUIT closes it",
         program="STRATAFIT", full_link="FULL.DAT",
         stdin=FIT + "OUTPUT FULL\nFILENAME\nQUIT\n",
         want=[WRITE_ERROR], status=1),
    dict(why="a short output into /dev/full, noticed at the end of input",
         program="STRATAFIT", full_link="FULL.DAT",
         stdin=FIT + "OUTPUT FULL\nFILENAME\n",
         want=[WRITE_ERROR], status=1),
    dict(why="the screen on /dev/full: the output file is still written whole",
         program="STRATAFIT", screen_full=True,
         stdin=FIT + "OUTPUT GOOD\nESTIMATE\nQUIT\n",
         report="GOOD.DAT"),
    dict(why="the screen a pipe nobody reads: the output file is still written whole",
         program="STRATAFIT", screen_full="closed-pipe",
         stdin=FIT + "OUTPUT GOOD\nESTIMATE\nHELP\nQUIT\n",
         report="GOOD.DAT"),
    dict(why="dcv: the system file on /dev/full; the data file is kept",
         program="dcv", args=["SURVEY"], full_link="SURVEY.SYS",
         want=["Error writing the SYSTAT file.  Processing ceases."], data_kept=True, status=1),
    dict(why="dcv: a system file name in a folder that does not exist is asked again",
         program="dcv",
         stdin="SURVEY.DAT\n\n\n\nNODIR/OUT\nOUT\n",
         want=["Enter SYSTAT filename (without .SYS):", "All done."], count=2,
         system="OUT.SYS", data_kept=True),
    dict(why="dcv: the screen on /dev/full; the system file is still written whole",
         program="dcv", args=["SURVEY"], screen_full=True,
         system="SURVEY.SYS", data_kept=True),
    dict(why="dcv: the screen a pipe nobody reads; the system file is still written whole",
         program="dcv", args=["SURVEY"], screen_full="closed-pipe",
         system="SURVEY.SYS", data_kept=True),
]


def check(case, code, out, err, work):
    if code == "hang":
        return "no end within the time limit"
    if code != case.get("status", 0):
        return f"exit status {code}"
    if err:
        return "standard error: " + err.decode("latin-1")[:300]
    text = out.decode("latin-1").replace("\r", "")
    for w in case.get("want", []):
        if w not in text:
            return f"missing {w!r}"
    for w in case.get("once", []):
        if text.count(w) != 1:
            return f"{w!r} {text.count(w)} times"
    if "count" in case and text.count(case["want"][0]) != case["count"]:
        return f"{case['want'][0]!r} {text.count(case['want'][0])} times"
    if "report" in case and not complete_report(os.path.join(work, case["report"])):
        return case["report"] + " is not a complete report"
    if "link_kept" in case and not os.path.islink(os.path.join(work, case["link_kept"])):
        return case["link_kept"] + " is no longer a link"
    for name in case.get("absent", []):
        if os.path.exists(os.path.join(work, name)):
            return name + " was created"
    if case.get("data_kept") and open(os.path.join(work, "SURVEY.DAT"), "rb").read() != SURVEY:
        return "the data file changed"
    if "system" in case:
        got = sweep_common.read_system_file(open(os.path.join(work, case["system"]), "rb").read())
        if got is None or not got[3] or len(got[2]) != 3:
            return case["system"] + " is not complete"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True, help="the folder of the programs, <build>/bin")
    ap.add_argument("--source-dir", required=True)
    args = ap.parse_args()
    small = os.path.join(args.source_dir, "tests/golden/stratafit_fixtures/SMALL.SYS")

    def one(case):
        with tempfile.TemporaryDirectory(prefix="outfail-") as work:
            shutil.copy(small, work)
            with open(os.path.join(work, "SURVEY.DAT"), "wb") as f:
                f.write(SURVEY)
            if "plain_file" in case:
                open(os.path.join(work, case["plain_file"]), "w").close()
            if "full_link" in case:
                os.symlink("/dev/full", os.path.join(work, case["full_link"]))
            program = os.path.join(os.path.abspath(args.bin_dir), case["program"])
            argv = case.get("args", [])
            stdin = case.get("stdin", "").encode()
            if case.get("screen_full"):
                target = "/dev/full" if case["screen_full"] is True else case["screen_full"]
                code, out, err = sweep_common.run(program, argv, work, stdin,
                                                  stdout_path=target)
            else:
                code, out, err = sweep_common.run(program, argv, work, stdin)
            return case["why"], check(case, code, out, err, work)

    return sweep_common.report("output failures", sweep_common.parallel(one, CASES))


if __name__ == "__main__":
    sys.exit(main())
