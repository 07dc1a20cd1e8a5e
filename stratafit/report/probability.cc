/*
 * Computes the probabilities the reports print: ln gamma, normal tail areas, chi-square upper
 * tails and normal quantiles, in plain double arithmetic with no shared state. chi_square_tail
 * builds on the other two: its series terms divide by gamma through log_gamma, and both odd
 * degrees of freedom and the large-df approximation end in normal_tail. The two quantile functions
 * are independent; the second evaluates three rational forms through the rational helper.
 */
#include "stratafit/report/probability.h"

#include <array>
#include <cmath>

double log_gamma(double x) {
  // Zero and negative arguments return 0 rather than a value of the function.
  if (x <= 0) return 0;
  // ln G(x) = ln G(x + k) - ln(x (x+1) ... (x+k-1)), shifted until x >= 7.
  double s = 0;
  // Shifting the argument to 7 or above lets the series be accurate; for x = 3.5, s becomes 3.5 *
  // 4.5 * 5.5 * 6.5, x becomes 7.5, and s is then minus the log of that product.
  if (x < 7) {
    s = 1;
    while (x < 7) {
      s = s * x;
      x = x + 1;
    }
    s = -std::log(s);
  }
  // The series in 1/x squared, plus (x - 0.5) ln x - x and a constant, gives ln gamma at the
  // shifted x; adding s undoes the shift.
  const double z = 1 / (x * x);
  return (((-0.000595238095238 * z + 0.000793650793651) * z - 0.002777777777778) * z +
          0.083333333333333) /
             x +
         (x - 0.5) * std::log(x) + s - x + 0.918938533204673;
}

// Hill's algorithm: a rational form up to 1.28, a continued fraction above.
double normal_tail(double z, bool upper) {
  constexpr double ltone = 7.0, utzero = 18.66, con = 1.28;
  constexpr double p = 0.398942280444, q = 0.399903438504, r = 0.398942280385;
  constexpr double a1 = 5.75885480458, a2 = 2.62433121679, a3 = 5.92885724438;
  constexpr double b1 = -29.8213557808, b2 = 48.6959930692;
  constexpr double c1 = -3.8052E-8, c2 = 3.98064794E-4, c3 = -0.151679116635;
  constexpr double c4 = 4.8385912808, c5 = 0.742380924027, c6 = 3.99019417011;
  constexpr double d1 = 1.00000615302, d2 = 1.98615381364, d3 = 5.29330324926;
  constexpr double d4 = -15.1508972451, d5 = 30.789933034;

  // A negative z is reflected, because the upper tail at -z is the lower tail at z, so only z >= 0
  // is computed.
  bool up = upper;
  if (z < 0) {
    up = !up;
    z = -z;
  }
  double tail = 0;
  // Past 7 for a lower tail, or past 18.66 for an upper one, tail stays 0, so the lower tail
  // returns exactly 1 and the upper exactly 0.
  if (!(z > ltone && (!up || z > utzero))) {
    const double y = z * z / 2;
    if (z <= con) {
      tail = 0.5 - z * (p - q * y / (y + a1 + b1 / (y + a2 + b2 / (y + a3))));
    } else {
      tail =
          r * std::exp(-y) /
          (z + c1 + d1 / (z + c2 + d2 / (z + c3 + d3 / (z + c4 + d4 / (z + c5 + d5 / (z + c6))))));
    }
  }
  return up ? tail : 1 - tail;
}

double chi_square_tail(double x, int n) {
  // A statistic of 0 or less, or fewer than 1 df, gives 1.
  if (x <= 0 || n < 1) return 1;
  if (n > 60) {
    // Wilson-Hilferty: the cube root of chi-square/n is nearly normal.
    const double v = 2.0 / (9.0 * n);
    const double w = (std::pow(x / n, 1.0 / 3.0) + v - 1) / std::sqrt(v);
    return normal_tail(w, true);
  }
  // Exact series: sum over a of h^(a-1) e^(-h) / G(a), terms below e^-80 left out.
  const double h = x / 2;
  const double ln_h = std::log(h);
  double sum = 0;
  const auto add_term = [&](double a) {
    const double t = (a - 1) * ln_h - log_gamma(a) - h;
    // Dropping terms below e^-80 avoids underflow; at x = 400 with 10 df every term is dropped and
    // the tail is exactly 0.
    if (t > -80) sum = sum + std::exp(t);
  };
  if (n % 2 == 0) {
    for (int k = 1; k <= n / 2; ++k) add_term(k);
  } else {
    for (int k = 1; k <= (n - 1) / 2; ++k) add_term(k + 0.5);
    // Odd df add the half-integer terms to twice the normal upper tail at sqrt(x); 1 df has no
    // such terms, so x = 4 gives 2 P(Z > 2), about 0.0455.
    sum = sum + 2 * normal_tail(std::sqrt(x), true);
  }
  return sum;
}

// Odeh and Evans' rational approximation.
std::optional<double> normal_quantile(double p) {
  constexpr double p0 = -0.322232431088, p1 = -1.0, p2 = -0.342242088547;
  constexpr double p3 = -0.0204231210245, p4 = -4.53642210148E-5;
  constexpr double q0 = 0.099348462606, q1 = 0.588581570495, q2 = 0.531103462366;
  constexpr double q3 = 0.10353775285, q4 = 0.0038560700634;
  constexpr double lim = 1.0E-20;

  double ps = p;
  // Works on the smaller tail probability; the sign is restored at the end.
  if (ps > 0.5) ps = 1 - ps;
  // The negated test also turns a NaN away.
  if (!(ps >= lim)) return std::nullopt;
  if (ps == 0.5) return 0.0;
  // y = sqrt(-2 ln ps), and the rational correction turns it into the magnitude of z.
  const double y = std::sqrt(std::log(1 / (ps * ps)));
  double z = y + ((((y * p4 + p3) * y + p2) * y + p1) * y + p0) /
                     ((((y * q4 + q3) * y + q2) * y + q1) * y + q0);
  if (p < 0.5) z = -z;
  return z;
}

namespace {

// p(r) / q(r) for eight coefficients each, the first of q being 1.
double rational(const std::array<double, 8>& p, const std::array<double, 8>& q, double r) {
  // Horner's rule from the highest coefficient, with numerator and denominator in step.
  double num = p[7];
  double den = q[7];
  for (int i = 6; i >= 0; --i) {
    num = num * r + p[static_cast<std::size_t>(i)];
    den = den * r + q[static_cast<std::size_t>(i)];
  }
  return num / den;
}

}  // namespace

std::optional<double> precise_normal_quantile(double p) {
  // Wichura (1988), Applied Statistics 37:477-484: three rational forms,
  // about the centre, in the tails and far in the tails.
  constexpr std::array<double, 8> a = {3.3871328727963666080E0,  1.3314166789178437745E+2,
                                       1.9715909503065514427E+3, 1.3731693765509461125E+4,
                                       4.5921953931549871457E+4, 6.7265770927008700853E+4,
                                       3.3430575583588128105E+4, 2.5090809287301226727E+3};
  constexpr std::array<double, 8> b = {1.0,
                                       4.2313330701600911252E+1,
                                       6.8718700749205790830E+2,
                                       5.3941960214247511077E+3,
                                       2.1213794301586595867E+4,
                                       3.9307895800092710610E+4,
                                       2.8729085735721942674E+4,
                                       5.2264952788528545610E+3};
  constexpr std::array<double, 8> c = {1.42343711074968357734E0,  4.63033784615654529590E0,
                                       5.76949722146069140550E0,  3.64784832476320460504E0,
                                       1.27045825245236838258E0,  2.41780725177450611770E-1,
                                       2.27238449892691845833E-2, 7.74545014278341407640E-4};
  constexpr std::array<double, 8> d = {1.0,
                                       2.05319162663775882187E0,
                                       1.67638483018380384940E0,
                                       6.89767334985100004550E-1,
                                       1.48103976427480074590E-1,
                                       1.51986665636164571966E-2,
                                       5.47593808499534494600E-4,
                                       1.05075007164441684324E-9};
  constexpr std::array<double, 8> e = {6.65790464350110377720E0,  5.46378491116411436990E0,
                                       1.78482653991729133580E0,  2.96560571828504891230E-1,
                                       2.65321895265761230930E-2, 1.24266094738807843860E-3,
                                       2.71155556874348757815E-5, 2.01033439929228813265E-7};
  constexpr std::array<double, 8> f = {1.0,
                                       5.99832206555887937690E-1,
                                       1.36929880922735805310E-1,
                                       1.48753612908506148525E-2,
                                       7.86869131145613259100E-4,
                                       1.84631831751005468180E-5,
                                       1.42151175831644588870E-7,
                                       2.04426310338993978564E-15};
  // The negated test also turns a NaN away.
  if (!(p > 0 && p < 1)) return std::nullopt;
  const double q = p - 0.5;
  // Central region: r is 0 at the region's edges and 0.180625 at p = 0.5.
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    return q * rational(a, b, r);
  }
  // In the tails r = sqrt(-ln of the smaller tail probability); r up to 5 uses c and d about 1.6,
  // and larger r uses e and f about 5. For p = 1e-10, r is about 4.8, so the first tail form
  // applies.
  const double r = std::sqrt(-std::log(q < 0 ? p : 1 - p));
  const double z = r <= 5 ? rational(c, d, r - 1.6) : rational(e, f, r - 5);
  return q < 0 ? -z : z;
}
