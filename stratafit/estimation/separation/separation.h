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
// A converged fit usually settles the question at once. At finite
// estimates every stratum's score is a strictly positive combination of
// its pairs' rows: with pi_a the chance that subject a is in the case set,
// sum_cases x_i - sum_a pi_a x_a = sum_{i,j} (1 - pi_i) pi_j / tau (x_i - x_j),
// tau = sum over controls of pi_j. The score is 0 at the estimates, so the
// rows have a strictly positive combination that is (nearly) 0. When a
// small correction, bounded against every rounding error, makes it
// exactly 0 while keeping every weight positive, Stiemke's theorem says no
// direction can raise one pair without lowering another: nothing is
// separated, and no linear program is needed. Where a fit ran off along a
// separating direction, the pairs it raises carry weights near 0; the same
// proof on the pairs of the other subjects shows that those pairs overlap,
// and the program below looks at the rest alone.
//
// Otherwise one linear program, maximise sum s subject to D d >= s,
// 0 <= s <= 1, d free, splits the pairs: at the optimum s is 1 on every
// pair that some direction of the cone makes positive and 0 on the pairs
// every direction leaves at 0 (those that overlap). It is solved through
// its dual, which has one row per term, with the pairs brought in as they
// price out (column generation) so that the tableau holds the pairs that
// bind rather than all of them. The cone is the null space of the
// overlapping pairs intersected with D d >= 0, and it is full in that
// null space, so the terms that grow without bound are the coordinates
// the overlapping pairs do not pin down: those outside their row space,
// found by a rank computation. A term's sign is "+" when every direction
// of the cone raises it, "-" when every one lowers it (Farkas: +-e_j lies
// in the dual cone), else either way.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/core/likelihood.h"

enum class SeparationSign { none, grows, falls, either };

enum class SeparationStatus {
  ok,
  undecided,  // a value not finite, or the linear program failed
  no_memory,  // the pairs or the tableau could not be had
};

struct Separation {
  SeparationStatus status = SeparationStatus::ok;
  bool separated = false;                        // the estimate is infinite
  std::array<SeparationSign, kMaxTerms> sign{};  // none: the term stays finite
  std::array<bool, kMaxTerms> left_out{};        // aliased or a combination of earlier terms
  // A direction along which the likelihood rises without limit (in the
  // terms' own units), when separated.
  std::array<double, kMaxTerms> direction{};
  // With no_memory: the bytes the check asked for at least.
  std::uint64_t bytes_needed = 0;
};

// cases_second: each stratum holds its controls first. The caller has
// checked the group sizes against the number of subjects. estimates, when
// given, are nt values where a fit stopped, for the first group of each
// stratum as the case set: those of a converged fit let a fit without
// separation prove so in about the time of one pass over the data, and
// those of a fit that ran off to infinity tell which pairs overlap.
// Whether the caller reads the result's left_out. Without it, a converged
// fit whose certificate holds on every term is settled before the terms
// are sorted into kept and left out (left_out then stays all false).
enum class LeftOutTerms { wanted, not_wanted };

[[nodiscard]] Separation find_separation(const StrataView& view, int nt, bool cases_second,
                                         std::span<const double> estimates = {},
                                         LeftOutTerms left_out = LeftOutTerms::wanted);

// Whether the estimates (as for find_separation) prove that no direction
// separates the strata: the certificate alone, without the linear program.
[[nodiscard]] bool proves_no_separation(const StrataView& view, int nt,
                                        std::span<const double> estimates);

// The certificate's first pass over every term (each scaled by its largest
// difference) at b, as the check makes it, with or without the lanes that
// sum runs of 1:M strata side by side: its sums and rounding bounds by
// term, the terms that differ within some stratum, and the subjects whose
// weight falls below `floor` (empty when none). For the test that the two
// ways agree bit for bit.
struct CertificatePass {
  bool ok = false;
  std::vector<double> sum;
  std::vector<double> bound;
  std::vector<std::size_t> active;
  std::vector<char> left_out;
};
[[nodiscard]] CertificatePass certificate_pass(const StrataView& view, int nt,
                                               std::span<const double> b, double floor, bool lanes);
