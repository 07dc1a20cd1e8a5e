/*
 * Reads a COMBINE expression into signed, scaled parts and matches each part to a fitted term,
 * whatever the order of its product names. It then reports the combination's estimate and variance
 * from the base fit. parse_combination strips blanks and splits the text at signs, and
 * find_combined_term compares sorted name lists. combine_command sums the multiples per term,
 * forms the linear combination and its quadratic form with the covariance matrix, then writes the
 * row and passes it to record_rows.
 */
#include "stratafit/session/combine_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "stratafit/report/combination.h"
#include "stratafit/report/saved_results.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/results_log.h"

namespace {

// Splits at every "*" and keeps empty pieces: "A**B" gives A, "", B, and a trailing "*" gives a
// final empty name, which parse_combination rejects. When no "*" remains, substr clamps the length
// to the end of the term.
std::vector<std::string> split_names(std::string_view term) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t star = term.find('*', start);
    names.emplace_back(term.substr(start, star - start));
    if (star == std::string_view::npos) return names;
    start = star + 1;
  }
}

// A leading digit or point marks a term that opens with a numeric multiple.
bool is_number_start(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

std::optional<std::vector<CombinationPart>> parse_combination(std::string_view text) {
  // Blanks go first, so "GALL + 2*GALL*EST" is read as "GALL+2*GALL*EST".
  std::string compact;
  for (const char c : text) {
    if (c != ' ') compact += c;
  }
  std::vector<CombinationPart> parts;
  std::size_t at = 0;
  while (at < compact.size()) {
    CombinationPart part;
    if (compact[at] == '+' || compact[at] == '-') {
      if (compact[at] == '-') part.multiple = -1;
      ++at;
    } else if (!parts.empty()) {
      return std::nullopt;  // two terms without a sign between them
    }
    std::size_t end = at;
    while (end < compact.size() && compact[end] != '+' && compact[end] != '-') {
      // A sign inside a multiple's exponent (1E-3*X) belongs to the number.
      const bool in_multiple = is_number_start(compact[at]) && compact.find('*', at) > end;
      // For "1E-1*X", at is 0 and the "*" (index 4) lies past the "E" (index 1), so end jumps from
      // 1 to 3 over the "-" and the term runs to the end.
      if (compact[end] == 'E' && end > at && in_multiple && end + 1 < compact.size()) {
        end += 2;
        continue;
      }
      ++end;
    }
    std::string_view term(compact.data() + at, end - at);
    if (!term.empty() && is_number_start(term.front())) {
      const std::size_t star = term.find('*');
      // A number with no "*" after it, such as "2", is not a term.
      if (star == std::string_view::npos) return std::nullopt;
      double multiple = 0;
      // The number must use exactly the text before "*" and be finite, so "2X*Y" fails when the
      // parse stops at X.
      const auto [stop, error] = std::from_chars(term.data(), term.data() + star, multiple);
      if (error != std::errc{} || stop != term.data() + star || !std::isfinite(multiple)) {
        return std::nullopt;
      }
      // The ±1 sign already in multiple is kept: "-0.5*AGE10" gives -0.5.
      part.multiple *= multiple;
      term.remove_prefix(star + 1);
    }
    part.names = split_names(term);
    if (std::any_of(part.names.begin(), part.names.end(),
                    [](const std::string& name) { return name.empty(); })) {
      return std::nullopt;
    }
    parts.push_back(std::move(part));
    at = end;
  }
  // An empty or all-blank text gives no parts and is refused.
  if (parts.empty()) return std::nullopt;
  return parts;
}

std::optional<int> find_combined_term(std::span<const std::string> term_names,
                                      const CombinationPart& part) {
  // Sorting both lists lets EST*GALL match the term GALL*EST; a repeated name must appear as often
  // on both sides.
  std::vector<std::string> wanted = part.names;
  std::sort(wanted.begin(), wanted.end());
  for (std::size_t t = 0; t < term_names.size(); ++t) {
    std::vector<std::string> names = split_names(term_names[t]);
    std::sort(names.begin(), names.end());
    // The first matching term is taken.
    if (names == wanted) return static_cast<int>(t);
  }
  return std::nullopt;
}

void combine_command(Session& session, const CommandWords& words) {
  const FittedData* fitted = fitted_data(session);
  if (fitted == nullptr || !fitted->base_fit) {
    report_and_end_command_file(session, kNoBaseFit);
    return;
  }
  // Only the first argument_length characters of the argument belong to the expression.
  const std::string text =
      words.argument.substr(0, static_cast<std::size_t>(words.argument_length));
  const std::optional<std::vector<CombinationPart>> parts = parse_combination(text);
  if (!parts) {
    report_and_end_command_file(session, kCombinationUnreadable);
    return;
  }
  const int nt = fitted->model.term_count;
  std::vector<std::string> names;
  for (int t = 0; t < nt; ++t) names.push_back(fitted_term_name(session, *fitted, t));
  // The multiple of each term, in term order: a term named twice adds up.
  std::vector<double> multiple(static_cast<std::size_t>(nt), 0.0);
  for (const CombinationPart& part : *parts) {
    const std::optional<int> term = find_combined_term(names, part);
    if (!term) {
      std::string name;
      // The part's names are joined with "*" in the order typed, for the message.
      for (const std::string& n : part.names) name += (name.empty() ? "" : "*") + n;
      report_and_end_command_file(session, kNotATerm, {name});
      return;
    }
    multiple[static_cast<std::size_t>(*term)] += part.multiple;
  }
  const BaseFit& base = *fitted->base_fit;
  double estimate = 0;
  double variance = 0;
  for (int i = 0; i < nt; ++i) {
    estimate += multiple[i] * base.coefficients[i];
    for (int j = 0; j < nt; ++j) {
      // Only the lower triangle (i >= j) is read, and the upper entries mirror it. The variance is
      // m'Cm: for m = (1, 1) it is C00 + 2·C10 + C11.
      const double c = i >= j ? base.covariance[i][j] : base.covariance[j][i];
      variance += multiple[i] * c * multiple[j];
    }
  }
  // The combination as the user wrote it, without its blanks.
  std::string shown;
  for (const char c : text) {
    if (c != ' ') shown += c;
  }
  ResultRow row = estimate_row(shown, estimate, variance, session.confidence_level);
  row.analysis = "COMBINE";
  write_combination(output_unit(session), row);
  record_rows(session, {row});
}
