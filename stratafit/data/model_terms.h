// The model as the data set, the fit and the report see it: the response,
// the predictors in the order written, and which neighbours are multiplied
// into one term. Terms are the maximal runs of predictors linked by product
// flags, numbered in the order of their first predictors.
#pragma once

#include <array>

constexpr int kMaxTerms = 20;
constexpr int kMaxPredictors = 42;

struct ModelSpec {
  // Variables are numbered as the active file's labels are, from 1.
  int response_index = 0;
  int predictor_count = 0;                       // NP
  std::array<int, kMaxPredictors> predictors{};  // [0..NP-1]: variable numbers in model order
  std::array<bool, kMaxPredictors> product{};    // [i]: predictor i times predictor i + 1
  int term_count = 0;                            // NT
  int record_width = 2;                          // NT + 2
};
