#!/usr/bin/env python3
"""Reference figures for EXACT on one stratum so large (LIMITS OFF) that the
counts of its own case sets spread past the double range.

Each design is one stratum of `cases` cases, `a` of them exposed, and
`controls` controls, `b` of them exposed, with one binary exposure. Given
the m = a + b exposed subjects, T (exposed cases) takes t in ways
C(m, t) C(N - m, cases - t), N = cases + controls: for 600 cases and 600
controls with 600 exposed, C(600, 300)^2 = 1.8E358 at the middle and 1 at
the ends; for 1100 and 1100 with 1100 exposed, 1E659 against 1, further
apart than the smallest and largest doubles. The law is computed in exact integers; the estimate and limits
are solved on it with 80-digit arithmetic (mpmath), by bisection:
  conditional MLE:     E[T; beta] = t_obs
  median unbiased:     P(T >= t_obs; beta) = 1/2 (t_obs at its maximum)
  lower 95% limit:     P(T >= t_obs; beta) = 0.025
  upper 95% limit:     P(T <= t_obs; beta) = 0.025 (none at the maximum)
  probability P:       the weight of values no more probable than t_obs
Output, one design a line: name, cases, controls, a, b, then beta, lower
and upper as natural logs of odds ratios ("inf" for none), 1 when the
estimate is median unbiased, and the probability P.
Run: python3 exact_large_stratum_reference.py > exact_large_stratum_reference.txt
"""
from math import comb

import mpmath as mp

mp.mp.dps = 80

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


def tilted(lo, c, beta):
    w = [mp.mpf(x) * mp.exp(beta * (lo + i)) for i, x in enumerate(c)]
    s = mp.fsum(w)
    return [x / s for x in w]


def solve(g, target):
    """The beta at which the increasing g reaches target."""
    lo, hi = mp.mpf(-1), mp.mpf(1)
    while g(lo) >= target:
        lo *= 2
    while g(hi) <= target:
        hi *= 2
    for _ in range(300):
        mid = (lo + hi) / 2
        if g(mid) < target:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


for name, cases, controls, a, b in DESIGNS:
    lo, c = law(cases, controls, a, b)
    i_obs = a - lo
    top = len(c) - 1
    upper_tail = lambda beta: mp.fsum(tilted(lo, c, beta)[i_obs:])
    lower_neg = lambda beta: -mp.fsum(tilted(lo, c, beta)[: i_obs + 1])
    mean = lambda beta: mp.fsum((lo + i) * p for i, p in enumerate(tilted(lo, c, beta)))
    lower = solve(upper_tail, mp.mpf("0.025"))
    if i_obs == top:
        est, upper, mu = solve(upper_tail, mp.mpf("0.5")), "inf", 1
    else:
        est, mu = solve(mean, a), 0
        upper = mp.nstr(solve(lower_neg, mp.mpf("-0.025")), 17)
    p0 = tilted(lo, c, 0)
    p_prob = mp.fsum(p for p in p0 if p <= p0[i_obs] * (1 + mp.mpf("1e-7")))
    print(name, cases, controls, a, b, mp.nstr(est, 17), mp.nstr(lower, 17), upper, mu,
          mp.nstr(p_prob, 17))
