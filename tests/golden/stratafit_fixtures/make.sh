#!/usr/bin/env bash
# Regenerates the system files the STRATAFIT transcripts read (cases list
# them in their `shared` file). Run from anywhere; writes beside this script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
sys() { python3 "$top/tests/tools/make_sys.py" "$@"; }
cd "$here"

# Endometrial cancer sets (1 case, 4 controls each); -9 marks a missing value.
rows=$(grep -v '^!' "$top/examples/ENDOMET.DAT" | tail -n +2 | sed 's/ *$//' |
  awk '{ for (i = 1; i <= NF; i++) if ($i == "-9") $i = "."; print }' | paste -sd';')
sys ENDOMET.SYS --double --comment "Endometrial cancer: 63 matched sets" \
  --labels "SET,D,GALL,HYP,OB,EST,DUR,NON,DURATION,AGE,CEST" --rows "$rows"

# Five matched sets (single precision): set 3 loses its case to a missing
# X and keeps only its control. Neither X nor Z(1) separates cases from
# controls, so both fits have finite estimates.
sys SMALL.SYS --single --labels "S,Y,X,Z(1)" \
  --rows "1 1 1 1; 1 0 2 0; 1 0 0 1; 2 1 3 0; 2 0 1 1; 3 1 . 0; 3 0 1 1; 4 1 0 1; 4 0 2 1; 4 0 1 0; 5 1 2 0; 5 0 1 1"

# Every complete record has the same response.
sys DEGEN.SYS --labels "S,Y,X" --rows "1 1 1; 1 1 2; 2 1 3"
# A third response value after the codes were fixed.
sys THREE.SYS --labels "S,Y,X" --rows "1 1 1; 1 0 2; 2 2 3; 2 0 1"
# Case, control, case in one stratum.
sys SEQ.SYS --labels "S,Y,X" --rows "1 1 1; 1 0 2; 1 1 3"
# Codes exist, but X is missing everywhere.
sys EMPTY.SYS --labels "S,Y,X" --rows "1 1 .; 1 0 .; 2 1 ."
# The only control has a missing X: no controls among the complete records.
sys ONESIDE.SYS --labels "S,Y,X" --rows "1 1 1; 1 0 .; 2 1 2"
# One stratum of 11 subjects.
sys WIDE.SYS --labels "S,Y,X" \
  --rows "1 1 1; 1 0 2; 1 0 3; 1 0 4; 1 0 5; 1 0 6; 1 0 7; 1 0 8; 1 0 9; 1 0 1; 1 0 2"
# 2066 subjects in sets of 1 case and 4 controls: one more than the 2065
# that NV 3 and one term leave room for.
rows=$(awk 'BEGIN { for (i = 1; i <= 2066; i++) printf "%s%d %d %d", (i > 1 ? ";" : ""), int((i + 4) / 5), (i % 5 == 1), i % 7 }')
sys BIG.SYS --labels "S,Y,X" --rows "$rows"
# 501 strata of one case and one control.
rows=$(awk 'BEGIN { for (i = 1; i <= 1002; i++) printf "%s%d %d %d", (i > 1 ? ";" : ""), int((i + 1) / 2), i % 2, i % 5 }')
sys STRATA.SYS --labels "S,Y,X" --rows "$rows"
# Predictor values so large that the first evaluation already overflows.
sys HUGE.SYS --labels "S,Y,X" --rows "1 1 1e200; 1 0 -1e200; 2 1 3e200; 2 0 1e200; 3 1 -1e200; 3 0 1e200"
# Shape code 2: not rectangular.
sys NONRECT.SYS --labels "S,Y,X" --shape 3,2,2 --rows "1 1 1"
# Not a system file at all.
printf 'S Y X\n1 1 1\n' > BAD.SYS
# 201 variables.
labels=$(awk 'BEGIN { for (i = 1; i <= 201; i++) printf "%sV%d", (i > 1 ? "," : ""), i }')
sys MANY.SYS --labels "$labels"
# Two variables only: positions 3 and above of a model name nothing here.
sys TWO.SYS --labels "S,Y" --rows "1 1; 1 0"
# For EXACT: a binary exposure X, K constant within every set, F with a
# value that is not whole at any scale up to 100, W and V too wide for any
# distribution.
sys EXACT.SYS --labels "S,Y,X,K,F,W,V" \
  --rows "1 1 1 2 0.5 1e11 3e10; 1 0 0 2 1.25 0 2e9; 1 0 1 2 0.125 7e10 0; 2 1 0 5 1 5 4e10; 2 0 0 5 2 3e10 0; 2 0 1 5 3 0 1e11; 3 1 1 1 0 2e10 1; 3 0 0 1 1 0 0"

# Controls (0) stored before cases (1) in each stratum, and strata 1 and 2
# coming back after other values: five runs of records.
sys NOTES.SYS --labels "S,Y,X" \
  --rows "1 0 1; 1 1 2; 2 0 3; 2 1 1; 1 0 2; 1 1 3; 3 0 1; 3 0 3; 3 1 2; 2 0 2; 2 1 3"

# FACTOR's refusals and a small factor: F has a fraction, M 53 values, C one
# value, LONGNAME a level too wide to show beside its name, G three levels
# (coded 1, 2 and 5) in six 1:2 sets; set 7 holds controls only.
g=(2 1 5 1 2 1 5 1 2 2 2 1 1 5 2 5 5 1)
rows=""
for i in $(seq 0 17); do
  s=$(( i / 3 + 1 )); y=$([ $(( i % 3 )) -eq 0 ] && echo 1 || echo 0)
  rows="$rows$s $y ${g[$i]} $(( i % 2 )).5 $i 7 $(( 999 + i % 3 ));"
done
for i in $(seq 18 52); do rows="${rows}7 0 1 0.5 $i 7 999;"; done
sys LEVELS.SYS --double --labels "S,Y,G,F,M,C,LONGNAME" --rows "${rows%;}"
# Every case before every control: each run of records holds one subject,
# so no stratum has both groups (the stratum values come back).
sys UNSORTED.SYS --labels "S,Y,X" --rows "1 1 1; 2 1 2; 3 1 0; 1 0 0; 2 0 1; 3 0 2"
# Stratum values that the strata table shows alike: 7.2 then 7.9, and
# values past the 32-bit range; only 3000000000 comes back.
sys REALIDS.SYS --double --labels "S,Y,X" \
  --rows "7.2 1 1; 7.2 0 2; 7.9 1 3; 7.9 0 1; 3e9 1 2; 3e9 0 0; 4e9 1 1; 4e9 0 3; 3e9 1 0; 3e9 0 1"
# SMALL's data in double precision, cut short inside its last case record.
sys CUT.SYS --double --labels "S,Y,X,Z(1)" \
  --rows "1 1 1 1; 1 0 2 0; 1 0 0 1; 2 1 3 0; 2 0 1 1; 4 1 0 1; 4 0 2 1; 4 0 1 0; 5 1 2 0; 5 0 1 1" \
  --truncate 450
# A last case record of one value where the header asks for four.
sys SHORTREC.SYS --double --labels "S,Y,X,Z(1)" \
  --rows "1 1 1 1; 1 0 2 0; 1 0 0 1; 2 1 3 0; 2 0 1 1" --record-hex 000000000000f03f

# CLUSTER, WEIGHT and COUNTS: six 1:2 sets with a good cluster C and weight
# W beside variables that break them: CBAD and WV vary within stratum 2, WF
# has a fraction and WN is negative in stratum 4; N counts events a day,
# NF has a fraction in stratum 2, and Z has no event at all.
sys DESIGN.SYS --double --labels "S,Y,X,C,CBAD,W,WV,WF,WN,N,NF,Z" --rows "\
1 1 1.2 1 1 2 2 2 2 3 3 0; 1 0 0.3 1 1 2 2 2 2 1 1 0; 1 0 -0.5 1 1 2 2 2 2 0 0 0; \
2 1 0.8 1 1 1 1 1 1 2 2 0; 2 0 1.1 1 2 1 3 1 1 4 4.5 0; 2 0 -0.2 1 1 1 1 1 1 1 1 0; \
3 1 0.1 2 2 3 3 3 3 0 0 0; 3 0 0.9 2 2 3 3 3 3 2 2 0; 3 0 -1.0 2 2 3 3 3 3 1 1 0; \
4 1 0.6 2 2 1 1 1.5 -1 5 5 0; 4 0 -0.4 2 2 1 1 1.5 -1 2 2 0; 4 0 0.2 2 2 1 1 1.5 -1 1 1 0; \
5 1 -0.3 3 3 2 2 2 2 1 1 0; 5 0 0.5 3 3 2 2 2 2 0 0 0; 5 0 -0.8 3 3 2 2 2 2 3 3 0; \
6 1 1.5 3 3 0 0 0 0 2 2 0; 6 0 0.4 3 3 0 0 0 0 2 2 0; 6 0 0.0 3 3 0 0 0 0 1 1 0"
