// The model as the data set, the fit and the report see it: the response,
// the predictors in the order written, and which neighbours are multiplied
// into one term. Terms are the maximal runs of predictors linked by product
// flags, numbered in the order of their first predictors.
#pragma once

#include <array>

constexpr int kMaxTerms = 20;
constexpr int kMaxPredictors = 42;

struct ModelSpec {
  int response_index = 0;                            // 1-based position in the active file's labels
  int predictor_count = 0;                           // NP
  std::array<int, kMaxPredictors + 1> predictors{};  // 1-based; [1..NP]
  std::array<bool, kMaxPredictors + 1> product{};    // [i]: i times i+1
  int term_count = 0;                                // NT
  int record_width = 2;                              // NT + 2
};
