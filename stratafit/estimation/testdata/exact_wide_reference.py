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
(exact_large_stratum_reference.py solves its laws with the same functions.)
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


def tilted(c, beta, lo=0):
    """The probabilities of T = lo, lo + 1, ... with weights c, tilted by beta."""
    w = [mp.mpf(a) * mp.exp(beta * (lo + t)) for t, a in enumerate(c)]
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


def figures(c, t_obs, lo=0):
    """beta, lower and upper (or "inf") and 1 when median unbiased, for the
    law c of T = lo, lo + 1, ... observed at t_obs."""
    i_obs = t_obs - lo
    upper_tail = lambda b: mp.fsum(tilted(c, b, lo)[i_obs:])
    lower_neg = lambda b: -mp.fsum(tilted(c, b, lo)[: i_obs + 1])
    mean = lambda b: mp.fsum((lo + t) * p for t, p in enumerate(tilted(c, b, lo)))
    lower = solve(upper_tail, mp.mpf("0.025"))
    if i_obs == len(c) - 1:
        return solve(upper_tail, mp.mpf("0.5")), lower, "inf", 1
    return solve(mean, t_obs), lower, solve(lower_neg, mp.mpf("-0.025")), 0


def main():
    for name, mixed, clean in DESIGNS:
        est, lower, upper, mu = figures(law(mixed + clean), 4 * mixed + 5 * clean)
        upper = upper if upper == "inf" else mp.nstr(upper, 17)
        print(name, mixed, clean, mp.nstr(est, 17), mp.nstr(lower, 17), upper, mu,
              "# OR", mp.nstr(mp.exp(est), 8), mp.nstr(mp.exp(lower), 8),
              upper if upper == "inf" else mp.nstr(mp.exp(mp.mpf(upper)), 8))


if __name__ == "__main__":
    main()
