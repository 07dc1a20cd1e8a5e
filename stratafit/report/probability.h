// Probability functions with their constants as the program holds them:
// ln gamma (Stirling's series), the normal tail (AS 66), the chi-square
// upper tail (exact series up to 60 df, Wilson-Hilferty above) and the
// normal quantile (AS 70).
#pragma once

double log_gamma(double x);
double normal_tail(double z, bool upper);
double chi_square_tail(double x, int n);
// P(Z < z) = p; fault 1 (and z = 0) when min(p, 1 - p) < 1E-20.
double normal_quantile(double p, int& fault);
