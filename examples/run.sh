#!/usr/bin/env bash
# The worked example: converts the two data files with dcv and runs the
# STRATAFIT command files on them. Usage: examples/run.sh BUILD_DIR WORK_DIR
# The programs are taken from BUILD_DIR/bin. Besides them it needs only bash
# and the core utilities.
# The reports are left in WORK_DIR as INFERT1.DAT to INFERT3.DAT,
# ENDOMET1.DAT to ENDOMET4.DAT, RARE1.DAT and DEATHS1.DAT; ENDOMET4 also
# saves its results as ENDOMET4.csv and ENDOMET4_model.csv and draws its
# forest plot as ENDOMET4.svg.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1/bin" && pwd)
work=$2
mkdir -p "$work"
cp "$here"/INFERT.DAT "$here"/ENDOMET.DAT "$here"/RARE.DAT "$here"/DEATHS.DAT "$here"/*.CMD "$work"/
cd "$work"

# INFERT has no missing values: command-line mode takes the names from the
# file and writes INFERT.SYS in double precision without a question.
"$bin"/dcv INFERT >/dev/null
"$bin"/dcv RARE >/dev/null
"$bin"/dcv DEATHS >/dev/null

# ENDOMET marks missing values with -9, so it goes through the dialog:
# data file, names in the file [Y], double precision [D], missing values Y,
# a common value [C] of -9, system file ENDOMET, then Quit.
printf 'ENDOMET.DAT\n\n\nY\n\n-9\nENDOMET\nQ\n' | "$bin"/dcv >/dev/null

for cmd in INFERT1 INFERT2 INFERT3 ENDOMET1 ENDOMET2 ENDOMET3 ENDOMET4 DEATHS1; do
  printf 'SUBMIT %s\nQUIT\n' "$cmd" | "$bin"/STRATAFIT >/dev/null
done

# RARE's exposure is only in cases: ESTIMATE cannot converge. The file
# begins with ERRORS CONTINUE, so EXACT and FIRTH follow the failed ESTIMATE;
# the exit status 1 says that a command failed.
"$bin"/STRATAFIT RARE1 >/dev/null || [ $? -eq 1 ]
