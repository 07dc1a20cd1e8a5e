#!/usr/bin/env python3
"""Line editing at a terminal: STRATAFIT runs on a pseudo-terminal and is
typed at as a user would, with the keys an xterm sends. Up + Enter repeats
the previous command; backspace, left and right, Home and End edit the line;
the prompt stays ">" in front of what is typed. dcv's questions stay in
front of the answers recalled the same way.

Usage: line_editing.py --bin-dir BUILD
"""
import argparse
import os
import pty
import select
import sys
import tempfile
import time

UP, DOWN, LEFT, RIGHT = "\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C"
HOME, END, BACKSPACE = "\x1b[H", "\x1b[F", "\x7f"
OFF = b"The switch is OFF."
ON = b"The switch is ON."


def screen_lines(seen):
    """The lines of the screen as a terminal shows them, for the few
    controls the programs and the editor send: CR, LF, BS, erase to the end
    of the line, insert blanks, and moves to a column."""
    lines, line, col, i = [], [], 0, 0
    text = seen.decode("latin-1")
    while i < len(text):
        c = text[i]
        if c == "\x1b" and text[i + 1:i + 2] == "[":
            j = i + 2
            while j < len(text) and not text[j].isalpha() and text[j] != "@":
                j += 1
            arg, op = text[i + 2:j], text[j:j + 1]
            n = int(arg) if arg.isdigit() else 1
            if op == "G":
                col = n - 1
            elif op == "K":
                del line[col:]
            elif op == "@":
                line[col:col] = [" "] * n
            elif op == "C":
                col += n
            elif op == "D":
                col = max(col - n, 0)
            i = j + 1
            continue
        if c == "\r":
            col = 0
        elif c == "\n":
            lines.append("".join(line).rstrip())
            line, col = [], 0
        elif c == "\b":
            col = max(col - 1, 0)
        elif c >= " ":
            line.extend(" " * (col + 1 - len(line)))
            line[col] = c
            col += 1
        i += 1
    lines.append("".join(line).rstrip())
    return lines


class Terminal:
    def __init__(self, program, work):
        self.pid, self.fd = pty.fork()
        self.failed = False
        if self.pid == 0:
            os.chdir(work)
            os.environ["TERM"] = "xterm"
            os.environ.pop("INPUTRC", None)
            os.environ["EDITRC"] = os.devnull  # no user's settings
            os.execv(program, [program])
        self.seen = b""

    def read_until(self, wanted, count=1, timeout=10):
        """Reads the screen until `wanted` has appeared `count` times."""
        end = time.monotonic() + timeout
        while self.seen.count(wanted) < count:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{wanted!r} x{count} not shown; screen: {self.seen[-400:]!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise EOFError(f"program ended; screen: {self.seen[-400:]!r}")
                self.seen += chunk

    def type(self, keys):
        # A moment for the editor to take the terminal over once its prompt
        # shows: keys typed before that are echoed by the terminal itself.
        time.sleep(0.2)
        os.write(self.fd, keys.encode())

    def prompts(self):
        return self.seen.count(b"\n>")

    def close(self, kill):
        if kill:
            os.kill(self.pid, 9)
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    args = ap.parse_args()
    program = os.path.join(os.path.abspath(args.bin_dir), "STRATAFIT")
    faults = []
    with tempfile.TemporaryDirectory(prefix="pty-") as work:
        term = Terminal(program, work)
        try:
            # (what is typed, what it must show, how often in all by then)
            steps = [
                ("SWITCH OFF\r", OFF, 1),
                (UP + "\r", OFF, 2),                                # Up + Enter repeats it
                ("SWITCH ONX" + BACKSPACE + "\r", ON, 1),           # backspace
                ("SWITCH OF" + LEFT + LEFT + RIGHT + RIGHT + "F\r", OFF, 3),  # left, right
                ("WITCH ON" + HOME + "S" + END + "\r", ON, 2),       # Home and End
                (UP + UP + DOWN + "\r", ON, 3),  # up to OFF, down to ON again
            ]
            term.read_until(b"\n>")
            for keys, wanted, count in steps:
                prompts = term.prompts()
                term.type(keys)
                term.read_until(wanted, count)
                term.read_until(b"\n>", prompts + 1)  # the next prompt
            term.type("QUIT\r")
            try:
                term.read_until(b"\x00", timeout=5)  # reads to the end of the program
            except (EOFError, TimeoutError):
                pass
        except (TimeoutError, EOFError) as e:
            faults.append(str(e))
        status = term.close(kill=bool(faults))
        if not faults and status != 0:
            faults.append(f"exit status {status}")
        if b"^[[" in term.seen:
            faults.append("an arrow key was echoed as text")
        # The screen as the user sees it: every command after its prompt.
        shown = [line for line in screen_lines(term.seen) if line.startswith(">")]
        want = [">SWITCH OFF"] * 2 + [">SWITCH ON", ">SWITCH OFF", ">SWITCH ON", ">SWITCH ON",
                                      ">QUIT"]
        if shown != want:
            faults.append(f"the command lines show as {shown!r}")
    # dcv: the question is the editor's prompt, and stays in front of the
    # recalled answer.
    with tempfile.TemporaryDirectory(prefix="pty-") as work:
        term = Terminal(os.path.join(os.path.abspath(args.bin_dir), "dcv"), work)
        again = b"File not found.  Please reenter:  "
        try:
            term.read_until(b"Enter the name of the data file in full:  ")
            term.type("NOSUCH\r")
            term.read_until(again)
            term.type(UP + "\r")
            term.read_until(again, 2)
            term.type("\x04")  # the end of input at the question
            try:
                term.read_until(b"\x00", timeout=5)
            except (EOFError, TimeoutError):
                pass
            shown = screen_lines(term.seen)
            if shown[-4:-1] != ["Enter the name of the data file in full:  NOSUCH",
                                again.decode() + "NOSUCH", again.decode() + "^D"]:
                faults.append(f"dcv: the recalled answer not after the question: {shown[-4:]!r}")
        except (TimeoutError, EOFError) as e:
            faults.append("dcv: " + str(e))
        status = term.close(kill=bool(faults))
        if not faults and status != 0:
            faults.append(f"dcv: exit status {status}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
