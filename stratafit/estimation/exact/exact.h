// Exact conditional inference for each term of a matched data set: the
// distribution of a term's sufficient statistic T = sum over cases of x,
// conditional on the strata and on the other terms' sufficient statistics,
// built stratum by stratum from every case set (the multivariate shift
// algorithm), and the estimate, limits and P values read from it. A
// stratum of more than 10 subjects (when the view takes any size) has its
// case sets' sums built by a recursion over its subjects instead of a
// list of its case sets.
//
// Sufficient statistics are whole numbers: each term is multiplied by the
// smallest of 1, 10 and 100 that makes all its values whole. The states
// are held in a dense array when it fits the memory budget, else in a hash
// table. Each state's weight is a double mantissa with its own base-2
// exponent (an int), so no weight underflows or overflows however widely
// the distribution spreads: 170 strata of 5 cases and 5 controls give
// weights 1E400 apart. The distribution is handed on as natural logs of
// its weights.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "stratafit/estimation/core/likelihood.h"

// The states of one distribution, with the prepared data beside them and
// the tables at their peak while one grows, are limited to this many bytes.
constexpr std::int64_t kExactMemoryBudget = 64LL << 20;

enum class ExactStatus {
  ok,
  too_large,       // a stratum of more than 10 subjects, unless the view takes any size
  not_whole,       // a term not whole at any scale up to 100
  too_many_states  // the distribution would outgrow the memory budget
};

// A count or a state's weight as a mantissa with its own base-2 exponent,
// m * 2^e with m in [0.5, 1) (or 0 for no weight): weights of any spread
// keep their full precision, where one double would lose every state
// lighter than 1E-308 of the heaviest. The two parts travel together, so
// that no exponent can be left behind.
struct Weight {
  double m = 0;
  int e = 0;
  bool operator==(const Weight&) const = default;
};

// The data prepared once for every term: integer statistics per case set.
struct ExactStratum {
  int sets = 0;                    // distinct sums of the stratum's case sets
  std::vector<std::int64_t> sums;  // sets x NT, each minus the stratum's minimum
  // Case sets with that sum: a large stratum's counts (1200 subjects, half
  // of them cases) pass 1E358, and their spread the double range.
  std::vector<Weight> counts;
  std::vector<std::int64_t> low;       // NT: the smallest sum of each term
  std::vector<std::int64_t> range;     // NT: largest minus smallest
  std::vector<std::int64_t> observed;  // NT: the cases' sums, minus low
};

struct ExactData {
  int terms = 0;
  std::vector<int> scale;  // NT: 1, 10 or 100
  // NT: the term takes at most two values, so fewer classes cannot shrink
  // its distribution; only fewer terms can.
  std::vector<bool> binary;
  std::vector<ExactStratum> strata;
};

struct ExactPrepared {
  ExactStatus status = ExactStatus::ok;
  int term = 0;  // not_whole, too_many_states: the term (1-based)
  ExactData data;
};

// cases_second: each stratum holds its controls first. The caller has
// checked the group sizes against the number of subjects. progress(stratum)
// is called, with the stratum under way (1-based), while the case sets of
// a large stratum take long.
ExactPrepared prepare_exact(const StrataView& view, int nt, bool cases_second,
                            const std::function<void(int)>& progress = {});

// The conditional distribution of one term: the values of T in scaled
// units, ascending, with the natural logs of their relative weights.
struct ConditionalDistribution {
  std::vector<std::int64_t> values;
  std::vector<double> log_weights;
  std::int64_t observed = 0;
  int scale = 1;
};

struct DistributionOutcome {
  ExactStatus status = ExactStatus::ok;
  int term = 0;  // too_many_states: the term whose range makes it grow
  ConditionalDistribution distribution;
};

// progress(stratum) is called after every stratum (1-based), and with the
// stratum under way while a long one runs.
DistributionOutcome conditional_distribution(const ExactData& data, int term,
                                             const std::function<void(int)>& progress = {});

struct ExactInference {
  bool varies = false;  // false: T takes one value (no estimate, no test)
  double estimate = 0;  // beta
  bool median_unbiased = false;
  double lower = 0;  // -infinity when it does not exist
  double upper = 0;  // +infinity when it does not exist
  double score_p = 0;
  double probability_p = 0;
  double mid_p = 0;
};

// level: the confidence level in percent.
ExactInference exact_inference(const ConditionalDistribution& distribution, double level);
