#!/usr/bin/env python3
"""A malformed layout written in the source fails the build.

Compiles tests/structure/layout_literal.cc as it stands (it must build) and
with MALFORMED defined (a width of 0: the build must stop at the layout).
"""
import subprocess
import sys
from pathlib import Path


def compile_once(compiler, source, root, extra):
    command = [compiler, "-std=c++20", "-fsyntax-only", "-I", str(root), str(source)] + extra
    return subprocess.run(command, capture_output=True, text=True)


def main():
    compiler, root = sys.argv[1], Path(sys.argv[2])
    source = root / "tests" / "structure" / "layout_literal.cc"
    good = compile_once(compiler, source, root, [])
    if good.returncode != 0:
        print("the well-formed layout did not compile:\n" + good.stderr)
        return 1
    bad = compile_once(compiler, source, root, ["-DMALFORMED"])
    if bad.returncode == 0:
        print("the malformed layout compiled")
        return 1
    if "constant expression" not in bad.stderr and "consteval" not in bad.stderr:
        print("the malformed layout failed for another reason:\n" + bad.stderr)
        return 1
    print("malformed layout rejected while compiling")
    return 0


if __name__ == "__main__":
    sys.exit(main())
