// The sizes a session takes, as one value: LIMITS ON holds the program to
// the sizes its banner shows (kBannerLimits); LIMITS OFF lifts those that
// memory and the file format allow (kLiftedLimits). The setting is turned
// into a Limits in one place (limits_for) and the value is handed to every
// check, so that a new limit is one more field here.
#pragma once

#include <climits>

#include "common/system_file.h"
#include "stratafit/data/model_terms.h"

// A limit that is not there: every count an int can hold passes it.
inline constexpr int kUnlimited = INT_MAX;

constexpr bool bounded(int limit) { return limit != kUnlimited; }

struct Limits {
  int strata = 0;                  // strata in one data set
  int values = 0;                  // data values held in memory: a record and the subject rows
  int stratum_subjects = 0;        // subjects in one stratum that enters the likelihood
  int variables = 0;               // variables of a system file that USE takes
  int terms = 0;                   // model terms
  int predictors = 0;              // predictors of those terms, a factor's indicators each one
  int firth_stratum_subjects = 0;  // subjects in one stratum that FIRTH enumerates
  bool operator==(const Limits&) const = default;
};

inline constexpr Limits kBannerLimits{
    .strata = 500,
    .values = 6200,
    .stratum_subjects = 10,
    .variables = kLabelCapacity,
    .terms = 20,
    .predictors = 42,
    .firth_stratum_subjects = 10,
};

// Strata and the store grow with the data, and a stratum of any size is
// summed by the recursion, by FIRTH too. A model may have up to 100 terms;
// the command line keeps its own limits, and a long model goes on after
// commas.
inline constexpr Limits kLiftedLimits{
    .strata = kUnlimited,
    .values = kUnlimited,
    .stratum_subjects = kUnlimited,
    .variables = kMostVariables,
    .terms = kMaxTerms,
    .predictors = kMaxPredictors,
    .firth_stratum_subjects = kUnlimited,
};

constexpr Limits limits_for(bool on) { return on ? kBannerLimits : kLiftedLimits; }
