// Separation of cases from controls, decided exactly from the data rather
// than from the path of a fit.
//
// Let D hold the differences x(case) - x(control) of every case from every
// control of the same stratum, over the strata that hold both groups. The
// conditional likelihood rises without limit along d exactly when D d >= 0
// with some component > 0, so the maximum likelihood estimate is infinite
// exactly when the cone {d : D d >= 0} holds more than the directions that
// leave the likelihood unchanged. Terms that are constant within strata or
// linear combinations of earlier terms (those the fit holds by a zero
// pivot) are left out first; then the cone holds more than 0 exactly when
// some pair can be made strictly positive.
//
// One linear program, maximise sum s subject to D d >= s, 0 <= s <= 1, d
// free, splits the pairs: at the optimum s is 1 on every pair that some
// direction of the cone makes positive and 0 on the pairs every direction
// leaves at 0 (those that overlap). It is solved through its dual, which
// has one row per term. The cone is the null space of the overlapping
// pairs intersected with D d >= 0, and it is full in that null space, so
// the terms that grow without bound are the coordinates the overlapping
// pairs do not pin down: those outside their row space, found by a rank
// computation. A term's sign is "+" when every direction of the cone
// raises it, "-" when every one lowers it (Farkas: +-e_j lies in the dual
// cone), else either way.
#pragma once

#include <array>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/core/likelihood.h"

enum class SeparationSign { none, grows, falls, either };

enum class SeparationStatus { ok, undecided };

struct Separation {
  SeparationStatus status = SeparationStatus::ok;
  bool separated = false;                        // the estimate is infinite
  std::array<SeparationSign, kMaxTerms> sign{};  // none: the term stays finite
  std::array<bool, kMaxTerms> left_out{};        // aliased or a combination of earlier terms
  // A direction along which the likelihood rises without limit (in the
  // terms' own units), when separated.
  std::array<double, kMaxTerms> direction{};
  int pairs = 0;        // case-control pairs compared
  int overlapping = 0;  // pairs every direction leaves at 0
};

// cases_second: each stratum holds its controls first. The caller has
// checked the group sizes against the number of subjects.
[[nodiscard]] Separation find_separation(const StrataView& view, int nt, bool cases_second);
