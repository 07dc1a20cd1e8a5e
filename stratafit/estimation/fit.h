// The Newton-Raphson fit with a generalised inverse of the information
// matrix (Healy's Cholesky factorisation and inversion of a packed
// triangle), its trace on the output unit, and the score and
// likelihood-ratio statistics.
#pragma once

#include <array>

#include "common/unit.h"
#include "stratafit/estimation/likelihood.h"

enum FitStatus {
  kFitConverged = 0,
  kFitIterationLimit = 1,
  kFitNotPositive = 2,  // the information matrix is not positive semi-definite
  kFitTooLarge = 3,     // a stratum of more than 10 subjects, or too few subjects stored
  kFitOverflow = 4,     // a weight overflows, or all weights of a stratum underflow
};

struct FitResult {
  int status = 0;
  std::array<double, 20> coefficients{};
  std::array<double, kPackedSize> covariance{};
  double score_statistic = 0;
  double likelihood_ratio = 0;
};

// Fault 0 success, 1 n <= 0, 2 not positive semi-definite.
int cholesky_packed(const double* a, int n, double* u, int& nullity);
int invert_packed(const double* a, int n, double* c, int& nullity);

// coefficients: n starting values, replaced by the estimates. Fields of
// `result` the fit does not write keep their values.
void fit_model(const StrataView& data, int n, double* coefficients, double tolerance,
               bool switch_on, bool quiet, Unit& output, FitResult& result);
