/*
 * Checks that csv_number keeps 17 significant digits, writes whole numbers as integers and turns
 * the infinities and NaN into Inf, -Inf and an empty cell. Also checks estimate_row against
 * reference figures, and model_csv's header, item padding and covariance rows.
 */
#include "stratafit/report/saved_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

TEST(SavedResults, NumbersKeepEveryDigitAndNameTheInfinities) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(csv_number(0.1), "0.10000000000000001");
  EXPECT_EQ(csv_number(-1.0 / 3), "-0.33333333333333331");
  EXPECT_EQ(csv_number(1e-300), "1e-300");
  EXPECT_EQ(csv_number(95), "95");
  EXPECT_EQ(csv_number(inf), "Inf");
  EXPECT_EQ(csv_number(-inf), "-Inf");
  EXPECT_EQ(csv_number(kNoFigure), "");
}

TEST(SavedResults, EstimateRowsAsTheReportComputesThem) {
  // GALL of clogit(d ~ gall + ob + strata(set)) on bdendo11.
  const ResultRow row = estimate_row("GALL", 0.6771284645, 0.6140463135 * 0.6140463135, 95);
  // The tolerances match the four decimals the report prints for z and P.
  EXPECT_NEAR(row.z, 1.1027, 5e-5);
  EXPECT_NEAR(row.p, 0.2701, 5e-5);
  EXPECT_NEAR(row.or_lower, 0.5907394659, 1e-6);
  EXPECT_NEAR(row.or_upper, 6.557681587, 1e-6);
  // Without a standard error only the coefficient stands.
  const ResultRow held = estimate_row("X", 0, 0, 95);
  EXPECT_TRUE(std::isnan(held.se) && std::isnan(held.p) && std::isnan(held.lower));
  // Only the estimate 0 and the level 95 are filled, both written as whole numbers. The other
  // cells stay empty, so all 18 columns are still present.
  EXPECT_EQ(results_csv({held}),
            "analysis,term,estimate,se,z,p,lower,upper,or,or_lower,or_upper,df,statistic,level,"
            "prob_p,mid_p,median_unbiased,penalized_lr\n"
            "\"ESTIMATE\",\"X\",0,,,,,,,,,,,95,,,,\n");
}

TEST(SavedResults, ModelFileHoldsItemsAndTheWholeCovariance) {
  ModelSummary model;
  model.log_likelihood_null = -2;
  model.log_likelihood = -1.5;
  model.df = 2;
  model.term_names = {"A", "A*B"};
  model.covariance = {{1, 0.25}, {0.25, 2}};
  const std::string text = model_csv(model);
  EXPECT_EQ(text.substr(0, text.find('\n')), "item,term,value,\"A\",\"A*B\"");
  // aic is -2 * (-1.5) + 2 * 2 = 7, followed by one empty cell for each of the two terms.
  EXPECT_NE(text.find("\"aic\",,7,,\n"), std::string::npos);
  EXPECT_NE(text.find("\"vcov\",\"A\",,1,0.25\n\"vcov\",\"A*B\",,0.25,2\n"), std::string::npos);
}
