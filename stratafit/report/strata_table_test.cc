/*
 * Checks the strata summary that ESTIMATE writes by rendering hand-built StrataData into a memory
 * unit and comparing the text. data_of fills a data set one stratum at a time, summary captures
 * what write_strata_summary writes, and pairs makes strata of one case and one control. The tests
 * cover the record counts and codes, the grouping of the strata table, the widening of the count
 * and table fields, and the shape table that replaces the strata table beyond kStrataInTable
 * strata.
 */
#include "stratafit/report/strata_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// One stratum as a test states it: the identifier that the table prints, and its counts of cases
// and controls.
struct Stratum {
  std::int64_t id;
  int cases;
  int controls;
};

// A built data set of the given strata, codes and records read.
std::unique_ptr<StrataData> data_of(const std::vector<Stratum>& strata, int records_read,
                                    double case_code = 1, double control_code = 0) {
  auto d = std::make_unique<StrataData>();
  d->records_read = records_read;
  d->case_code = case_code;
  d->control_code = control_code;
  // Beyond the limits' 500 strata the store grows, as under LIMITS OFF.
  const std::size_t kept = std::max(d->stratum_id.size(), strata.size());
  // The loop below indexes by d->strata, so every vector must be at least as long as the strata
  // given; stratum_value is sized with the others but never set here.
  d->stratum_id.resize(kept);
  d->stratum_value.resize(kept);
  d->case_count.resize(kept);
  d->control_count.resize(kept);
  for (const Stratum& s : strata) {
    d->stratum_id[d->strata] = s.id;
    d->case_count[d->strata] = s.cases;
    d->control_count[d->strata] = s.controls;
    ++d->strata;
    // The missing count printed is records_read less subjects: in the third case below, 8 records
    // read and 5 subjects give 3 missing.
    d->subjects += s.cases + s.controls;
    d->cases += s.cases;
  }
  return d;
}

// Opens the memory unit as a file, so each record ends in CR LF as the expected texts show, and
// returns every byte written.
std::string summary(const StrataData& d) {
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  write_strata_summary(unit, d);
  return unit.written;
}

// Strata with ids from `from` through `to` inclusive, each with one case and one control, so every
// id below 1000 fits I4 with a blank before it.
std::vector<Stratum> pairs(int from, int to) {
  std::vector<Stratum> strata;
  for (int s = from; s <= to; ++s) strata.push_back({s, 1, 1});
  return strata;
}

TEST(StrataSummary, CountsCodesAndTable) {
  struct Case {
    const char* why;
    std::unique_ptr<StrataData> data;
    std::string printed;
  };
  // Each case is the whole expected output: a blank record, the three counts in I6, the totals
  // with their codes to one decimal, a blank record, then the table. The table has a ten-column
  // label and I4 fields, fifteen strata to a group: 10 + 15 * 4 = 70 columns.
  const Case cases[] = {
      {"cases first", data_of({{1, 1, 2}, {2, 1, 1}}, 5),
       "\r\n"
       "      5 records were read.\r\n"
       "      0 were missing one or more study variables.\r\n"
       "      5 were complete.\r\n"
       "        There were     2 cases ( 1.0) and     3 controls (  .0).\r\n"
       "\r\n"
       "  Stratum    1   2\r\n"
       "    Cases    1   1\r\n"
       " Controls    2   1\r\n"},
      {"controls first: the first value read is the control code",
       data_of({{1, 2, 1}, {2, 1, 1}}, 5, 0, 1),
       "\r\n"
       "      5 records were read.\r\n"
       "      0 were missing one or more study variables.\r\n"
       "      5 were complete.\r\n"
       "        There were     3 cases (  .0) and     2 controls ( 1.0).\r\n"
       "\r\n"
       "  Stratum    1   2\r\n"
       "    Cases    2   1\r\n"
       " Controls    1   1\r\n"},
      {"incomplete records, and strata of one group", data_of({{1, 1, 1}, {2, 0, 2}, {3, 1, 0}}, 8),
       "\r\n"
       "      8 records were read.\r\n"
       "      3 were missing one or more study variables.\r\n"
       "      5 were complete.\r\n"
       "        There were     2 cases ( 1.0) and     3 controls (  .0).\r\n"
       "\r\n"
       "  Stratum    1   2   3\r\n"
       "    Cases    1   0   1\r\n"
       " Controls    1   2   0\r\n"},
      {"sixteen strata in two groups", data_of(pairs(1, 16), 32),
       "\r\n"
       "     32 records were read.\r\n"
       "      0 were missing one or more study variables.\r\n"
       "     32 were complete.\r\n"
       "        There were    16 cases ( 1.0) and    16 controls (  .0).\r\n"
       "\r\n"
       "  Stratum    1   2   3   4   5   6   7   8   9  10  11  12  13  14  15\r\n"
       "    Cases    1   1   1   1   1   1   1   1   1   1   1   1   1   1   1\r\n"
       " Controls    1   1   1   1   1   1   1   1   1   1   1   1   1   1   1\r\n"
       "\r\n"
       "  Stratum   16\r\n"
       "    Cases    1\r\n"
       " Controls    1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(summary(*c.data), c.printed);
  }
}

// The counts' fields are I6 until a count needs six digits (a million
// records, or 100000 cases or controls, which only lifted limits allow);
// then every count takes I10, and the table widens on its own.
TEST(StrataSummary, CountsOfSixDigitsAndMoreTakeFieldsOfTen) {
  struct Case {
    const char* why;
    std::unique_ptr<StrataData> data;
    std::string printed;
  };
  // With 999999 records and 199998 subjects, 800001 are missing, and every count fits in six
  // digits. A seven-digit count or a total of 100000 moves all five counts to I10, and the lone
  // table value 100000 then needs I7 to keep its blank.
  const Case cases[] = {
      {"the widest counts of I6", data_of({{1, 99999, 99999}}, 999999),
       "\r\n"
       " 999999 records were read.\r\n"
       " 800001 were missing one or more study variables.\r\n"
       " 199998 were complete.\r\n"
       "        There were 99999 cases ( 1.0) and 99999 controls (  .0).\r\n"
       "\r\n"
       "  Stratum      1\r\n"
       "    Cases  99999\r\n"
       " Controls  99999\r\n"},
      {"a million records", data_of({{1, 1, 1}}, 1000000),
       "\r\n"
       "    1000000 records were read.\r\n"
       "     999998 were missing one or more study variables.\r\n"
       "          2 were complete.\r\n"
       "        There were         1 cases ( 1.0) and         1 controls (  .0).\r\n"
       "\r\n"
       "  Stratum    1\r\n"
       "    Cases    1\r\n"
       " Controls    1\r\n"},
      {"100000 cases", data_of({{7, 100000, 1}}, 100001),
       "\r\n"
       "     100001 records were read.\r\n"
       "          0 were missing one or more study variables.\r\n"
       "     100001 were complete.\r\n"
       "        There were    100000 cases ( 1.0) and         1 controls (  .0).\r\n"
       "\r\n"
       "  Stratum       7\r\n"
       "    Cases  100000\r\n"
       " Controls       1\r\n"},
      {"100000 controls", data_of({{7, 1, 100000}}, 100001),
       "\r\n"
       "     100001 records were read.\r\n"
       "          0 were missing one or more study variables.\r\n"
       "     100001 were complete.\r\n"
       "        There were         1 cases ( 1.0) and    100000 controls (  .0).\r\n"
       "\r\n"
       "  Stratum       7\r\n"
       "    Cases       1\r\n"
       " Controls  100000\r\n"},
      {"as many records as the count holds", data_of({{1, 1, 1}}, INT_MAX),
       "\r\n"
       " 2147483647 records were read.\r\n"
       " 2147483645 were missing one or more study variables.\r\n"
       "          2 were complete.\r\n"
       "        There were         1 cases ( 1.0) and         1 controls (  .0).\r\n"
       "\r\n"
       "  Stratum    1\r\n"
       "    Cases    1\r\n"
       " Controls    1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(summary(*c.data), c.printed);
  }
}

TEST(StrataSummary, ValuesTooWideForI4WidenTheWholeTable) {
  // 1000 would leave no blank in I4; the field becomes I5, and fourteen
  // strata fill a group.
  std::vector<Stratum> strata = pairs(990, 1004);
  // Fifteen strata, 990 to 1004, at I5: 10 + 14 * 5 = 80 columns fill the line, so the fifteenth
  // stratum, 1004, opens a second group.
  const std::string wide = summary(*data_of(strata, 30));
  EXPECT_NE(
      wide.find("\r\n\r\n  Stratum   990  991  992  993  994  995  996  997  998  999 1000 1001"
                " 1002 1003\r\n    Cases     1    1"),
      std::string::npos)
      << wide;
  EXPECT_NE(wide.find("\r\n\r\n  Stratum  1004\r\n    Cases     1\r\n Controls     1\r\n"),
            std::string::npos)
      << wide;

  // The widest values of all: I12, five to a group.
  const std::string widest = summary(*data_of(
      {{7, 1, 1}, {7, 1, 1}, {-2, 1, 1}, {INT_MAX, 1, 1}, {INT_MIN, 1, 1}, {0, 1, 1}, {0, 0, 1}},
      14));
  // INT_MIN takes eleven characters, so the field is I12: five strata take 10 + 5 * 12 = 70
  // columns, and a sixth would reach 82. The repeated id 7 stays in the first group; zero and the
  // stratum without cases fall to a second group.
  EXPECT_NE(
      widest.find("  Stratum            7           7          -2  2147483647 -2147483648\r\n"
                  "    Cases            1           1           1           1           1\r\n"),
      std::string::npos)
      << widest;
  // No field overflows into stars, not even the one holding INT_MIN.
  EXPECT_EQ(widest.find('*'), std::string::npos) << widest;

  // A three-digit negative value leaves no blank either.
  EXPECT_NE(summary(*data_of({{-100, 1, 1}, {5, 1, 1}}, 4)).find("  Stratum  -100    5\r\n"),
            std::string::npos);

  // Personal numbers of 12 digits, I13, five to a group; and the 64-bit
  // extremes, I21, three to a group.
  const std::string personal =
      summary(*data_of({{198512310123, 1, 1}, {198601020045, 1, 2}, {7, 1, 1}}, 7));
  // Twelve digits and a blank make I13: five strata take 10 + 5 * 13 = 75 columns, six would need
  // 88, so these three strata share one group.
  EXPECT_NE(personal.find("  Stratum  198512310123 198601020045            7\r\n"
                          "    Cases             1            1            1\r\n"),
            std::string::npos)
      << personal;
  const std::string extremes = summary(*data_of({{std::numeric_limits<std::int64_t>::max(), 1, 1},
                                                 {std::numeric_limits<std::int64_t>::min(), 1, 1},
                                                 {0, 1, 1},
                                                 {1, 1, 1}},
                                                8));
  // The 64-bit minimum takes twenty characters, so the field is I21: three strata take 10 + 3 * 21
  // = 73 columns and four would need 94, so the fourth stratum opens a second group.
  EXPECT_NE(extremes.find("  Stratum   9223372036854775807 -9223372036854775808"
                          "                    0\r\n"),
            std::string::npos)
      << extremes;
  // The lone 1 in the second group keeps the full I21 width: twenty blanks, then the digit.
  EXPECT_NE(extremes.find("\r\n  Stratum " + std::string(20, ' ') + "1\r\n"), std::string::npos)
      << extremes;
  EXPECT_EQ(extremes.find('*'), std::string::npos) << extremes;
}

TEST(StrataSummary, BeyondFiveHundredStrataAShapeTableSaysItIsASummary) {
  // 498 pairs and three more strata make 501, one past kStrataInTable.
  std::vector<Stratum> strata = pairs(1, 498);
  strata.push_back({600, 2, 3});
  strata.push_back({601, 1, 20});
  strata.push_back({602, 1, 1});
  // Strata are counted by shape. Stratum 602 joins the 498 pairs for 499 strata of one case and
  // one control, and the other two shapes stand alone, listed by cases and then controls as the
  // expectation shows.
  const std::string text = summary(*data_of(strata, 1100));
  const std::string shapes =
      "\r\n"
      " The data set has       501 strata; in place of the strata table,\r\n"
      " a summary of their shapes:\r\n"
      "\r\n"
      "       Cases   Controls     Strata\r\n"
      "           1          1        499\r\n"
      "           1         20          1\r\n"
      "           2          3          1\r\n";
  ASSERT_GE(text.size(), shapes.size());
  EXPECT_EQ(text.substr(text.size() - shapes.size()), shapes) << text;
  // The shape table ends the output, and no Stratum line appears anywhere before it.
  EXPECT_EQ(text.find("Stratum "), std::string::npos);
}

TEST(StrataSummary, TheLastGroupOfFiveHundred) {
  // At fifteen to a group, 500 strata give 33 full groups up to stratum 495, so the last group
  // holds 496 to 500 and ends the text.
  const std::string full = summary(*data_of(pairs(1, 500), 1000));
  const std::string last_group =
      "\r\n"
      "  Stratum  496 497 498 499 500\r\n"
      "    Cases    1   1   1   1   1\r\n"
      " Controls    1   1   1   1   1\r\n";
  ASSERT_GE(full.size(), last_group.size());
  EXPECT_EQ(full.substr(full.size() - last_group.size()), last_group);
}

}  // namespace
