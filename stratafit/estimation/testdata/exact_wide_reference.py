#!/usr/bin/env python3
"""Reference figures for EXACT on designs whose conditional law spreads
past the double range (weights 1E400 apart and more).

Each design is strata of 5 cases and 5 controls with one binary exposure,
5 subjects exposed in every stratum, so every stratum adds to T (exposed
cases) with the same integer weights C(5,k)^2. The law of T is their
convolution, computed here in exact integers; the estimate and limits are
then solved on it with 80-digit arithmetic (mpmath), by bisection:
  conditional MLE:     E[T; beta] = t_obs
  median unbiased:     P(T >= t_obs; beta) = 1/2 (t_obs at its maximum)
  lower 95% limit:     P(T >= t_obs; beta) = 0.025
  upper 95% limit:     P(T <= t_obs; beta) = 0.025 (none at the maximum)
Output, one design a line: name, strata of "5/5/4/1" (case 5 unexposed,
control 1 exposed), strata of "5/5/5/0", then beta, lower and upper as
natural logs of odds ratios ("inf" for none), and 1 when the estimate is
median unbiased. Run: python3 exact_wide_reference.py > exact_wide_reference.txt
"""
from math import comb

import mpmath as mp

mp.mp.dps = 80

DESIGNS = [("mixed_170", 40, 130), ("mixed_206", 40, 166), ("separated_168", 0, 168), ("separated_170", 0, 170)]


def law(strata):
    one = [comb(5, k) ** 2 for k in range(6)]
    c = [1]
    for _ in range(strata):
        nxt = [0] * (len(c) + 5)
        for i, a in enumerate(c):
            for k, b in enumerate(one):
                nxt[i + k] += a * b
        c = nxt
    return c


def tilted(c, beta):
    w = [mp.mpf(a) * mp.exp(beta * t) for t, a in enumerate(c)]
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


for name, mixed, clean in DESIGNS:
    c = law(mixed + clean)
    t_obs = 4 * mixed + 5 * clean
    top = len(c) - 1
    upper_tail = lambda b: mp.fsum(tilted(c, b)[t_obs:])
    lower_neg = lambda b: -mp.fsum(tilted(c, b)[: t_obs + 1])
    mean = lambda b: mp.fsum(t * p for t, p in enumerate(tilted(c, b)))
    lower = solve(upper_tail, mp.mpf("0.025"))
    if t_obs == top:
        est, upper, mu = solve(upper_tail, mp.mpf("0.5")), "inf", 1
    else:
        est, mu = solve(mean, t_obs), 0
        upper = mp.nstr(solve(lower_neg, mp.mpf("-0.025")), 17)
    print(name, mixed, clean, mp.nstr(est, 17), mp.nstr(lower, 17), upper, mu,
          "# OR", mp.nstr(mp.exp(est), 8), mp.nstr(mp.exp(lower), 8),
          upper if upper == "inf" else mp.nstr(mp.exp(mp.mpf(upper)), 8))
