// COMBINE: a linear combination of the fitted model's coefficients, such as
// GALL + GALL*EST or 2*AGE10 - SEX, with its standard error from the
// covariance matrix, z, P, the confidence limits and the odds ratio with
// its limits at the current LEVEL.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void combine_command(Session& session, const CommandWords& words);

// One part of a combination: a multiple of a term as typed (its names
// joined by "*").
struct CombinationPart {
  double multiple = 1;
  std::vector<std::string> names;
};

// The parts of a combination text, or none when it does not read as
// [+|-] [number *] name [* name ...] { (+|-) [number *] name ... }.
std::optional<std::vector<CombinationPart>> parse_combination(std::string_view text);

// The term (0-based) among `term_names` whose names are the part's, in any
// order, or none.
std::optional<int> find_combined_term(std::span<const std::string> term_names,
                                      const CombinationPart& part);
