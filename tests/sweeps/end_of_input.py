#!/usr/bin/env python3
"""The end of input at every prompt and question of both programs: each
row types some answers and then the input ends. The program must end by
itself, with exit status 0 (1 for dcv given a data file's name, whose
conversion did not complete), nothing on standard error, the question it
stopped at shown exactly as often as the row says (no loop), and the
closing line written: dcv finishes the open question line (CR LF) and
STRATAFIT answers its last prompt as QUIT does.

Usage: end_of_input.py --bin-dir BUILD/bin --source-dir SOURCE
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_common  # noqa: E402

NAME = "Enter the name of the data file in full:  "
NOT_FOUND = "File not found.  Please reenter:  "
NAMES_IN_FILE = "Are variable names given in the data file?  [Y]:  "
COUNT = "Enter the number of variables in the file (<=256):  "
COMMON = "Specify a common subscripted label for all variables?  [N]:  "
LABEL = "Enter label for variable  1:  "
LABEL2 = "Enter label for variable  2:  "
DUPLICATE = "Duplicate label.  Please reenter:  "
COMMON_LABEL = "Enter common label:  "
PRECISION = "Store data in (S)ingle or (D)ouble precision? [D]:  "
MISSING = "Specify missing values? [N]:  "
COMMON_OR = "(C)ommon value or variable (S)pecific values? [C]:  "
COMMON_VALUE = "Enter common value:  "
SPECIFIC = "Enter missing value for variable  1  [-1D36]:  "
SYSTAT = "Enter SYSTAT filename (without .SYS):  "
OVERWRITE = "Do you wish to WRITE OVER it?  "
QUIT_OR = "Do you wish to (Q)uit or (C)ontinue?  [Q]:  "
OUT_QUESTION = "Do you want to write over it?  (Y or N):  "

TYPED = "D.DAT\nN\n2\n"    # to the common-label question, typed labels
FROM_FILE = "L.DAT\nY\n"   # to the precision question, names from the file

# (comment, program, arguments, typed input, question it ends at, times shown)
ROWS = [
    # dcv, interactive
    ("nothing typed", "dcv", [], "", NAME, 1),
    ("a data file that does not exist", "dcv", [], "NOPE.DAT\n", NOT_FOUND, 1),
    ("quick mode, a data file that does not exist", "dcv", [], "-NOPE\n", NOT_FOUND, 1),
    ("names in the data file?", "dcv", [], "D.DAT\n", NAMES_IN_FILE, 1),
    ("names in the data file? after an answer not offered", "dcv", [], "D.DAT\nX\n",
     NAMES_IN_FILE, 2),
    ("the number of variables", "dcv", [], "D.DAT\nN\n", COUNT, 1),
    ("the number of variables after 0", "dcv", [], "D.DAT\nN\n0\n", COUNT, 2),
    ("the number of variables after an empty line", "dcv", [], "D.DAT\nN\n\n", COUNT, 1),
    ("the number of variables after a comma: a null answer, no count yet", "dcv", [],
     "D.DAT\nN\n,\n", COUNT, 2),
    ("a common label?", "dcv", [], TYPED, COMMON, 1),
    ("the first label", "dcv", [], TYPED + "N\n", LABEL, 1),
    ("a label after a blank answer", "dcv", [], TYPED + "N\n\n", LABEL, 2),
    ("a label after a duplicate", "dcv", [], TYPED + "N\nA\nA\n", DUPLICATE, 1),
    ("the second label", "dcv", [], TYPED + "N\nA\n", LABEL2, 1),
    ("the common label", "dcv", [], TYPED + "Y\n", COMMON_LABEL, 1),
    ("the common label after one with a subscript", "dcv", [], TYPED + "Y\nX(1)\n",
     COMMON_LABEL, 2),
    ("single or double precision", "dcv", [], FROM_FILE, PRECISION, 1),
    ("missing values?", "dcv", [], FROM_FILE + "D\n", MISSING, 1),
    ("common or specific missing values", "dcv", [], FROM_FILE + "D\nY\n", COMMON_OR, 1),
    ("the common missing value", "dcv", [], FROM_FILE + "D\nY\nC\n", COMMON_VALUE, 1),
    ("the common missing value after one that is not a number", "dcv", [],
     FROM_FILE + "D\nY\nC\nX\n", COMMON_VALUE, 2),
    ("a specific missing value", "dcv", [], FROM_FILE + "D\nY\nS\n", SPECIFIC, 1),
    ("the system file name", "dcv", [], FROM_FILE + "D\nN\n", SYSTAT, 1),
    ("the system file name after a blank one", "dcv", [], FROM_FILE + "D\nN\n\n", SYSTAT, 2),
    ("replace an existing system file?", "dcv", [], FROM_FILE + "D\nN\nOLD\n", OVERWRITE, 1),
    ("quit or continue after a conversion", "dcv", [], FROM_FILE + "D\nN\nNEW\n", QUIT_OR, 1),
    ("quit or continue after faulty labels", "dcv", [], "BAD.DAT\nY\n", QUIT_OR, 1),
    ("the next data file after continue", "dcv", [], FROM_FILE + "D\nN\nNEW\nC\n", NAME, 2),
    # dcv, command-line mode: a file that does not exist asks again
    ("command line: a data file that does not exist", "dcv", ["NOPE"], "", NOT_FOUND, 1),
    ("command line: no system file can be made", "dcv", ["L"], "", SYSTAT, 1),
    # STRATAFIT
    ("nothing typed", "STRATAFIT", [], "", ">", 1),
    ("a continuation line", "STRATAFIT", [], "MODEL Y = CONSTANT +,\n", ">", 2),
    ("a last line without a line end", "STRATAFIT", [], "HELP", ">", 2),
    ("CR LF lines", "STRATAFIT", [], "MESSAGE\r\nHELP\r\n", ">", 3),
    # From a pipe OUTPUT asks nothing: the next line is the next command.
    ("OUTPUT over an existing file from a pipe", "STRATAFIT", [], "OUTPUT OLD\nMAYBE\n",
     OUT_QUESTION, 0),
    ("a command file that ends inside a continued command", "STRATAFIT", [],
     "SUBMIT CONT\n", ">", 2),
    ("a command file without QUIT", "STRATAFIT", [], "SUBMIT OPEN\n", ">", 2),
    # A keyboard that cannot be read at all (a folder as standard input)
    # ends the program like the end of input.
    ("a keyboard that cannot be read", "STRATAFIT", [], None, ">", 1),
    ("a keyboard that cannot be read", "dcv", [], None, NAME, 1),
]


def judge(program, argv, code, out, err, question, times):
    if code == "hang":
        return "no end within the time limit"
    if code != (1 if program == "dcv" and argv else 0):
        return f"exit status {code}"
    if err:
        return "standard error: " + err.decode("latin-1")[:300]
    text = out.decode("latin-1")
    if program == "STRATAFIT":
        prompts = 0
        for line in text.split("\r\n"):
            while line.startswith(">"):
                prompts += 1
                line = line[1:]
        shown = text.count(question) if question != ">" else prompts
        if not text.endswith(">\r\n"):
            return "does not end after a prompt: " + repr(text[-80:])
    else:
        shown = text.count(question)
        if not text.endswith(question + "\r\n"):
            return "does not end at the question: " + repr(text[-120:])
    if shown != times:
        return f"{question!r} shown {shown} times, not {times}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True, help="the folder of the programs, <build>/bin")
    ap.add_argument("--source-dir", required=True)
    args = ap.parse_args()

    def one(row):
        why, program, argv, typed, question, times = row
        with tempfile.TemporaryDirectory(prefix="eof-") as work:
            files = {"D.DAT": "1 2\n3 4\n", "L.DAT": "A B\n1 2\n", "BAD.DAT": "A A\n1 2\n",
                     "OLD.SYS": "", "OLD.DAT": "", "CONT.CMD": "HELP\nMODEL Y = CONSTANT +,\n",
                     "OPEN.CMD": "MESSAGE\n"}
            for name, content in files.items():
                with open(os.path.join(work, name), "w") as f:
                    f.write(content)
            if argv == ["L"]:
                # No system file can be made where the derived name is a folder.
                os.remove(os.path.join(work, "OLD.SYS"))
                os.mkdir(os.path.join(work, "L.SYS"))
            binary = os.path.join(os.path.abspath(args.bin_dir), program)
            if typed is None:
                code, out, err = sweep_common.run(binary, argv, work, stdin_path=work)
            else:
                code, out, err = sweep_common.run(binary, argv, work, typed.encode())
        return f"{program}: {why}", judge(program, argv, code, out, err, question, times)

    return sweep_common.report("end of input", sweep_common.parallel(one, ROWS))


if __name__ == "__main__":
    sys.exit(main())
