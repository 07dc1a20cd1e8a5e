#!/usr/bin/env python3
"""Every message a program writes is quoted in its manual page.

Usage: check_man_messages.py MESSAGES_HEADER MAN_PAGE [MESSAGES_HEADER MAN_PAGE ...]

The header holds the messages as layout notations in raw string literals;
every quoted text of every layout must appear in the manual page's text.
Runs of blanks count as one blank on both sides (the page wraps its lines
and groff fills them), and texts that hold only blanks and punctuation are
passed over.
"""
import re
import sys
from pathlib import Path

# A constant and its notation: one or more adjacent raw string literals.
CONSTANT = re.compile(r'\b(k\w+)\s*=\s*((?:R"(\w*)\(.*?\)\3"\s*)+);', re.S)
RAW = re.compile(r'R"(\w*)\((.*?)\)\1"', re.S)

# Whole screens rather than messages: the manual page describes them but
# does not reproduce them.
SCREENS = {"kBanner"}

ESCAPES = [
    (r"\(dq", '"'), (r"\(lq", '"'), (r"\(rq", '"'), (r"\(aq", "'"), (r"\(ha", "^"),
    (r"\(+-", "+-"), (r"\(*S", "S"), (r"\(bu", "*"), (r"\-", "-"), (r"\ ", " "),
    (r"\&", ""), (r"\fB", ""), (r"\fI", ""), (r"\fR", ""), (r"\fP", ""), (r"\e", "\\"),
]


def layout_literals(notation):
    """The quoted texts of a layout notation ("" inside one is a quote)."""
    texts, i = [], 0
    while i < len(notation):
        if notation[i] != '"':
            i += 1
            continue
        i += 1
        text = []
        while i < len(notation):
            if notation[i] == '"':
                if notation[i + 1:i + 2] == '"':
                    text.append('"')
                    i += 2
                    continue
                break
            text.append(notation[i])
            i += 1
        i += 1
        texts.append("".join(text))
    return texts


def messages(header):
    found = {}
    for match in CONSTANT.finditer(header.read_text()):
        notation = "".join(body for _, body in RAW.findall(match.group(2)))
        found[match.group(1)] = layout_literals(notation)
    return found


def page_text(page):
    """The running text of a manual page: requests dropped, the arguments of
    font macros kept without their quotes, escapes resolved."""
    words = []
    for line in page.read_text().splitlines():
        if line.startswith(".\\\""):
            continue
        if line.startswith("."):
            macro, _, rest = line.partition(" ")
            if macro not in (".B", ".I", ".BI", ".IB", ".BR", ".RB", ".IR", ".RI", ".SH", ".SS"):
                continue
            line = rest.replace('"', "")
        for escape, plain in ESCAPES:
            line = line.replace(escape, plain)
        words.append(line)
    return squeeze(" ".join(words))


def squeeze(text):
    return re.sub(r"\s+", " ", text).strip()


def main(argv):
    if len(argv) < 2 or len(argv) % 2:
        print(__doc__)
        return 2
    missing = 0
    for header, page in zip(argv[0::2], argv[1::2]):
        header, page = Path(header), Path(page)
        text = page_text(page)
        table = messages(header)
        if not table:
            print(f"{header}: no messages found")
            missing += 1
        for name, literals in table.items():
            if name in SCREENS:
                continue
            for literal in literals:
                wanted = squeeze(literal)
                if re.fullmatch(r"[\W_]*", wanted):
                    continue
                if wanted not in text:
                    print(f"{page.name}: {name}: not quoted: {wanted!r}")
                    missing += 1
        print(f"{header.name}: {len(table)} messages checked against {page.name}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
