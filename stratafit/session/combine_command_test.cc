/*
 * Checks parse_combination on good and bad texts, comparing the multiple of every part and the
 * names of the last part. Also checks that find_combined_term matches names in any order against a
 * small list of terms.
 */
#include "stratafit/session/combine_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CombineCommand, ReadsTermsWithMultiplesAndSigns) {
  struct Case {
    const char* text;
    std::vector<double> multiples;
    std::vector<std::string> last_names;
  };
  const std::vector<Case> cases = {
      {"GALL+GALL*EST", {1, 1}, {"GALL", "EST"}},
      {"GALL + 2*GALL*EST", {1, 2}, {"GALL", "EST"}},
      {"-0.5*AGE10-SEX", {-0.5, -1}, {"SEX"}},
      {"DUR=2 - DUR=3", {1, -1}, {"DUR=3"}},
      {"1E-1*X", {0.1}, {"X"}},
      {"2*AGE-EST", {2, -1}, {"EST"}},
  };
  for (const Case& c : cases) {
    const auto parts = parse_combination(c.text);
    ASSERT_TRUE(parts) << c.text;
    std::vector<double> multiples;
    for (const CombinationPart& p : *parts) multiples.push_back(p.multiple);
    EXPECT_EQ(multiples, c.multiples) << c.text;
    EXPECT_EQ(parts->back().names, c.last_names) << c.text;
  }
  // The failures, in order: empty text, an empty term between signs, a trailing sign, nothing
  // after "*", a number without "*", a doubled "*", and letters after the number.
  for (const char* bad : {"", "GALL++EST", "GALL+", "2*", "2", "GALL**EST", "2X*Y"}) {
    EXPECT_FALSE(parse_combination(bad)) << bad;
  }
}

TEST(CombineCommand, FindsAProductInAnyOrder) {
  const std::vector<std::string> terms = {"GALL", "EST", "GALL*EST", "DUR=2"};
  // EST*GALL is found as GALL*EST at index 2.
  EXPECT_EQ(find_combined_term(terms, {1, {"EST", "GALL"}}), 2);
  EXPECT_EQ(find_combined_term(terms, {1, {"DUR=2"}}), 3);
  EXPECT_FALSE(find_combined_term(terms, {1, {"GALL", "AGE"}}));
}
