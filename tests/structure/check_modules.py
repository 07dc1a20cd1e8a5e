#!/usr/bin/env python3
"""Module structure checks over the source tree.

A module is a header and its source file (name.h, name.cc). The program's
modules must not include each other in a loop, so that each can be read,
tested and replaced on its own. The computing stages (data, estimation)
return values and never take or write to a unit: only report and session
print. The programs parse every layout while compiling: no program source
parses one while it runs. Every header lies where clang-tidy's header
filter looks, so that a fault in a header is reported.
"""
import re
import sys
from pathlib import Path

ESTIMATION_ROOMS = ["stratafit/estimation/core", "stratafit/estimation/fit",
                    "stratafit/estimation/exact", "stratafit/estimation/firth",
                    "stratafit/estimation/separation"]
FOLDERS = ["common", "stratafit/data", *ESTIMATION_ROOMS, "stratafit/report",
           "stratafit/session", "dcv"]
INCLUDE = re.compile(r'^\s*#include\s+"([^"]+)\.h"', re.M)
QUIET_FOLDERS = ["stratafit/data", *ESTIMATION_ROOMS]
WRITING = re.compile(r'#include\s+"common/unit\.h"|\bwrite_(built_)?records\s*\(|\bUnit\s*&')
# Program sources: everything but the tests, the fuzz targets and the
# record_format module that holds the parser.
PROGRAM_FOLDERS = FOLDERS
RUNTIME_PARSE = re.compile(r'\bparse_layout\s*\(|\blayout_notation::parse\s*\(')
HEADER_FILTER = re.compile(r"^HeaderFilterRegex:\s*'([^']*)'", re.M)


def module_graph(root):
    graph = {}
    for folder in FOLDERS:
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".h", ".cc") or path.stem.endswith("_test"):
                continue
            if path.stem in ("main", "test_support"):
                continue
            module = f"{folder}/{path.stem}"
            uses = graph.setdefault(module, set())
            for target in INCLUDE.findall(path.read_text()):
                if target != module:
                    uses.add(target)
    return graph


def find_loop(graph):
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt):] + [nxt] if nxt in trail else trail + [nxt]
            if nxt not in state:
                loop = visit(nxt, trail + [nxt])
                if loop:
                    return loop
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            loop = visit(node, [node])
            if loop:
                return loop
    return None


def writers(root):
    """Files of the computing stages that include the unit header or write."""
    found = []
    for folder in QUIET_FOLDERS:
        for path in sorted((root / folder).glob("*")):
            if path.suffix in (".h", ".cc") and WRITING.search(path.read_text()):
                found.append(f"{folder}/{path.name}")
    return found


def runtime_parsers(root):
    """Program sources that parse a layout while the program runs."""
    found = []
    for folder in PROGRAM_FOLDERS:
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".h", ".cc") or path.stem.endswith("_test"):
                continue
            if path.stem in ("record_format", "test_support"):
                continue
            if RUNTIME_PARSE.search(path.read_text()):
                found.append(f"{folder}/{path.name}")
    return found


def headers_outside_tidy(root):
    """Headers that clang-tidy's header filter does not cover."""
    match = HEADER_FILTER.search((root / ".clang-tidy").read_text())
    if not match:
        return [".clang-tidy: no HeaderFilterRegex"]
    pattern = re.compile(match.group(1))
    found = []
    for path in sorted(root.rglob("*.h")):
        relative = path.relative_to(root)
        if relative.parts[0] in ("build",) or relative.parts[0].startswith((".", "build")):
            continue
        if not pattern.search("/" + str(relative)):
            found.append(str(relative))
    return found


def crossed_rooms(root):
    """Program sources of an estimation room that use another room than core.

    The rooms above core (fit, exact, firth, separation) share core and are
    built and tested apart; a test may hold one room's result beside
    another's, the program sources may not."""
    found = []
    core = "stratafit/estimation/core"
    for folder in ESTIMATION_ROOMS:
        if folder == core:
            continue
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".h", ".cc") or path.stem.endswith("_test"):
                continue
            for target in INCLUDE.findall(path.read_text()):
                room = str(Path(target).parent)
                if room in ESTIMATION_ROOMS and room not in (folder, core):
                    found.append(f"{folder}/{path.name}: uses {target}.h")
    return found


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
    failed = False
    loop = find_loop(module_graph(root))
    if loop:
        print("include loop: " + " -> ".join(loop))
        failed = True
    else:
        print("no include loop")
    for name in writers(root):
        print(f"{name}: writes to a unit; only report and session print")
        failed = True
    for name in runtime_parsers(root):
        print(f"{name}: parses a layout at run time; write it as a LayoutText")
        failed = True
    for name in crossed_rooms(root):
        print(f"{name}; the rooms above core use core only")
        failed = True
    for name in headers_outside_tidy(root):
        print(f"{name}: outside the clang-tidy header filter")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
