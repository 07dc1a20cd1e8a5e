/*
 * Checks read_csv on byte strings built in the test, so no file is opened. Each test reads with a
 * column limit and compares the status, row count, keys and values with what its case expects,
 * reading the values back a column at a time through column(). Faults are checked for their line,
 * column, fields and text, and for leaving the table empty. The last test checks is_csv_name.
 */
#include "stratafit/data/csv_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/system_file.h"

namespace {

// Drops every blank, inner ones too, so a label standing as "       X    " compares as "X".
std::string label_text(const VariableLabel& label) {
  std::string text;
  for (const char c : label) {
    if (c != ' ') text += c;
  }
  return text;
}

// Steps through the row-major values by the column count, starting at offset c: with two columns
// and three rows, column 0 is values[0], values[2] and values[4].
std::vector<double> column(const CsvTable& table, std::size_t c) {
  std::vector<double> values;
  for (std::size_t at = c; at < table.values.size(); at += table.columns.size()) {
    values.push_back(table.values[at]);
  }
  return values;
}

constexpr double kNa = kMissingValue;

// The expected row count is the length of the first column, so each case also shows which lines
// make a record: blank lines make none, and "7," makes one with an empty second field.
TEST(CsvTable, ReadsFieldsAsSpreadsheetsAndRWriteThem) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<double> first_column;
  };
  const std::vector<Case> cases = {
      {"LF", "a,b\n1,2\n3,4\n", {1, 3}},
      {"CR LF and no last line end", "a,b\r\n1,2\r\n3,4", {1, 3}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a,b\n1,2\n",
       {1}},
      {"empty cell, NA and . are missing, never the value before",
       "a,b\n1,2\n,2\nNA,2\n.,2\n5,2\n",
       {1, kNa, kNa, kNa, 5}},
      {"quoted numbers are numbers", "\"a\",\"b\"\n\"4\",1\n\" -2.5e1\",1\n", {4, -25}},
      {"blank lines are passed over", "a,b\n\n1,2\r\n\r\n3,4\n\n", {1, 3}},
      {"semicolons with a decimal comma", "a;b\n1,5;2\n-0,25;3\n", {1.5, -0.25}},
      {"a record ending in the separator has an empty last field", "a,b\n7,", {7}},
      {"a plus sign", "a,b\n+3,1\n", {3}},
  };
  for (const Case& c : cases) {
    const CsvOutcome outcome = read_csv(c.bytes, 200);
    ASSERT_EQ(outcome.status, CsvStatus::ok) << c.what;
    EXPECT_EQ(column(outcome.table, 0), c.first_column) << c.what;
    EXPECT_EQ(outcome.table.rows, static_cast<int>(c.first_column.size())) << c.what;
  }
  // The separator follows the header: "a;b" has no comma, while "a,b" has one, whatever its
  // records hold.
  EXPECT_TRUE(read_csv("a;b\n1;2\n", 200).table.semicolons);
  EXPECT_FALSE(read_csv("a,b\n1;2,3\n", 200).table.semicolons);
}

TEST(CsvTable, QuotedFieldsFollowRfc4180) {
  // A separator, a line end and a doubled quote inside quotes.
  const CsvOutcome outcome =
      read_csv("name,x\n\"Smith, J\",1\n\"two\nlines\",2\n\"say \"\"hi\"\"\",3\n", 200);
  ASSERT_EQ(outcome.status, CsvStatus::ok);
  // Keys are in byte order, upper case before lower: "Smith, J" (S) before "say..." (s) before
  // "two\nlines" (t). The rows, in file order Smith, two, say, are therefore coded 1, 3, 2.
  const std::vector<std::string> key = {"Smith, J", "say \"hi\"", "two\nlines"};
  EXPECT_EQ(outcome.table.columns[0].key, key);
  EXPECT_EQ(column(outcome.table, 0), (std::vector<double>{1, 3, 2}));
}

TEST(CsvTable, TextColumnsAreCodedInSortedOrder) {
  // In grp the empty cell of row 2 is missing, and a, b, c are coded 1 to 3, so rows b, empty, a,
  // c give 2, missing, 1, 3.
  const CsvOutcome outcome = read_csv("sex,grp\nM,b\nF,\nM,a\nNA,c\n", 200);
  ASSERT_EQ(outcome.status, CsvStatus::ok);
  EXPECT_EQ(outcome.table.columns[0].key, (std::vector<std::string>{"F", "M"}));
  EXPECT_EQ(column(outcome.table, 0), (std::vector<double>{2, 1, 2, kNa}));
  EXPECT_EQ(column(outcome.table, 1), (std::vector<double>{2, kNa, 1, 3}));
  // Once a column is text, a number in it is one more text.
  const CsvOutcome mixed = read_csv("g\nb\n10\n9\n", 200);
  ASSERT_EQ(mixed.status, CsvStatus::ok);
  EXPECT_EQ(mixed.table.columns[0].key, (std::vector<std::string>{"10", "9", "b"}));
}

TEST(CsvTable, NamesBecomeLabels) {
  // Each header name tests one rule: age_group2 and Age.Group both cut to AGE_GROU, which the
  // first column already holds, and get 2 and 3 in their last place; 1st dose loses the digit
  // before its first letter; smoking.status repeats SMOKING_ and becomes SMOKING2.
  const CsvOutcome outcome = read_csv(
      "age.group,smoking_status,age_group2,Age.Group,x,1st dose,caf\xC3\xA9,smoking.status\n"
      "1,2,3,4,5,6,7,8\n",
      200);
  ASSERT_EQ(outcome.status, CsvStatus::ok);
  std::vector<std::string> labels;
  for (const CsvColumn& c : outcome.table.columns) labels.push_back(label_text(c.label));
  const std::vector<std::string> want = {"AGE_GROU", "SMOKING_", "AGE_GRO2", "AGE_GRO3",
                                         "X",        "ST_DOSE",  "CAF_",     "SMOKING2"};
  EXPECT_EQ(labels, want);
  EXPECT_EQ(outcome.table.columns[0].name, "age.group");
  // The label stands in label form: its name part ends in column 8.
  EXPECT_EQ(std::string(outcome.table.columns[4].label.data(), 12), "       X    ");
}

TEST(CsvTable, BadFilesSayWhereTheFaultIs) {
  struct Case {
    const char* what;
    std::string bytes;
    CsvStatus status;
    int line;
    int column;
  };
  const std::vector<Case> cases = {
      {"empty file", "", CsvStatus::empty, 0, 0},
      {"blank lines only", "\r\n\n", CsvStatus::empty, 0, 0},
      {"a row of too many fields", "a,b\n1,2\n1,2,3\n", CsvStatus::ragged, 3, 2},
      {"a row of too few fields", "a,b\n1,2\n\n1\n", CsvStatus::ragged, 4, 2},
      {"text in a column of numbers", "a,b\n1,2\n3,x\n", CsvStatus::not_a_number, 3, 2},
      {"infinity is no number", "a\n1\nInf\n", CsvStatus::not_a_number, 3, 1},
      {"a number cut short", "a\n1\n2.5x\n", CsvStatus::not_a_number, 3, 1},
      {"beyond the range of doubles", "a\n1\n1e999\n", CsvStatus::not_a_number, 3, 1},
      {"a quote never closed", "a,b\n1,\"x\n2,3\n", CsvStatus::open_quote, 2, 0},
      {"a name with no letter", "a,\"\",c\n1,2,3\n", CsvStatus::no_letter, 1, 2},
      {"R's row names column", "\"\",\"x\"\n\"1\",5\n", CsvStatus::no_letter, 1, 1},
      {"two columns of one name", "id,x,id\n1,2,3\n", CsvStatus::duplicate_name, 1, 3},
      {"a binary file", std::string("PK\x03\x04\0\0,\n", 8), CsvStatus::binary, 1, 0},
      {"a NUL byte in a later line", std::string("a,b\n1,2\n3,\0\n", 12), CsvStatus::binary, 3, 0},
  };
  for (const Case& c : cases) {
    const CsvOutcome outcome = read_csv(c.bytes, 200);
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_EQ(outcome.line, c.line) << c.what;
    EXPECT_EQ(outcome.column, c.column) << c.what;
    EXPECT_TRUE(outcome.table.columns.empty() && outcome.table.values.empty()) << c.what;
  }
  const CsvOutcome text = read_csv("age,b\n1,2\n3 years,4\n", 200);
  EXPECT_EQ(text.text, "3 years");
  EXPECT_EQ(text.name, "age");
  EXPECT_EQ(read_csv("a,b\n1,2\n1\n", 200).fields, 1);
  EXPECT_EQ(read_csv("id,x,id\n", 200).text, "id");
}

// The header has 201 names, v1 to v201: a limit of 200 refuses the file, while kMostVariables
// takes it.
TEST(CsvTable, ColumnsBeyondTheLimitAreRefused) {
  std::string header = "v1";
  for (int c = 2; c <= 201; ++c) header += ",v" + std::to_string(c);
  EXPECT_EQ(read_csv(header + "\n", 200).status, CsvStatus::too_many_variables);
  EXPECT_EQ(read_csv(header + "\n", kMostVariables).status, CsvStatus::ok);
}

// A bare "CSV" has no dot, and a name that goes on past ".CSV" does not end in it.
TEST(CsvTable, CsvNames) {
  EXPECT_TRUE(is_csv_name("STUDY.CSV"));
  EXPECT_TRUE(is_csv_name("dir/study.csv"));
  EXPECT_FALSE(is_csv_name("STUDY"));
  EXPECT_FALSE(is_csv_name("CSV"));
  EXPECT_FALSE(is_csv_name("STUDY.CSV.SYS"));
}

}  // namespace
