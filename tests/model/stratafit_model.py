#!/usr/bin/env python3
"""An independent model of what STRATAFIT writes to its output file.

Given a data set (labels and the values as read from the system file) and
the settings of a run (stratum variable, order of the groups, SWITCH,
LEVEL, TOL, the model statement), `predict` returns the exact bytes that
ESTIMATE followed by LR write to an output (.DAT) file: the record counts,
the strata table, the fit trace, the report and the LR table (which goes
on past failed refits where the data are separated), each record
followed by CR LF. Messages go to the console and are not modelled.

Every number is computed with IEEE binary64 in the operation order the
program uses (Python floats; math.exp/log/sqrt are the C library's), and
every number is edited with exact decimal arithmetic, exact ties rounding
away from zero. Standard library only.
"""
import decimal
import math
import struct
from decimal import Decimal
from fractions import Fraction

MISSING = -1.0e36
# The effective-zero factor of the factorisation: 1.0E-6 held in single
# precision, widened to 64 bits.
EPS = struct.unpack("f", struct.pack("f", 1e-6))[0]
EPS2 = EPS * EPS
LOG_MAX = 709.782712893384  # ln of the largest finite double
MAX_ITER = 50
MAX_STRATA = 500
DATA_SPACE = 6200

_CTX = decimal.Context(prec=2000, rounding=decimal.ROUND_HALF_UP)


# ---------------------------------------------------------------- editing

def fmt_i(value, w):
    text = str(int(value))
    return "*" * w if len(text) > w else text.rjust(w)


def fmt_f(value, w, d):
    """Fw.d: rounded to d decimals, no digit before the point below 1,
    no minus sign on a value that rounds to zero."""
    q = _CTX.quantize(Decimal(value), Decimal(1).scaleb(-d))
    neg = q < 0
    mag = abs(q)
    digits = "{:f}".format(mag)
    if "." in digits:
        whole, frac = digits.split(".")
    else:
        whole, frac = digits, ""
    frac = frac.ljust(d, "0")[:d]
    if mag == 0:
        neg = False
    if whole == "0":
        whole = "0" if (d == 0 and mag == 0) else ""
    text = ("-" if neg else "") + whole + "." + frac
    return "*" * w if len(text) > w else text.rjust(w)


def fmt_fitted(value, w, d, fewest, joined):
    """Fw.d where it leaves a blank before the value; a value that fills
    every column and follows the column before with no space between
    (joined) keeps a blank with fewer decimals, down to fewest; a positive
    one too large for the field is '>1E' and the power of ten where it ends.
    A negative one too large gives up decimals first, then is '<-1E' and
    the power of ten that still fits with fewest decimals."""
    text = fmt_f(value, w, d)
    if "*" in text and not value < 0:
        return (">1E" + str(w - d - 1)).rjust(w)
    decimals = d - 1
    while ("*" in text or (joined and text[0] != " ")) and decimals >= fewest:
        text = fmt_f(value, w, decimals)
        decimals -= 1
    if "*" in text or (value < 0 and joined and text[0] != " "):
        return ("<-1E" + str(w - fewest - (3 if joined else 2))).rjust(w)
    return text


def fmt_limits(lab, lower, b, upper):
    """A coefficient's limits after its label: the lower one runs into the
    label only when the label fills its twelve columns."""
    return (fmt_fitted(lower, 10, 4, 2, lab[-1] != " ") + fmt_fitted(b, 10, 4, 2, True)
            + fmt_fitted(upper, 10, 4, 2, True))


def _sig_round(value, d):
    """(digits, k): value rounded to d significant digits as .digits x 10^k."""
    v = Decimal(value)
    adj = v.adjusted()
    q = _CTX.quantize(abs(v), Decimal(1).scaleb(adj - d + 1))
    k = q.adjusted() + 1
    digits = str(q.scaleb(-(q.adjusted() - d + 1)).to_integral_value())
    return digits[:d], k


def fmt_e(value, w, d, letter="E"):
    if value == 0:
        digits, k = "0" * d, 0
    else:
        digits, k = _sig_round(value, d)
    if abs(k) <= 99:
        exp = letter + ("-" if k < 0 else "+") + "%02d" % abs(k)
    else:
        exp = ("-" if k < 0 else "+") + "%03d" % abs(k)
    text = ("-" if value < 0 else "") + "." + digits + exp
    return "*" * w if len(text) > w else text.rjust(w)


def fmt_g(value, w, d):
    if value == 0:
        return fmt_f(value, w - 4, d - 1) + "    "
    _, k = _sig_round(value, d)
    if 0 <= k <= d:
        return fmt_f(value, w - 4, d - k) + "    "
    return fmt_e(value, w, d)


# ------------------------------------------------- probability functions

def log_gamma(x):
    if x <= 0:
        return 0.0
    s = 0.0
    if x < 7:
        s = 1.0
        while x < 7:
            s = s * x
            x = x + 1.0
        s = -math.log(s)
    z = 1.0 / (x * x)
    return ((((-0.000595238095238 * z + 0.000793650793651) * z - 0.002777777777778) * z
             + 0.083333333333333) / x + (x - 0.5) * math.log(x) + s - x + 0.918938533204673)


def normal_tail(z, upper):
    ltone, utzero, con = 7.0, 18.66, 1.28
    p, q, r = 0.398942280444, 0.399903438504, 0.398942280385
    a1, a2, a3 = 5.75885480458, 2.62433121679, 5.92885724438
    b1, b2 = -29.8213557808, 48.6959930692
    c1, c2, c3 = -3.8052e-8, 3.98064794e-4, -0.151679116635
    c4, c5, c6 = 4.8385912808, 0.742380924027, 3.99019417011
    d1, d2, d3 = 1.00000615302, 1.98615381364, 5.29330324926
    d4, d5 = -15.1508972451, 30.789933034
    up = upper
    if z < 0:
        up = not up
        z = -z
    if z > ltone and (not up or z > utzero):
        tail = 0.0
    else:
        y = z * z / 2.0
        if z <= con:
            tail = 0.5 - z * (p - q * y / (y + a1 + b1 / (y + a2 + b2 / (y + a3))))
        else:
            tail = r * math.exp(-y) / (z + c1 + d1 / (z + c2 + d2 / (z + c3 + d3 / (
                z + c4 + d4 / (z + c5 + d5 / (z + c6))))))
    return 1.0 - tail if not up else tail


def chi_square_tail(x, n):
    if x <= 0 or n < 1:
        return 1.0
    if n > 60:
        v = 2.0 / (9.0 * n)
        w = ((x / n) ** (1.0 / 3.0) + v - 1.0) / math.sqrt(v)
        return normal_tail(w, True)
    h = x / 2.0
    total = 0.0
    if n % 2 == 0:
        alist = [float(a) for a in range(1, n // 2 + 1)]
    else:
        alist = [k + 0.5 for k in range(1, (n - 1) // 2 + 1)]
    for a in alist:
        t = (a - 1.0) * math.log(h) - log_gamma(a) - h
        if t > -80:
            total = total + math.exp(t)
    if n % 2 == 1:
        total = total + 2.0 * normal_tail(math.sqrt(x), True)
    return total


def normal_quantile(p):
    p0, p1, p2 = -0.322232431088, -1.0, -0.342242088547
    p3, p4 = -0.0204231210245, -4.53642210148e-5
    q0, q1, q2 = 0.099348462606, 0.588581570495, 0.531103462366
    q3, q4 = 0.10353775285, 0.0038560700634
    ps = p
    if ps > 0.5:
        ps = 1.0 - ps
    if ps < 1.0e-20:
        return 0.0, 1
    if ps == 0.5:
        return 0.0, 0
    y = math.sqrt(math.log(1.0 / (ps * ps)))
    z = y + ((((y * p4 + p3) * y + p2) * y + p1) * y + p0) / \
        ((((y * q4 + q3) * y + q2) * y + q1) * y + q0)
    if p < 0.5:
        z = -z
    return z, 0


# ------------------------------------------------------------ likelihood

class Overflow(Exception):
    """An exponential out of range or a non-finite result (fit status 4)."""


def chase_init(m, t):
    p = [0] * (t + 2)
    p[0] = t + 1
    for i in range(1, m + 1):
        p[t - m + i] = i
    p[t + 1] = -2
    return p


def chase_next(p):
    """Minimal-change step: (x entering, y leaving) positions, or None."""
    j = 1
    while p[j] <= 0:
        j += 1
    if p[j - 1] == 0:
        for i in range(2, j):
            p[i] = -1
        p[j] = 0
        p[1] = 1
        return 1, j
    if j > 1:
        p[j - 1] = 0
    j += 1
    while p[j] > 0:
        j += 1
    k = j - 1
    i = j
    while p[i] == 0:
        p[i] = -1
        i += 1
    if p[i] == -1:
        p[i] = p[k]
        p[k] = -1
        return i, k
    if i == p[0]:
        return None
    p[j] = p[i]
    p[i] = 0
    return j, i


def ieee_div(a, b):
    """a / b as the hardware divides: a zero divisor gives inf or NaN."""
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def _finite(v):
    return not (math.isinf(v) or math.isnan(v))


def evaluate_likelihood(x, first, second, n, b):
    """x: list of subject rows (0-based lists of n values); b 1-based list."""
    L = 0.0
    U = [0.0] * (n + 1)
    I = [0.0] * (n * (n + 1) // 2 + 1)
    off = 0
    for m, c in zip(first, second):
        T = m + c
        if m * c == 0:
            off += T
            continue
        D = 0.0
        eta = 0.0
        s = [0.0] * (n + 1)
        M1 = [0.0] * (n + 1)
        M2 = [0.0] * (n * (n + 1) // 2 + 1)
        done_first = False
        P = chase_init(m, T)
        for r in range(1, n + 1):
            for j in range(1, m + 1):
                v = x[off + j - 1][r - 1]
                s[r] = s[r] + v
                eta = eta + v * b[r]
        while True:
            if not (eta <= LOG_MAX):
                raise Overflow()
            w = math.exp(eta)
            D = D + w
            if not done_first:
                if D == 0:
                    raise Overflow()
                L = L + math.log(D)
                for r in range(1, n + 1):
                    U[r] = U[r] + s[r]
                done_first = True
            for r in range(1, n + 1):
                M1[r] = M1[r] + s[r] * w
                base = r * (r - 1) // 2
                for q in range(1, r + 1):
                    M2[base + q] = M2[base + q] + (s[r] * s[q]) * w
            step = chase_next(P)
            if step is None:
                break
            xin, yout = step
            rin = x[off + T - xin]
            rout = x[off + T - yout]
            for r in range(1, n + 1):
                d = rin[r - 1] - rout[r - 1]
                s[r] = s[r] + d
                eta = eta + b[r] * d
        if D == 0:
            raise Overflow()
        L = L - math.log(D)
        for r in range(1, n + 1):
            U[r] = U[r] - M1[r] / D
            base = r * (r - 1) // 2
            for q in range(1, r + 1):
                I[base + q] = I[base + q] + ieee_div(M2[base + q] * D - M1[r] * M1[q], D * D)
        off += T
    if not _finite(L) or not all(_finite(v) for v in U[1:]) or \
            not all(_finite(v) for v in I[1:]):
        raise Overflow()
    return L, U, I


# ------------------------------------------------------------- inversion

def cholesky_packed(a, n):
    if n <= 0:
        return None, 0, 1
    u = [0.0] * (n * (n + 1) // 2 + 1)
    nullity = 0
    j = 1
    k = 0
    ii = 0
    for icol in range(1, n + 1):
        ii += icol
        x = a[ii] * EPS2
        l = 0
        kk = 0
        w = 0.0
        for irow in range(1, icol + 1):
            kk += irow
            k += 1
            w = a[k]
            m = j
            for i in range(1, irow + 1):
                l += 1
                if i == irow:
                    break
                w = w - u[l] * u[m]
                m += 1
            if irow == icol:
                break
            if u[l] != 0:
                u[k] = w / u[l]
            else:
                if w * w > abs(a[kk] * x):
                    return u, nullity, 2
                u[k] = 0.0
        if abs(w) <= abs(a[k] * EPS):
            u[k] = 0.0
            nullity += 1
        else:
            if w < 0:
                return u, nullity, 2
            u[k] = math.sqrt(w)
        j += icol
    return u, nullity, 0


def invert_packed(a, n):
    if n <= 0:
        return None, 0, 1
    c, nullity, fault = cholesky_packed(a, n)
    if fault != 0:
        return c, nullity, fault
    nn = n * (n + 1) // 2
    w = [0.0] * (n + 1)
    irow = n
    ndiag = nn
    while True:
        if c[ndiag] == 0:
            l = ndiag
            for j in range(irow, n + 1):
                c[l] = 0.0
                l += j
        else:
            l = ndiag
            for i in range(irow, n + 1):
                w[i] = c[l]
                l += i
            icol = n
            jcol = nn
            mdiag = nn
            while True:
                l = jcol
                x = 0.0
                if icol == irow:
                    x = 1.0 / w[irow]
                k = n
                while k != irow:
                    x = x - w[k] * c[l]
                    k -= 1
                    l -= 1
                    if l > mdiag:
                        l = l - k + 1
                c[l] = x / w[irow]
                if icol == irow:
                    break
                mdiag -= icol
                icol -= 1
                jcol -= 1
        ndiag -= irow
        irow -= 1
        if irow == 0:
            break
    return c, nullity, 0


# ------------------------------------------------------------------- fit

class FitResult:
    def __init__(self):
        self.status = 0
        self.cov = None
        self.score = 0.0
        self.lr = 0.0


def switch_records(b, n):
    """5X, G14.7 four times, the layout reused; 5X before a missing value
    item is still written."""
    recs = []
    vals = b[1:n + 1]
    for start in range(0, len(vals), 4):
        chunk = vals[start:start + 4]
        rec = "".join("     " + fmt_g(v, 14, 7) for v in chunk)
        if len(chunk) < 4:
            rec += "     "
        recs.append(rec)
    return recs


def aliased_terms(x, first, second, n):
    """Terms constant within every stratum whose two groups are both
    non-empty (1-based flags); none when no stratum has both groups."""
    aliased = [False] + [True] * n
    off = 0
    anyone = False
    for m, c in zip(first, second):
        T = m + c
        if m and c:
            anyone = True
            for r in range(1, n + 1):
                v = x[off][r - 1]
                if any(not (x[off + j][r - 1] == v) for j in range(1, T)):
                    aliased[r] = False
        off += T
    if not anyone:
        return [False] * (n + 1)
    return aliased


def separating_terms(x, first, second, n):
    """Terms that alone put the groups apart: in every stratum with both
    groups no first-group value lies below a second-group value (or none
    above), and in one stratum every first-group value lies beyond every
    second-group value. Their likelihood keeps rising without limit."""
    flags = [False] * (n + 1)
    for r in range(1, n + 1):
        up = down = True
        apart = False
        off = 0
        for m, c in zip(first, second):
            if m and c:
                a = [x[off + j][r - 1] for j in range(m)]
                z = [x[off + m + j][r - 1] for j in range(c)]
                up = up and min(a) >= max(z)
                down = down and max(a) <= min(z)
                apart = apart or min(a) > max(z) or max(a) < min(z)
            off += m + c
        flags[r] = (up or down) and apart
    return flags


def separated(x, first, second, n):
    """Whether some direction d raises some case-control pair of a stratum
    and lowers none: D d >= 0 with D d != 0 for the pairs' differences D.
    By Stiemke's theorem that is so exactly when no y > 0 has D'y = 0; with
    y = 1 + z, z >= 0, the test is the feasibility of D'z = -D'1, z >= 0,
    decided by a phase-1 simplex in exact rational arithmetic (Bland's
    rule). The direction of each pair does not matter here."""
    rows = []
    off = 0
    for m, c in zip(first, second):
        if m and c:
            for i in range(m):
                for j in range(c):
                    diff = [Fraction(x[off + i][r]) - Fraction(x[off + m + j][r]) for r in range(n)]
                    if any(diff):
                        rows.append(diff)
        off += m + c
    if not rows or n == 0:
        return False
    k = len(rows)
    # Tableau of D'z + a = -D'1 (rows made non-negative), artificials a.
    tab = []
    for r in range(n):
        rhs = -sum(row[r] for row in rows)
        sign = -1 if rhs < 0 else 1
        line = [sign * row[r] for row in rows] + [Fraction(1 if q == r else 0) for q in range(n)]
        tab.append(line + [sign * rhs])
    basis = [k + r for r in range(n)]
    width = k + n
    while True:
        # Phase-1 costs: minimise the sum of the artificials.
        entering = None
        for j in range(width):
            if j in basis:
                continue
            reduced = -sum(tab[i][j] for i in range(n) if basis[i] >= k) + (1 if j >= k else 0)
            if reduced < 0:
                entering = j
                break
        if entering is None:
            break
        leaving = None
        for i in range(n):
            if tab[i][entering] > 0:
                ratio = tab[i][-1] / tab[i][entering]
                if leaving is None or ratio < best or (ratio == best and basis[i] < basis[leaving]):
                    leaving, best = i, ratio
        if leaving is None:
            break
        pivot = tab[leaving][entering]
        tab[leaving] = [v / pivot for v in tab[leaving]]
        for i in range(n):
            if i != leaving and tab[i][entering] != 0:
                f = tab[i][entering]
                tab[i] = [a - f * b for a, b in zip(tab[i], tab[leaving])]
        basis[leaving] = entering
    left = sum(tab[i][-1] for i in range(n) if basis[i] >= k)
    return left != 0


def _unbounded(hist, n, b):
    """Terms that kept moving one way with steps that do not shrink while
    the log likelihood stopped rising over the last five accepted steps."""
    flags = [False] * (n + 1)
    if len(hist) < 5:
        return flags
    window = hist[-5:]
    if not (window[-1][0] - window[0][0] <= 1e-6):
        return flags
    for r in range(1, n + 1):
        first = window[0][1][r]
        last = window[-1][1][r]
        ok = first != 0 and abs(last) >= 0.5 * abs(first) and abs(last) > 1e-8 * (1 + abs(b[r]))
        ok = ok and all(d[1][r] != 0 and (d[1][r] > 0) == (first > 0) for d in window)
        flags[r] = ok
    return flags


def _evaluate_step(x, first, second, n, b, aliased):
    """(failure, L, U, c, delta) at b; failure 0 when the step can be taken."""
    c = delta = U = None
    failure = 0
    L = 0.0
    try:
        L, U, I = evaluate_likelihood(x, first, second, n, b)
    except Overflow:
        failure = 4
    if failure == 0:
        for r in range(1, n + 1):
            if aliased[r]:
                U[r] = 0.0
                for q in range(1, n + 1):
                    hi, lo = max(q, r), min(q, r)
                    I[hi * (hi - 1) // 2 + lo] = 0.0
        c, _, fault = invert_packed(I, n)
        if fault != 0:
            failure = 2
        else:
            delta = [0.0] * (n + 1)
            for i in range(1, n + 1):
                dsum = 0.0
                for j in range(1, i + 1):
                    dsum = dsum + U[j] * c[i * (i - 1) // 2 + j]
                for j in range(i + 1, n + 1):
                    dsum = dsum + U[j] * c[j * (j - 1) // 2 + i]
                delta[i] = dsum
            if not all(_finite(v) for v in c[1:]) or not all(_finite(v) for v in delta[1:]):
                failure = 4
    return failure, L, U, c, delta


def _iterate(x, first, second, n, b, tol, switch, trace, result, halving, aliased):
    """One run of the iteration; trace is a list of records or None.
    Returns the status."""
    b_old = [0.0] * (n + 1)
    b_from = [0.0] * (n + 1)
    L0 = 0.0
    L_from = 0.0
    hist = []
    k = 0
    while True:
        k += 1
        if k > MAX_ITER:
            result.unbounded = _unbounded(hist, n, b)
            return 1
        failure, L, U, c, delta = _evaluate_step(x, first, second, n, b, aliased)
        while halving and k > 1 and (failure != 0 or L < L_from):
            moved = False
            for i in range(1, n + 1):
                half = (b[i] + b_from[i]) / 2
                if half != b[i]:
                    moved = True
                b[i] = half
            if not moved:
                result.unbounded = _unbounded(hist, n, b)
                return failure if failure != 0 else 1
            failure, L, U, c, delta = _evaluate_step(x, first, second, n, b, aliased)
        if failure != 0:
            if halving:
                result.unbounded = _unbounded(hist, n, b)
            return failure
        if k == 1:
            L0 = L
        result.cov = c
        b_from = list(b)
        L_from = L
        for i in range(1, n + 1):
            b[i] = b[i] + delta[i]
        if k == 1:
            sc = 0.0
            for i in range(1, n + 1):
                sc = sc + delta[i] * U[i]
            result.score = sc
        G = L - L0
        hist.append((L, list(delta)))
        crit = 0.0
        for i in range(1, n + 1):
            if b[i] != 0:
                crit = max(crit, abs((b[i] - b_old[i]) / b[i]))
        if trace is not None and k > 1:
            trace.append(" " * 15 + " Step" + fmt_i(k, 3) + "   Convergence criterion ="
                         + fmt_f(crit, 10, 6))
        if crit <= tol:
            result.lr = 2.0 * G
            return 0
        if switch and trace is not None:
            trace.extend(switch_records(b, n))
        for i in range(1, n + 1):
            b_old[i] = b[i]


def fit_model(x, first, second, n, b, tol, switch, quiet, out, result, rule="full_then_halved"):
    """b: 1-based list, updated in place. out: list of records or None.
    rule: "full" (the trace of a fit whose full steps fail is dropped),
    "halved", or "full_then_halved"."""
    header = ["", " Convergence criterion = MAX ABS((Bi[K]-Bi[K-1])/Bi[K])",
              " Iterations continue until convergence criterion <=" + fmt_f(tol, 8, 6), ""]
    trace = None if quiet else list(header)
    result.status = 0
    result.halving = False
    result.unbounded = [False] * (n + 1)
    for m, c in zip(first, second):
        if m and c and m + c + 2 > 12:
            result.status = 3
            if trace is not None:
                out.extend(trace)
            return result
    if n == 0:
        # A model of the constant alone has nothing to estimate.
        if trace is not None:
            out.extend(trace)
        result.lr = 0.0
        result.score = 0.0
        result.cov = [0.0]
        return result
    aliased = aliased_terms(x, first, second, n)
    start = list(b)
    if rule != "halved":
        status = _iterate(x, first, second, n, b, tol, switch, trace, result, False, aliased)
        if status not in (2, 4):
            if trace is not None:
                out.extend(trace)
            result.status = status
            return result
        if rule == "full":
            result.status = status
            return result
        b[:] = start
        trace = None if quiet else list(header)
        result.halving = True
        result.unbounded = [False] * (n + 1)
    status = _iterate(x, first, second, n, b, tol, switch, trace, result, True, aliased)
    # Halved steps that meet the convergence rule while a term alone
    # separates the groups have crept towards a supremum: no convergence.
    if status == 0 and any(separating_terms(x, first, second, n)):
        status = 1
    if trace is not None:
        out.extend(trace)
    result.status = status
    return result


# ---------------------------------------------------------- data and run

class Failed(Exception):
    """build_strata failed: nothing reaches the output file."""


def label_form(text):
    cut = len(text)
    if "(" in text:
        cut = text.index("(")
    name, tail = text[:cut], text[cut:]
    return (" " * (8 - len(name)) + name + tail).ljust(12)


def build_strata(rows, resp, strat, preds, flags, controls_first, nv, nt, out):
    """rows: list of value lists (0-based); indices 0-based. Returns
    (subject rows, first-group counts, second-group counts)."""
    # First pass: the two response codes.
    cur = MISSING
    first_code = second_code = None
    for row in rows:
        y, s = row[resp], row[strat]
        if y == MISSING or s == MISSING:
            continue
        if s != cur:
            cur = s
            first_code = y
            continue
        if y == first_code:
            continue
        second_code = y
        break
    if second_code is None:
        raise Failed("degenerate")
    if controls_first:
        case_code, control_code = second_code, first_code
    else:
        case_code, control_code = first_code, second_code
    cap = (DATA_SPACE - nv) // (nt + 2)

    cur = MISSING
    read = 0
    n_subj = 0
    ids, cases, controls = [], [], []
    subjects = []
    n_cases = 0.0
    n_all = 0.0
    for row in rows:
        read += 1
        if row[resp] == MISSING or row[strat] == MISSING:
            continue
        if any(row[p] == MISSING for p in preds):
            continue
        y = row[resp]
        if y != case_code and y != control_code:
            raise Failed("three values")
        is_case = y == case_code
        vals = list(row)
        vals[resp] = 1.0 if is_case else 0.0
        n_subj += 1
        if n_subj > cap:
            raise Failed("too large")
        new = False
        if row[strat] != cur:
            cur = row[strat]
            if len(ids) >= MAX_STRATA:
                raise Failed("too many strata")
            ids.append(int(math.trunc(cur)))
            cases.append(0)
            controls.append(0)
            new = True
        if is_case:
            cases[-1] += 1
            n_cases += 1.0
        else:
            controls[-1] += 1
        n_all += 1.0
        if not new:
            if not controls_first and is_case and controls[-1] > 0:
                raise Failed("out of sequence")
            if controls_first and not is_case and cases[-1] > 0:
                raise Failed("out of sequence")
        terms = []
        p = 0
        for _ in range(nt):
            v = 1.0
            while True:
                v = v * vals[preds[p]]
                p += 1
                if not flags[p - 1]:
                    break
            terms.append(v)
        subjects.append(terms)
    if n_subj == 0:
        raise Failed("empty")
    n_controls = n_all - n_cases
    if not n_cases > 0 or not n_controls > 0:
        raise Failed("dependent degenerate")
    out.append("")
    out.append(" " + fmt_i(read, 6) + " records were read.")
    out.append(" " + fmt_i(read - n_subj, 6) + " were missing one or more study variables.")
    out.append(" " + fmt_i(n_subj, 6) + " were complete.")
    out.append(" " * 7 + " There were" + fmt_i(n_cases, 6) + " cases (" + fmt_f(case_code, 4, 1)
               + ") and" + fmt_i(n_controls, 6) + " controls (" + fmt_f(control_code, 4, 1) + ").")
    # A value that leaves no blank before it in I4 widens the field of the
    # whole table; fewer strata to a group keep the lines within 80.
    width = max([3] + [len(str(v)) for v in ids + cases + controls]) + 1
    per = 15 if width == 4 else max(1, min(15, 70 // width))
    for g in range(0, len(ids), per):
        out.append("")
        out.append("  Stratum " + "".join(fmt_i(v, width) for v in ids[g:g + per]))
        out.append("    Cases " + "".join(fmt_i(v, width) for v in cases[g:g + per]))
        out.append(" Controls " + "".join(fmt_i(v, width) for v in controls[g:g + per]))
    if controls_first:
        return subjects, controls, cases
    return subjects, cases, controls


def term_groups(labels, preds, flags):
    """Per term: the labels of its factors (all but the last end in '*')."""
    groups, cur = [], []
    for p, f in zip(preds, flags):
        cur.append(labels[p])
        if not f:
            groups.append(cur)
            cur = []
    return groups


def model_rank(x, first, second, n):
    """The terms less the aliased ones: the zero pivots of the information
    at 0, with the terms constant within the strata zeroed first."""
    if n <= 0:
        return 0
    try:
        _, _, I = evaluate_likelihood(x, first, second, n, [0.0] * (n + 1))
    except Overflow:
        return n
    aliased = aliased_terms(x, first, second, n)
    for r in range(1, n + 1):
        if aliased[r]:
            for q in range(1, n + 1):
                hi, lo = max(q, r), min(q, r)
                I[hi * (hi - 1) // 2 + lo] = 0.0
    _, nullity, fault = cholesky_packed(I, n)
    return n if fault != 0 else n - nullity


def write_report(out, b, cov, score, lr, nt, labels, resp, preds, flags, level, df):
    if nt >= 1:
        out.append("")
        out.append("              Score statistic = " + fmt_f(score, 12, 4) + fmt_i(df, 8)
                   + " df  (P =" + fmt_f(chi_square_tail(score, df), 6, 4) + ")")
        out.append("   Likelihood ratio statistic = " + fmt_f(lr, 12, 4) + fmt_i(df, 8)
                   + " df  (P =" + fmt_f(chi_square_tail(lr, df), 6, 4) + ")")
    out.append("")
    out.append(" " * 25 + "Dependent Variable = " + labels[resp])
    out.append("")
    out.append(" " * 14 + "  Coefficient    Standard       Coef/SE    \"P value\"")
    out.append(" " * 14 + "                   Error")
    out.append("")
    groups = term_groups(labels, preds, flags)
    se = [0.0] * (nt + 1)
    for t in range(1, nt + 1):
        v = cov[t * (t + 1) // 2]
        se[t] = math.sqrt(v) if v >= 0 else math.nan  # NaN: no standard error
    for t, grp in enumerate(groups, 1):
        for lab in grp[:-1]:
            out.append(" " + lab + "*")
        lab = grp[-1]
        if se[t] > 0:
            z = b[t] / se[t]
            pv = 2.0 * normal_tail(abs(z), True)
            out.append(" " + lab + " " + fmt_fitted(b[t], 11, 4, 2, False)
                       + fmt_fitted(se[t], 13, 4, 0, True)
                       + fmt_fitted(z, 15, 4, 2, True) + fmt_f(pv, 11, 4))
        else:
            out.append(" " + lab + " " + fmt_fitted(b[t], 11, 4, 2, False) + " " * 10 + "." + " " * 14 + "."
                       + " " * 10 + ".")
    for t, grp in enumerate(groups, 1):
        if 0 < se[t] < 0.00005 and b[t] != 0:
            name = "*".join(lab.replace(" ", "") for lab in grp)
            out.append("  " + name + ": coefficient and standard error too small for four decimals;")
            out.append("    divide the variable by a power of ten to show them.")
    zq, _ = normal_quantile((1.0 - level / 100.0) / 2.0)
    zq = -zq
    out.append("")
    out.append(" " * 33 + fmt_f(level, 5, 1) + "-% Confidence limits")
    out.append(" " * 24 + "Coefficient" + " " * 21 + "Odds ratio")
    out.append(" " * 17 + "lower" + " " * 15 + "upper" + " " * 7 + "lower" + " " * 15 + "upper")
    out.append(" " * 17 + "limit" + " " * 15 + "limit" + " " * 7 + "limit" + " " * 15 + "limit")
    out.append("")
    for t, grp in enumerate(groups, 1):
        for lab in grp[:-1]:
            out.append(" " + lab + "*")
        lab = grp[-1]
        if not se[t] > 0:
            out.append(" " + lab + " " * 7 + "." + " " * 9 + "." + " " * 9 + "." + " " * 11 + "."
                       + " " * 9 + "." + " " * 9 + ".")
            continue
        lower = b[t] - zq * se[t]
        upper = b[t] + zq * se[t]
        if upper > 80:
            out.append(" " + lab + fmt_limits(lab, lower, b[t], upper)
                       + " " * 9 + "Too big to print.")
        else:
            out.append(" " + lab + fmt_limits(lab, lower, b[t], upper)
                       + "  " + fmt_fitted(math.exp(lower), 10, 4, 2, False)
                       + fmt_fitted(math.exp(b[t]), 10, 4, 2, True)
                       + fmt_fitted(math.exp(upper), 10, 4, 2, True))


def run_lr(out, subjects, first, second, nt, coef, tol, labels, preds, flags, apart=False):
    """apart: the data are separated; a failed refit then gets a row saying
    so, leaves the coefficients as it found them, and LR goes on."""
    if nt < 2:
        return False
    out.append("")
    out.append(" H0:  coeff = 0    lr statistic (1 df)    P-value")
    groups = term_groups(labels, preds, flags)
    result = FitResult()
    result.lr = 0.0
    for k in range(1, nt + 1):
        before = list(coef)
        coef[k] = 0.0
        fit_model(subjects, first, second, nt, coef, tol, False, True, None, result)
        if result.status != 0 and apart:
            coef[:] = before
            for lab in groups[k - 1][:-1]:
                out.append("  " + lab + "*")
            why = ("the refit did not converge" if result.status == 1
                   else "the refit diverged")
            out.append("  " + groups[k - 1][-1] + "    no statistic: " + why)
            continue
        if result.status != 0:
            return False
        q = result.lr
        pv = chi_square_tail(q, 1)
        for lab in groups[k - 1][:-1]:
            out.append("  " + lab + "*")
        out.append("  " + groups[k - 1][-1] + " " + fmt_f(q, 15, 4) + fmt_f(pv, 17, 4))
    return True


def predict(labels, rows, response, stratum, predictors, products, controls_first=False,
            switch=False, level=95.0, tol=1.0e-4, lr_runs=1):
    """labels: label texts as typed (e.g. "X(1)"); rows: value lists as the
    program reads them (missing = -1.0E36); response, stratum: label texts;
    predictors: label texts in model order; products: one flag per
    predictor (joined by "*" to the next). Returns the output file's bytes."""
    forms = [label_form(t) for t in labels]
    index = {}
    for i, f in enumerate(forms):
        index.setdefault(f, i)
    resp = index[label_form(response)]
    strat = index[label_form(stratum)]
    preds = [index[label_form(p)] for p in predictors]
    flags = list(products)
    nt = len(preds) - sum(1 for f in flags if f)
    out = []
    try:
        subjects, first, second = build_strata(rows, resp, strat, preds, flags, controls_first,
                                               len(labels), nt, out)
    except Failed:
        return b""
    coef = [0.0] * (nt + 1)
    result = FitResult()
    fit_model(subjects, first, second, nt, coef, tol, switch, False, out, result, "full")
    if result.status in (2, 4):
        # Full steps failed: the fit runs again from 0 with halved steps.
        coef = [0.0] * (nt + 1)
        fit_model(subjects, first, second, nt, coef, tol, switch, False, out, result, "halved")
    if result.status == 0:
        b = list(coef)
        if controls_first:
            b = [-v for v in b]
        write_report(out, b, result.cov, result.score, result.lr, nt, forms, resp, preds, flags,
                     level, model_rank(subjects, first, second, nt))
        # A second LR starts from the coefficients the first one left. The
        # commands come from a command file, which a failed LR ends.
        apart = separated(subjects, first, second, nt)
        for _ in range(lr_runs):
            if not run_lr(out, subjects, first, second, nt, coef, tol, forms, preds, flags,
                          apart):
                break
    return "".join(r + "\r\n" for r in out).encode("latin-1")
