// Probability functions with their constants as the program holds them:
// ln gamma (Stirling's series), the normal tail (AS 66), the chi-square
// upper tail (exact series up to 60 df, Wilson-Hilferty above) and the
// normal quantile (AS 70), and the normal quantile to full double
// precision (AS 241) for results saved as data.
#pragma once

#include <optional>

double log_gamma(double x);
double normal_tail(double z, bool upper);
double chi_square_tail(double x, int n);
// z with P(Z < z) = p; none when min(p, 1 - p) < 1E-20 (or p is NaN).
std::optional<double> normal_quantile(double p);
// z with P(Z < z) = p to about 1 part in 1E16 (Wichura's AS 241); none
// unless 0 < p < 1. The report's limits keep AS 70; saved results, which
// are compared with other programs to many digits, use this one.
std::optional<double> precise_normal_quantile(double p);
