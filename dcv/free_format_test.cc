/*
 * Tests the free-format reader against a table of rows and against the C library's strtod. Table
 * rows are written to a scratch file and read through DataFile at several buffer sizes, so the
 * same text reaches read_free_format whole and in pieces. The OneLine source feeds single lines
 * for the integer form, the rounding tally and the long-number checks. Every check that compares
 * with strtod turns the reference into the value read_free_value and a one-value read_free_format
 * case must both produce.
 */
#include "dcv/free_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dcv/data_file.h"
#include "dcv/test_support.h"

namespace {

using dcv_test::ScratchDirectory;
using dcv_test::write_file;

// One line handed out whole, for reading single tokens.
class OneLine final : public LineSource {
 public:
  // Hands out its text as one stretch that ends the line, then reports no line left, so a reader
  // sees exactly one line and then the end of the input.
  explicit OneLine(std::string text) : text_(std::move(text)) {}
  // The first call gives the whole text with ends_line set; done_ makes every later call return
  // false.
  bool next_stretch(std::string_view& text, bool& ends_line) override {
    if (done_) return false;
    done_ = true;
    text = text_;
    ends_line = true;
    return true;
  }
  // Nothing to skip: the one stretch always ends its line.
  void drop_rest_of_line() override {}

 private:
  std::string text_;
  bool done_ = false;
};

// The status one read_free_format call must return; values are compared only when it is ok, so
// error rows leave them empty.
struct ExpectedCase {
  CaseStatus status;
  std::vector<double> values;  // after the case (ok only)
};

// nv is the number of values per case and may be below the three entries checked, so entries past
// nv must keep their starting values (see "one variable per case").
struct CaseRow {
  const char* note;
  std::string text;
  int nv;
  // After the listed cases the next read must give end_of_data, unless one of them stopped the
  // row.
  std::vector<ExpectedCase> cases;  // then the data must be at its end
};

// Short names keep the table rows on one line each.
const CaseStatus ok = CaseStatus::ok;
const CaseStatus error = CaseStatus::error;
const CaseStatus end = CaseStatus::end_of_data;

// Every row starts from the values 10, 20, 30 (what earlier cases left).
const std::vector<CaseRow> kRows = {
    {"blanks", "1 2 3\n", 3, {{ok, {1, 2, 3}}}},
    {"commas", "1,2,3\n", 3, {{ok, {1, 2, 3}}}},
    {"tabs", "1\t2\t\t3\n", 3, {{ok, {1, 2, 3}}}},
    {"blanks around a comma form one separator", "1 , 2 ,3\n", 3, {{ok, {1, 2, 3}}}},
    {"a comma after a comma is a null value", "1,,3\n", 3, {{ok, {1, 20, 3}}}},
    {"a comma at the start of the case is a null value", ",2,3\n", 3, {{ok, {10, 2, 3}}}},
    {"blanks and a line end between commas: still null", "1,\n ,3\n", 3, {{ok, {1, 20, 3}}}},
    {"a comma ending a line separates", "1,2,\n3\n", 3, {{ok, {1, 2, 3}}}},
    {"values after the last are ignored",
     "1 2 3 4\n5 6 7\n",
     3,
     {{ok, {1, 2, 3}}, {ok, {5, 6, 7}}}},
    {"ignored text need not be numbers",
     "1 2 3 abc (x)\n4 5 6\n",
     3,
     {{ok, {1, 2, 3}}, {ok, {4, 5, 6}}}},
    {"a case goes on over lines", "1 2\n3\n", 3, {{ok, {1, 2, 3}}}},
    {"blank lines are passed over", "1\n\n  \n\t\n2 3\n", 3, {{ok, {1, 2, 3}}}},
    {"a null as the last value", "1,2,,\n4 5 6\n", 3, {{ok, {1, 2, 30}}, {ok, {4, 5, 6}}}},
    {"r* before a value repeats it", "3*7\n", 3, {{ok, {7, 7, 7}}}},
    {"r* then more values", "2*7 8\n", 3, {{ok, {7, 7, 8}}}},
    {"r* before a blank gives nulls", "2* 8\n", 3, {{ok, {10, 20, 8}}}},
    {"r* before a comma gives nulls, the comma separates", "2*,8\n", 3, {{ok, {10, 20, 8}}}},
    {"r* at the line end gives nulls", "1 2*\n", 3, {{ok, {1, 20, 30}}}},
    {"r* before a slash gives nulls and ends the case", "2*/\n", 3, {{ok, {10, 20, 30}}}},
    {"a repeat does not carry over into the next case",
     "5*4\n9 8 7\n",
     3,
     {{ok, {4, 4, 4}}, {ok, {9, 8, 7}}}},
    {"a repeat count with leading zeros", "003*1\n", 3, {{ok, {1, 1, 1}}}},
    {"a repeated negative value", "2*-1.5 0\n", 3, {{ok, {-1.5, -1.5, 0}}}},
    {"a count of 0 is an error", "0*4\n", 3, {{error, {}}}},
    {"a second repeat count is an error", "2*3*4\n", 3, {{error, {}}}},
    {"a signed count is not a repeat count", "+2*4\n", 3, {{error, {}}}},
    {"a count that is not an integer", "1.5*4\n", 3, {{error, {}}}},
    {"a slash keeps the rest", "1 /\n4 5 6\n", 3, {{ok, {1, 20, 30}}, {ok, {4, 5, 6}}}},
    {"a slash alone keeps everything", "/\n", 3, {{ok, {10, 20, 30}}}},
    {"a slash ends a value and the rest of the line is ignored", "1/2 3\n", 3, {{ok, {1, 20, 30}}}},
    {"exponents E e D d with signs", "1.5D2 -2e-1 +7\n", 3, {{ok, {150, -0.2, 7}}}},
    {"a point without digits on one side", ".5 6. -.25\n", 3, {{ok, {0.5, 6, -0.25}}}},
    {"exponent letters", "1d+2 1D-2 1E0\n", 3, {{ok, {100, 0.01, 1}}}},
    {"letters", "abc 2 3\n", 3, {{error, {}}}},
    {"NA", "1 NA 3\n", 3, {{error, {}}}},
    {"a quoted text", "'1' 2 3\n", 3, {{error, {}}}},
    {"a value in parentheses", "(1.0,2.0) 3\n", 3, {{error, {}}}},
    {"two points", "1.2.3\n", 3, {{error, {}}}},
    {"a point alone", ". 1 2\n", 3, {{error, {}}}},
    {"a sign alone", "+ 1 2\n", 3, {{error, {}}}},
    {"an exponent without digits", "1e 2 3\n", 3, {{error, {}}}},
    {"an exponent sign without digits", "1e+ 2 3\n", 3, {{error, {}}}},
    {"an exponent without its letter", "1+5 2 3\n", 3, {{error, {}}}},
    {"two signs", "--1 2 3\n", 3, {{error, {}}}},
    {"hexadecimal", "0x10 2 3\n", 3, {{error, {}}}},
    {"inf", "inf 2 3\n", 3, {{error, {}}}},
    {"nan", "1 nan 3\n", 3, {{error, {}}}},
    {"a CR inside a line is no blank", "1\r2 3\n", 3, {{error, {}}}},
    {"beyond the 64-bit range", "1e309 2 3\n", 3, {{error, {}}}},
    {"beyond the 64-bit range, negative", "-1.8e308 2 3\n", 3, {{error, {}}}},
    {"the largest 64-bit value",
     "1.7976931348623157e308 0 0\n",
     3,
     {{ok, {1.7976931348623157e308, 0, 0}}}},
    {"too small for the 64-bit range reads as zero",
     "1e-400 -1e-400 4.9e-324\n",
     3,
     {{ok, {0.0, -0.0, 4.9e-324}}}},
    {"an error after good cases", "1 2 3\n4 x 6\n", 3, {{ok, {1, 2, 3}}, {error, {}}}},
    {"the end of the file cuts a case short", "1 2 3\n4 5", 3, {{ok, {1, 2, 3}}}},
    {"a last line without a line end", "1 2 3", 3, {{ok, {1, 2, 3}}}},
    {"CR LF line ends", "1 2 3\r\n4 5\r\n6\r\n", 3, {{ok, {1, 2, 3}}, {ok, {4, 5, 6}}}},
    {"nothing at all", "", 3, {}},
    {"only blank lines", "\n  \n\t\n", 3, {}},
    {"one variable per case", "1\n2\n", 1, {{ok, {1, 20, 30}}, {ok, {2, 20, 30}}}},
    {"a long number",
     "0.1000000000000000055511151231257827021181583404541015625 0 0\n",
     3,
     {{ok, {0.1, 0, 0}}}},
};

// The parameter is the DataFile buffer size.
class FreeFormatRows : public ::testing::TestWithParam<std::size_t> {};

// Each row is read through the data file with a buffer large enough for the
// whole file, and with buffers so small that lines and values arrive in
// pieces.
TEST_P(FreeFormatRows, ReadsEveryRowInPiecesAndWhole) {
  ScratchDirectory scratch;
  const std::size_t buffer = GetParam();
  for (const CaseRow& row : kRows) {
    SCOPED_TRACE(std::string(row.note) + std::string(" / buffer ") + std::to_string(buffer));
    // Each row rewrites DATA.DAT and opens a fresh DataFile, so nothing carries from one row to
    // the next.
    write_file("DATA.DAT", row.text);
    DataFile data(buffer);
    ASSERT_TRUE(data.open("DATA.DAT"));
    // A null at position j leaves 10 times j+1: "1,,3" gives 1, 20, 3.
    std::vector<double> values = {10, 20, 30};
    bool stopped = false;
    for (const ExpectedCase& expected : row.cases) {
      const CaseStatus status = read_free_format(data, values.data(), row.nv, ValueForm::real);
      ASSERT_EQ(status, expected.status);
      // An error or end stops the row: nothing after it is read and the closing end-of-data check
      // is skipped.
      if (status != ok) {
        stopped = true;
        break;
      }
      for (std::size_t j = 0; j < values.size(); ++j) {
        EXPECT_EQ(values[j], expected.values[j]) << "value " << j + 1;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared apart, as for
        // -1e-400 reading as -0.
        EXPECT_EQ(std::signbit(values[j]), std::signbit(expected.values[j])) << "value " << j + 1;
      }
    }
    if (!stopped) {
      // A case cut short by the end of the file, such as "4 5" with three variables, shows up here
      // as end_of_data, not as a partial case.
      EXPECT_EQ(read_free_format(data, values.data(), row.nv, ValueForm::real), end);
    }
  }
}

// 1 << 16 holds each row's whole file; the small sizes split lines and values across stretches, so
// a reader that lost state between stretches would fail here and not with the large buffer.
INSTANTIATE_TEST_SUITE_P(BufferSizes, FreeFormatRows, ::testing::Values(1 << 16, 2, 3, 5, 8));

// The value starts at 4, so a null, a slash and "2*" (nulls) leave 4; "" is a blank line passed
// over and then the end of the input, hence end.
TEST(FreeFormat, IntegerFormTakesOnlyDigitsWithASign) {
  struct Row {
    const char* text;
    CaseStatus status;
    double value;  // starts at 4 (the count before)
  } rows[] = {
      {"5", ok, 5},     {"  +12 ", ok, 12}, {"-3", ok, -3},    {"5.0", error, 0},
      {"5.", error, 0}, {"5e0", error, 0},  {"abc", error, 0}, {",", ok, 4},  // null: kept
      {"/", ok, 4},     {"2*", ok, 4},      {"2*7", ok, 7},    {"", end, 0},
      {"3 4", ok, 3},  // the rest of the line is ignored
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    OneLine line(row.text);
    double value = 4;
    ASSERT_EQ(read_free_format(line, &value, 1, ValueForm::integer), row.status);
    if (row.status == ok) {
      EXPECT_EQ(value, row.value);
    }
  }
}

// read_free_value takes a whole token: an empty token, an inner blank or a repeat fails, while
// read_free_format would read "2*3" as three values of 3.
TEST(FreeFormat, SingleTokens) {
  double value = 0;
  EXPECT_TRUE(read_free_value("9.9E1", value));
  EXPECT_EQ(value, 99.0);
  EXPECT_TRUE(read_free_value("-0", value));
  EXPECT_TRUE(std::signbit(value));
  EXPECT_FALSE(read_free_value("", value));
  EXPECT_FALSE(read_free_value("1 2", value));
  EXPECT_FALSE(read_free_value("2*3", value));  // a repeat is not one value
  EXPECT_FALSE(read_free_value("12.0", value, ValueForm::integer));
}

// Whole numbers written with more digits than a double holds are counted,
// so that identifiers merged by rounding are noted; others are not.
TEST(FreeFormat, WholeNumbersReadAsAnotherAreCounted) {
  // rounded counts values written as whole numbers whose double is another whole number; 2^53 is
  // exact, 2^53 + 1 rounds to a neighbour.
  struct Row {
    std::string text;
    int nv;
    int rounded;
  } rows[] = {
      {"9007199254740992", 1, 0},  // 2^53 itself
      {"9007199254740993", 1, 1},  // 2^53 + 1 has no double
      {"-9007199254740993", 1, 1},
      {"123456789012345600", 1, 0},  // a multiple of the spacing there
      {"123456789012345601", 1, 1},
      {"00000123456789012345601", 1, 1},
      {"3*123456789012345601", 3, 3},
      {"1e20 1E17 123456789012345601.0", 3, 0},  // not written as whole numbers
      {"100000000000000000000000", 1, 1},        // 1E23 has no double
      {"1" + std::string(30, '0') + "1", 1, 1},
  };
  // Values written with a point or an exponent are never counted, even when rounded, and a repeat
  // counts once per value it fills.
  for (const Row& row : rows) {
    OneLine line(row.text);
    // Three entries cover the largest nv among the rows.
    double values[3] = {};
    CaseTally tally;
    EXPECT_EQ(read_free_format(line, values, row.nv, ValueForm::real, &tally), CaseStatus::ok)
        << row.text;
    EXPECT_EQ(tally.rounded_whole, row.rounded) << row.text;
  }
}

// Long mantissas and exponents are rounded exactly as the C library rounds
// them, however many digits they have.
TEST(FreeFormat, LongNumbersRoundCorrectly) {
  // Edge tokens: huge mantissas, overflow, a value past the least subnormal, ties and a deciding
  // digit far after the point.
  const std::vector<std::string> tokens = {
      std::string(1200, '9'),                               // overflows? no: 1e1200 does
      std::string("1") + std::string(300, '0'),             // 1e300 written out
      std::string("0.") + std::string(400, '0') + "1e400",  // 1e-1 in disguise
      "2."
      "47032822920623272088284396434110686182529901307162382212792841250337753635104375932649918180"
      "81799618989828234772285886546332835517796989819938739800539093906315035659515570226392290858"
      "39244910518443593180284993653615250031937045767824921936562366986365848075700158576926990370"
      "63119282795585513329278343384093519780155312465972635795746227664652728272200563740064854999"
      "77096599470454020828166226237857393450736339007967761930577506740176324673600968951340535537"
      "45851666113422376667860416215968046191446729184030053005753084904876539171138659164623952491"
      "26236538818796362393732804238910186723484976682350898633885879256283027559956575244555072551"
      "89313690836254779186948667994968324049705821028513185451396213837722826145437693412532098591"
      "327667236328125e-324",
      "2.4703282292062328e-324",  // just above half the least subnormal: rounds up
      std::string("1.") + std::string(799, '0') + "1",                 // the sticky digit decides
      "9007199254740993",                                              // 2^53 + 1: a tie
      std::string("9007199254740993.") + std::string(900, '0') + "1",  // just above the tie
      "123456789012345678901234567890e-10",
      "0.000000000000000000000000000001234567890123456789",
      "1e0000000000000000000000000000000000000000000000022",
  };
  for (const std::string& token : tokens) {
    SCOPED_TRACE(token.substr(0, 60));
    // strtod's result is the reference; an infinite one means the token is beyond the 64-bit
    // range, which read_free_value must refuse.
    const double expected = std::strtod(token.c_str(), nullptr);
    double value = -1;
    if (std::isinf(expected)) {
      EXPECT_FALSE(read_free_value(token, value));
      continue;
    }
    ASSERT_TRUE(read_free_value(token, value));
    EXPECT_EQ(value, expected);
    // The same token is read again as a one-value case, so both entry points are checked against
    // the reference.
    OneLine line(token);
    ASSERT_EQ(read_free_format(line, &value, 1, ValueForm::real), ok);
    EXPECT_EQ(value, expected);
  }
}

// The quick path for short numbers and the general reader agree with the C
// library on every value, bit for bit.
TEST(FreeFormat, QuickAndGeneralReadersAgree) {
  // A fixed seed draws the same 50000 tokens on every run, so a failure can be repeated.
  std::mt19937_64 random(20260615);
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + random() % 10);
    return s;
  };
  const char letters[] = {'E', 'e', 'D', 'd'};
  for (int k = 0; k < 50000; ++k) {
    std::string token;
    // Each token is an optional sign, 0 to 11 whole digits, an optional point with digits, and an
    // optional exponent of 0 to 39 behind any of the four letters, such as "-.7d+12".
    if (random() % 3 == 0) token += random() % 2 ? '-' : '+';
    const int whole = static_cast<int>(random() % 12);
    const int fraction = static_cast<int>(random() % 12);
    token += digits(whole);
    // With no whole digits the point is always added with at least one fraction digit, so no token
    // is empty, a bare sign or a bare point.
    if (random() % 2 || whole == 0)
      token += '.' + digits(fraction == 0 && whole == 0 ? 1 : fraction);
    if (random() % 3 == 0) {
      token += letters[random() % 4];
      if (random() % 2) token += random() % 2 ? '-' : '+';
      token += std::to_string(random() % 40);
    }
    std::string c_text = token;
    // strtod reads only E and e as exponent letters, so D and d become e in the reference text;
    // the token itself keeps them.
    for (char& c : c_text)
      if (c == 'D' || c == 'd') c = 'e';
    const double expected = std::strtod(c_text.c_str(), nullptr);

    double general = -1;
    // The result of read_free_value and that of a one-value read_free_format case must each equal
    // strtod's double in every bit.
    ASSERT_TRUE(read_free_value(token, general)) << token;
    double quick = -1;
    OneLine line(token);
    ASSERT_EQ(read_free_format(line, &quick, 1, ValueForm::real), ok) << token;
    // Bit for bit: the same double, down to the sign of a zero.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(general), std::bit_cast<std::uint64_t>(expected))
        << token;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(quick), std::bit_cast<std::uint64_t>(expected)) << token;
  }
}

}  // namespace
