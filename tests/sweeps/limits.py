#!/usr/bin/env python3
"""Every fixed limit of both programs at the limit and one past it, run end
to end. Each row builds its files, types its input and names what the
console must show (and must not show); every run must end by itself with
exit status 0 and nothing on standard error. Past a limit the program says
so in its own words, never crashes and never prints a result it did not
compute.

Usage: limits.py --bin-dir BUILD/bin --source-dir SOURCE
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_common  # noqa: E402

REPORT = "Confidence limits"
TOO_LARGE = "This data set is too large."


def sys_file(name, labels, rows, comments=()):
    """Arguments for make_sys.py: a double-precision file."""
    args = [name, "--double", "--labels", ",".join(labels),
            "--rows=" + "; ".join(" ".join(str(v) for v in r) for r in rows)]
    for c in comments:
        args += ["--comment", c]
    return ("sys", args)


def strata_rows(sets, size, extra_columns=1, seed=1):
    """Rows S, Y, X...: `sets` strata of one case and size - 1 controls,
    with random predictor values (fixed seed, so the fit is the same)."""
    rng = random.Random(seed)
    rows = []
    for s in range(1, sets + 1):
        for k in range(size):
            rows.append([s, 1 if k == 0 else 0] +
                        [round(rng.uniform(0, 1), 3) for _ in range(extra_columns)])
    return rows


def continued(command, width=79):
    """A long command as physical lines of at most `width` characters, each
    but the last ending in the comma that continues it."""
    lines, line = [], ""
    for word in command.split(" "):
        if line and len(line) + 1 + len(word) + 1 > width:
            lines.append(line + ",")
            line = word
        else:
            line = word if not line else line + " " + word
    return "\n".join(lines + [line]) + "\n"


def model_of(n, stem="X"):
    return continued("MODEL Y = CONSTANT + " + " + ".join(names(n, stem)))


def names(n, stem="V"):
    return [f"{stem}{i}" for i in range(1, n + 1)]


def data_text(labels, rows, comments=()):
    lines = ["!" + c for c in comments] + [continued(" ".join(labels), 200).rstrip("\n")]
    lines += [" ".join(str(v) for v in r) for r in rows]
    return ("text", "\n".join(lines) + "\n")


STRATA_CMD = "STRATUM S\nMODEL Y = CONSTANT + X\nESTIMATE\nQUIT\n"
A79 = ("A" * 79 + ",\n") * 10  # ten continued lines: 800 characters

CASES = [
    # --- STRATAFIT: variables read from a system file
    dict(why="200 variables: all listed, the last two usable in a model",
         program="STRATAFIT",
         files={"W.SYS": sys_file("W.SYS", ["S", "Y"] + names(198),
                                  strata_rows(12, 2, 198))},
         stdin="USE W\nSTRATUM S\nMODEL Y = CONSTANT + V197 + V198\nESTIMATE\nQUIT\n",
         want=["V198", "24 records were read.", REPORT], avoid=["more than 200"]),
    dict(why="201 variables: refused with the reader's limit",
         program="STRATAFIT",
         files={"W.SYS": sys_file("W.SYS", ["S", "Y"] + names(199), [])},
         stdin="USE W\nNAMES\nQUIT\n",
         want=["The .SYS file has more than 200 variables.", "STRATAFIT reads at most 200.",
               "There is no active file."]),
    # --- model terms; at the same time the data capacity with NV 22, NT 20:
    # C = (6200 - 22) / 22 = 280 subjects.
    dict(why="20 terms and 280 subjects (the capacity): fitted and reported",
         program="STRATAFIT",
         files={"T.SYS": sys_file("T.SYS", ["S", "Y"] + names(20, "X"),
                                  strata_rows(70, 4, 20))},
         stdin="USE T\nSTRATUM S\n" + model_of(20) + "ESTIMATE\nQUIT\n",
         want=["280 records were read.", REPORT, "X20"], avoid=[TOO_LARGE, "Too many terms"]),
    dict(why="281 subjects with 20 terms: too large",
         program="STRATAFIT",
         files={"T.SYS": sys_file("T.SYS", ["S", "Y"] + names(20, "X"),
                                  strata_rows(70, 4, 20) + [[71, 1] + [0.5] * 20])},
         stdin="USE T\nSTRATUM S\n" + model_of(20) + "ESTIMATE\nQUIT\n",
         want=[TOO_LARGE], avoid=[REPORT, "records were read."]),
    dict(why="21 terms: refused, and ESTIMATE finds no model",
         program="STRATAFIT",
         files={"T.SYS": sys_file("T.SYS", ["S", "Y"] + names(21, "X"), strata_rows(3, 2, 21))},
         stdin="USE T\nSTRATUM S\n" + model_of(21) + "ESTIMATE\nQUIT\n",
         want=["Too many terms in the model.", "A maximum of 20 is permitted.",
               "No model has been specified."]),
    dict(why="2065 subjects with NV 3 and one term (the capacity): fitted",
         program="STRATAFIT",
         files={"C.SYS": sys_file("C.SYS", ["S", "Y", "X"], strata_rows(413, 5))},
         stdin=STRATA_CMD.replace("STRATUM", "USE C\nSTRATUM"),
         want=["2065 records were read.", REPORT], avoid=[TOO_LARGE]),
    # --- strata
    dict(why="500 strata: fitted, the table ends with stratum 500",
         program="STRATAFIT",
         files={"P.SYS": sys_file("P.SYS", ["S", "Y", "X"], strata_rows(500, 2))},
         stdin=STRATA_CMD.replace("STRATUM", "USE P\nSTRATUM"),
         want=["1000 were complete.", " 500", REPORT], avoid=["more than 500"]),
    dict(why="501 strata: refused",
         program="STRATAFIT",
         files={"P.SYS": sys_file("P.SYS", ["S", "Y", "X"], strata_rows(501, 2))},
         stdin=STRATA_CMD.replace("STRATUM", "USE P\nSTRATUM"),
         want=["The data set has more than 500 strata.", "STRATAFIT allows at most 500."],
         avoid=[REPORT]),
    # --- subjects in one stratum
    dict(why="a stratum of 10 subjects (5 cases, 5 controls): fitted",
         program="STRATAFIT",
         files={"M.SYS": sys_file("M.SYS", ["S", "Y", "X"],
                                  [[1, 1, v] for v in (1, 2, 3, 4, 5)] +
                                  [[1, 0, v] for v in (2, 3, 1, 0, 4)] +
                                  [[s, 1 - (k > 0), (s * 3 + k) % 5] for s in range(2, 8)
                                   for k in range(3)])},
         stdin=STRATA_CMD.replace("STRATUM", "USE M\nSTRATUM"),
         want=["Controls    5", REPORT], avoid=["exceeds 10"]),
    dict(why="a stratum of 11 subjects: the fit refuses it",
         program="STRATAFIT",
         files={"M.SYS": sys_file("M.SYS", ["S", "Y", "X"], strata_rows(1, 11))},
         stdin=STRATA_CMD.replace("STRATUM", "USE M\nSTRATUM"),
         want=["A stratum exceeds 10 cases + controls."], avoid=[REPORT]),
    # --- the command reader
    dict(why="46 words in a STRATUM command pass the reader",
         program="STRATAFIT", files={},
         stdin=continued("STRATUM S" + " A" * 44) + "QUIT\n",
         want=["There is no active file."], avoid=["too many words"]),
    dict(why="47 words: the reader's limit",
         program="STRATAFIT", files={},
         stdin=continued("STRATUM S" + " A" * 45) + "QUIT\n",
         want=["Command contains too many words.", "There is a limit of 46."]),
    dict(why="42 operators: one product term of 42 factors, fitted",
         program="STRATAFIT",
         files={"Z.SYS": sys_file("Z.SYS", ["S", "Y", "X", "Z"],
                                  [[s, 1 - (k > 0), (s + k) % 3, 1] for s in range(1, 9)
                                   for k in range(3)])},
         stdin="USE Z\nSTRATUM S\n" +
               continued("MODEL Y = CONSTANT + " + " * ".join(["Z"] * 41 + ["X"])) +
               "ESTIMATE\nQUIT\n",
         want=["24 were complete.", REPORT], avoid=["limit of 42"]),
    dict(why="43 operators: the reader's limit",
         program="STRATAFIT", files={},
         stdin=continued("MODEL Y = CONSTANT + " + " * ".join(["Z"] * 43)) + "QUIT\n",
         want=["Too many variable names in MODEL statement.", "There is a limit of 42."]),
    dict(why="801 characters over ten continued lines reach the dispatch",
         program="STRATAFIT", files={},
         stdin=A79 + "B\nQUIT\n",
         want=["Error in command line."], avoid=["too long"]),
    dict(why="802 characters: too long; the next command is read as usual",
         program="STRATAFIT", files={},
         stdin=A79 + "BB\nMESSAGE\nQUIT\n",
         want=["Command line is too long."]),
    # --- file names: "USE " and 76 characters fill the 80 columns of a line;
    # a longer name can only be continued with a blank in it.
    dict(why="USE of a 76-character name: in use, FILENAME shows it",
         program="STRATAFIT",
         files={"N" * 76 + ".SYS": sys_file("N" * 76 + ".SYS", ["S", "Y"], [[1, 1], [1, 0]])},
         stdin="USE " + "N" * 76 + "\nFILENAME\nQUIT\n",
         want=["Variables in MYSTAT/SYSTAT file are:", "The active file is", "N" * 76]),
    dict(why="OUTPUT of a name longer than the file system allows",
         program="STRATAFIT", files={},
         stdin=continued("OUTPUT " + " ".join(["O" * 70] * 6)) + "MESSAGE\nQUIT\n",
         want=["Problem with output filename."]),
    # --- dcv: variables
    dict(why="dcv: 256 names and one case",
         program="dcv", args=["WIDE"],
         files={"WIDE.DAT": data_text(names(256), [list(range(256))])},
         want=["1 cases processed.", "All done."], sys="WIDE.SYS", sys_nv=256, sys_cases=1),
    dict(why="dcv: 257 names: no conversion",
         program="dcv", args=["WIDE"],
         files={"WIDE.DAT": data_text(names(257), [list(range(257))])},
         want=["Too many variables.  dcv has a limit of256"], no_sys="WIDE.SYS", status=1),
    dict(why="dcv: 256 variables typed as a count; 257 is asked for again",
         program="dcv",
         files={"D.DAT": ("text", "1 2\n")},
         stdin="D.DAT\nN\n257\n256\nN\n" + "\n".join(names(256, "L")) + "\n\n\nOUT\n",
         want=["Enter label for variable256", "All done."],
         count={"Enter the number of variables": 2}, sys="OUT.SYS", sys_nv=256, sys_cases=0),
    # --- dcv: comments
    dict(why="dcv: 100 comment lines kept",
         program="dcv", args=["NOTE"],
         files={"NOTE.DAT": data_text(["A"], [[1]], [f"c{i}" for i in range(100)])},
         want=["All done."], sys="NOTE.SYS", sys_comments=100),
    dict(why="dcv: the 101st comment line is ignored",
         program="dcv", args=["NOTE"],
         files={"NOTE.DAT": data_text(["A"], [[1]], [f"c{i}" for i in range(101)])},
         want=["All done."], sys="NOTE.SYS", sys_comments=100),
    # --- dcv: file names of 72 characters with the extension
    dict(why="dcv: a name of 68 characters and .DAT on the command line",
         program="dcv", args=["N" * 68],
         files={"N" * 68 + ".DAT": data_text(["A"], [[1]])},
         want=["All done."], sys="N" * 68 + ".SYS", sys_cases=1),
    dict(why="dcv: a name of 69 characters is cut to 68: not found, asked again",
         program="dcv", args=["N" * 69],
         files={"N" * 69 + ".DAT": data_text(["A"], [[1]])},
         want=["File not found.  Please reenter:"], no_sys="N" * 69 + ".SYS", status=1),
    dict(why="dcv: a data file name of 72 characters typed in full",
         program="dcv",
         files={"F" * 68 + ".DAT": data_text(["A"], [[1]])},
         stdin="F" * 68 + ".DAT\n\n\n\nOUT\n",
         want=["All done."], sys="OUT.SYS", sys_cases=1),
    dict(why="dcv: a typed data file name of 73 characters is cut to 72: not found",
         program="dcv",
         files={"F" * 69 + ".DAT": data_text(["A"], [[1]])},
         stdin="F" * 69 + ".DAT\n",
         want=["File not found.  Please reenter:"]),
]


def check(case, code, out, err, work):
    if code == "hang":
        return "no end within the time limit"
    if code != case.get("status", 0):
        return f"exit status {code}"
    if err:
        return "standard error: " + err.decode("latin-1")[:300]
    text = out.decode("latin-1").replace("\r", "")
    flat = " ".join(text.split())
    for w in case.get("want", []):
        if w not in text and " ".join(w.split()) not in flat:
            return f"missing {w!r}"
    for a in case.get("avoid", []):
        if a in text:
            return f"shows {a!r}"
    for what, n in case.get("count", {}).items():
        if text.count(what) != n:
            return f"{what!r} {text.count(what)} times, not {n}"
    if "no_sys" in case and os.path.exists(os.path.join(work, case["no_sys"])):
        return "a system file was written"
    if "sys" in case:
        path = os.path.join(work, case["sys"])
        if not os.path.exists(path):
            return "no system file"
        data = open(path, "rb").read()
        got = sweep_common.read_system_file(data)
        if got is None or not got[3]:
            return "the system file does not read back"
        labels, _, cases, _ = got
        if "sys_nv" in case and len(labels) != case["sys_nv"]:
            return f"{len(labels)} labels"
        if "sys_cases" in case and len(cases) != case["sys_cases"]:
            return f"{len(cases)} cases"
        if "sys_comments" in case:
            recs, _ = sweep_common.records(data)
            comments = next(i for i, r in enumerate(recs) if i > 0 and r[:1] == b"$") - 1
            if comments != case["sys_comments"]:
                return f"{comments} comments"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True, help="the folder of the programs, <build>/bin")
    ap.add_argument("--source-dir", required=True)
    args = ap.parse_args()
    make_sys = os.path.abspath(os.path.join(args.source_dir, "tests/tools/make_sys.py"))

    def one(case):
        with tempfile.TemporaryDirectory(prefix="limits-") as work:
            for name, (kind, content) in case["files"].items():
                if kind == "sys":
                    subprocess.run([sys.executable, make_sys] + content, cwd=work, check=True,
                                   stdout=subprocess.DEVNULL)
                else:
                    with open(os.path.join(work, name), "w") as f:
                        f.write(content)
            program = os.path.join(os.path.abspath(args.bin_dir), case["program"])
            code, out, err = sweep_common.run(program, case.get("args", []), work,
                                              case.get("stdin", "").encode())
            return case["why"], check(case, code, out, err, work)

    return sweep_common.report("limits", sweep_common.parallel(one, CASES))


if __name__ == "__main__":
    sys.exit(main())
