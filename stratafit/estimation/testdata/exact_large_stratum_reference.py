#!/usr/bin/env python3
"""Reference figures for EXACT on one stratum so large (LIMITS OFF) that the
counts of its own case sets spread past the double range.

Each design is one stratum of `cases` cases, `a` of them exposed, and
`controls` controls, `b` of them exposed, with one binary exposure. Given
the m = a + b exposed subjects, T (exposed cases) takes t in ways
C(m, t) C(N - m, cases - t), N = cases + controls: for 600 cases and 600
controls with 600 exposed, C(600, 300)^2 = 1.8E358 at the middle and 1 at
the ends; for 1100 and 1100 with 1100 exposed, 1E659 against 1, further
apart than the smallest and largest doubles. The law is computed in exact
integers and solved as in exact_wide_reference.py; the probability P is
the weight of the values no more probable than t_obs (a relative 1E-7 for
ties).
Output, one design a line: name, cases, controls, a, b, then beta, lower
and upper as natural logs of odds ratios ("inf" for none), 1 when the
estimate is median unbiased, and the probability P.
Run: python3 exact_large_stratum_reference.py > exact_large_stratum_reference.txt
"""
from math import comb

import mpmath as mp

from exact_wide_reference import figures, tilted

DESIGNS = [
    ("interior_1200", 600, 600, 598, 2),
    ("edge_1200", 600, 600, 600, 0),
    ("interior_2200", 1100, 1100, 1098, 2),
    ("edge_2200", 1100, 1100, 1100, 0),
    ("narrow_1100", 300, 800, 290, 60),
]


def law(cases, controls, a, b):
    m, n = a + b, cases + controls
    lo, hi = max(0, cases - (n - m)), min(cases, m)
    return lo, [comb(m, t) * comb(n - m, cases - t) for t in range(lo, hi + 1)]


for name, cases, controls, a, b in DESIGNS:
    lo, c = law(cases, controls, a, b)
    est, lower, upper, mu = figures(c, a, lo)
    p0 = tilted(c, 0, lo)
    p_prob = mp.fsum(p for p in p0 if p <= p0[a - lo] * (1 + mp.mpf("1e-7")))
    print(name, cases, controls, a, b, mp.nstr(est, 17), mp.nstr(lower, 17),
          upper if upper == "inf" else mp.nstr(upper, 17), mu, mp.nstr(p_prob, 17))
