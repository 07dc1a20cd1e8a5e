#include "common/record_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct RealCase {
  double value;
  int w;
  int d;
  const char* expected;
  const char* why;
};

TEST(EditFixed, Table) {
  const RealCase cases[] = {
      {1.0, 6, 4, "1.0000", "fills six columns exactly"},
      {0.05, 6, 4, " .0500", "no digit before the point below 1"},
      {12.5, 6, 4, "******", "too wide for the field"},
      {-0.5, 5, 1, "  -.5", "negative below 1"},
      {12.0, 5, 0, "  12.", "d = 0 keeps the point"},
      {0.0, 5, 0, "   0.", "d = 0 and zero prints 0."},
      {0.4, 5, 0, "   0.", "d = 0, rounds down to zero"},
      {-0.4, 5, 0, "   0.", "rounds to zero: no minus sign"},
      {-0.6, 5, 0, "  -1.", "rounds up to -1"},
      {-0.0, 7, 4, "  .0000", "negative zero has no sign"},
      {-0.00001, 7, 4, "  .0000", "negative value rounding to zero has no sign"},
      {-0.00005, 7, 4, " -.0001", "exact-ish half rounds away (binary value is above the tie)"},
      {0.125, 5, 2, "  .13", "exact tie rounds away from zero"},
      {-0.125, 5, 2, " -.13", "negative exact tie rounds away from zero"},
      {2.5, 3, 0, " 3.", "exact tie with d = 0"},
      {-2.5, 4, 0, " -3.", "negative exact tie with d = 0"},
      {0.375, 5, 2, "  .38", "tie whose upper neighbour is even"},
      {1.005, 5, 2, " 1.00", "binary value just below the decimal tie"},
      {0.15, 4, 1, "  .1", "binary value just below the decimal tie"},
      {0.35, 4, 1, "  .3", "binary value just below the decimal tie"},
      {2.675, 5, 2, " 2.67", "binary value just below the decimal tie"},
      {999.96, 6, 1, "1000.0", "carry through all digits"},
      {9.96, 3, 1, "***", "carry makes it too wide"},
      {-12.5, 4, 1, "****", "minus sign makes it too wide"},
      {-12.5, 5, 1, "-12.5", "minus sign just fits"},
      {1e23, 25, 0, " 99999999999999991611392.", "exact digits of a large value"},
      {0.1, 22, 20, " .10000000000000000555", "exact binary expansion, not the short form"},
      {123.456, 10, 3, "   123.456", "plain value"},
      {kNaN, 6, 2, "******", "NaN never prints as a number"},
      {kInf, 6, 2, "******", "infinity never prints as a number"},
      {-kInf, 6, 2, "******", "minus infinity never prints as a number"},
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(edit_fixed(c.value, c.w, c.d), c.expected)
        << c.value << " F" << c.w << "." << c.d << ": " << c.why;
}

TEST(EditExponent, Table) {
  const RealCase cases[] = {
      {12.34567, 14, 7, "  .1234567E+02", "two-digit exponent"},
      {-12.34567, 14, 7, " -.1234567E+02", "negative"},
      {0.0, 14, 7, "  .0000000E+00", "zero"},
      {-0.0, 14, 7, "  .0000000E+00", "negative zero has no sign"},
      {1e100, 14, 7, "  .1000000+101", "three-digit exponent drops the letter"},
      {1e-101, 14, 7, "  .1000000-100", "three-digit negative exponent"},
      {1e-100, 14, 7, "  .1000000E-99", "largest negative two-digit exponent"},
      {9.99999999, 14, 7, "  .1000000E+02", "rounding up into the next decade"},
      {0.125, 10, 2, "   .13E+00", "exact tie rounds away from zero"},
      {12.34567, 10, 7, "**********", "too wide"},
      {5e-324, 14, 7, "  .4940656-323", "smallest subnormal"},
      {1.7976931348623157e308, 14, 7, "  .1797693+309", "largest double"},
      {kNaN, 10, 3, "**********", "NaN"},
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(edit_exponent(c.value, c.w, c.d), c.expected)
        << c.value << " E" << c.w << "." << c.d << ": " << c.why;
  EXPECT_EQ(edit_exponent(1e-5, 14, 7, 'D'), "  .1000000D-04") << "D items print the letter D";
  EXPECT_EQ(edit_exponent(1e200, 14, 7, 'D'), "  .1000000+201") << "D drops its letter too";
}

TEST(EditGeneral, Table) {
  const RealCase cases[] = {
      {12.5, 14, 7, "  12.50000    ", "k = 2: F10.5 and four blanks"},
      {0.01, 14, 7, "  .1000000E-01", "k = -1: exponent form"},
      {1.0e8, 14, 7, "  .1000000E+09", "k = 9 > d: exponent form"},
      {0.0, 9, 2, "   .0    ", "zero: F5.1 and four blanks"},
      {-0.0, 9, 2, "   .0    ", "negative zero: no sign"},
      {0.0, 14, 7, "   .000000    ", "zero: F10.6 and four blanks"},
      {0.99999999, 14, 7, "  1.000000    ", "rounds up into k = 1"},
      {0.1, 14, 7, "  .1000000    ", "k = 0: F10.7"},
      {0.099999999, 14, 7, "  .1000000    ", "rounds up from k = -1 into k = 0"},
      {0.09999999, 14, 7, "  .9999999E-01", "stays at k = -1"},
      {1234567.0, 14, 7, "  1234567.    ", "k = d: F10.0"},
      {9999999.5, 14, 7, "  .1000000E+08", "rounds up from k = d into k = d + 1"},
      {12345678.0, 14, 7, "  .1234568E+08", "k = d + 1"},
      {-12.5, 14, 7, " -12.50000    ", "negative fixed form"},
      {-0.01, 14, 7, " -.1000000E-01", "negative exponent form"},
      {0.5, 9, 2, "  .50    ", "k = 0 in a narrow field"},
      {2.5, 9, 1, "   3.    ", "exact tie rounds away, k from the rounded value"},
      {1e100, 14, 7, "  .1000000+101", "three-digit exponent"},
      {kNaN, 14, 7, "**************", "NaN"},
      {kInf, 14, 7, "**************", "infinity"},
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(edit_general(c.value, c.w, c.d), c.expected)
        << c.value << " G" << c.w << "." << c.d << ": " << c.why;
}

TEST(EditInteger, Table) {
  struct Case {
    std::int64_t value;
    int w;
    const char* expected;
    const char* why;
  } cases[] = {
      {0, 5, "    0", "zero prints as 0"},
      {-42, 5, "  -42", "minus sign before the digits"},
      {12345, 5, "12345", "fills the field"},
      {123456, 5, "*****", "too wide"},
      {-1234, 4, "****", "minus sign makes it too wide"},
      {std::numeric_limits<std::int64_t>::min(), 20, "-9223372036854775808", "most negative"},
  };
  for (const Case& c : cases) EXPECT_EQ(edit_integer(c.value, c.w), c.expected) << c.why;
}

// The lines of a layout given in notation.
std::vector<std::string> lines_of(std::string_view notation, const FieldValues& values) {
  return format_records(parse_layout(notation), values).lines;
}

using Lines = std::vector<std::string>;

TEST(FormatRecords, ValueKindsAndTextItems) {
  EXPECT_EQ(lines_of("A4", {"ABCDEFGH"}), Lines{"ABCD"}) << "a longer text shows its leftmost w";
  EXPECT_EQ(lines_of("A4", {"AB"}), Lines{"  AB"}) << "a shorter text is right-aligned";
  EXPECT_EQ(lines_of("\"<\", A, \">\"", {"AB "}), Lines{"<AB >"}) << "A: the text in its length";
  EXPECT_EQ(lines_of("I5", {3.9}), Lines{"    3"}) << "a real in an I item is truncated";
  EXPECT_EQ(lines_of("I5", {-3.9}), Lines{"   -3"}) << "truncated toward zero";
  EXPECT_EQ(lines_of("I5", {1e30}), Lines{"*****"}) << "a real beyond 64 bits does not fit";
  EXPECT_EQ(lines_of("F6.2", {3}), Lines{"  3.00"}) << "an integer in a real item";
  EXPECT_EQ(lines_of("I3, A2", {"X", 7}), Lines{"*****"}) << "mismatched kinds show asterisks";
}

TEST(FormatRecords, Layouts) {
  FieldValues six;
  for (int i = 1; i <= 6; ++i) six.emplace_back(static_cast<double>(i));
  const std::string one = "  1.000000    ";
  FieldValues labels;  // twelve 12-character labels as 12A1
  for (int i = 0; i < 12; ++i)
    append_chars(labels, std::string("   LABEL") + char('A' + i) + "   ");
  struct Case {
    const char* notation;
    FieldValues values;
    Lines expected;
    const char* why;
  } cases[] = {
      {"5X, G14.7, 5X, G14.7, 5X, G14.7, 5X, G14.7",
       six,
       {"     " + one + "     " + "  2.000000    " + "     " + "  3.000000    " + "     " +
            "  4.000000    ",
        "     " + std::string("  5.000000    ") + "     " + "  6.000000    " + "     "},
       "restart from the beginning; blanks before the stopping item are written"},
      {"5(3X,12A1)",
       labels,
       {"      LABELA         LABELB         LABELC         LABELD         LABELE   ",
        "      LABELF         LABELG         LABELH         LABELI         LABELJ   ",
        "      LABELK         LABELL      "},
       "five labels a line; the blanks before the stopping item are written"},
      {"\" Count \", I5", {}, {" Count "}, "no values: stops at the first value item"},
      {"\" N=\", I3, \" done\"", {5}, {" N=  5 done"}, "literals after the last value"},
      {"\" N=\", I3, \" M=\", I3", {5}, {" N=  5 M="}, "literal before the stopping item"},
      {"I3", {1, 2, 3}, {"  1", "  2", "  3"}, "no group: each restart a new record"},
      {"\" Labels:\", 2(1X, A4)",
       {"AAAA", "BBBB", "CCCC", "DDDD", "EEEE"},
       {" Labels: AAAA BBBB", " CCCC DDDD", " EEEE "},
       "restart from the group, not the literal before it"},
      {"\"X\", 2(I2), \"Y\"",
       {1, 2, 3, 4, 5},
       {"X 1 2Y", " 3 4Y", " 5"},
       "items after the group belong to the restart"},
      {"2(I2), 3(I3)",
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       {" 1 2  3  4  5", "  6  7  8", "  9"},
       "restart from the last outermost group with its count"},
      {"2(\" (\", 2(I1), \")\")", {1, 2, 3, 4}, {" (12) (34)"}, "nested groups"},
      {"/", {}, {"", ""}, "a lone slash gives two empty records"},
      {"\" A\", /", {}, {" A", ""}, "a layout ending in / ends with an empty record"},
      {"\" A\", /, END", {}, {" A", ""}, "END is optional"},
      {"", {}, {""}, "an empty layout is one empty record"},
      {"/, /, 5X, \"rule\"", {}, {"", "", "     rule"}, "empty records first"},
      {"\" He said \"\"hi\"\"\"", {}, {" He said \"hi\""}, "doubled quote inside a literal"},
      {"\" a, b\" , 2X ,\"(c)\"", {}, {" a, b  (c)"}, "commas and parentheses inside literals"},
      {"\" A\"/\" B\"", {}, {" A", " B"}, "a slash needs no commas"},
      {"\" x\", 3/", {}, {" x", "", "", ""}, "a repeated slash"},
      {"\" fixed text\"", {1, 2}, {" fixed text"}, "values without value items are ignored"},
      {"3I2", {1, 2, 3, 4}, {" 1 2 3", " 4"}, "repeat count before a value item"},
      {"2X, \" \", 1X, x, i2", {7}, {"      7"}, "lower-case letters and a bare X"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lines_of(c.notation, c.values), c.expected) << c.notation << ": " << c.why;
}

TEST(FormatRecords, KeepOpen) {
  Records prompt = format_records(parse_layout("\" Name?  \", $"), {});
  EXPECT_TRUE(prompt.keep_open);
  EXPECT_EQ(prompt.lines, Lines{" Name?  "});
  FieldValues one{3};
  Records with_value = format_records(parse_layout("\" N=\", I2, $"), one);
  EXPECT_TRUE(with_value.keep_open) << "the values reached the end of the layout";
  Records short_of_values = format_records(parse_layout("\" N=\", I2, \" M=\", I2, $"), one);
  EXPECT_FALSE(short_of_values.keep_open) << "output stopped before the $";
  EXPECT_TRUE(format_records(parse_layout("\"x\", $, END"), {}).keep_open);
  EXPECT_FALSE(format_records(parse_layout("\" x\""), {}).keep_open);
}

TEST(ParseLayout, Items) {
  Layout layout =
      parse_layout("\" A\", 5X, 15I4, F10.4, E14.7, D12.3, G9.2, A8, A, 12A1, /, 5(3X,12A1), $");
  ASSERT_EQ(layout.count, 14);  // the group's two items follow it
  using T = LayoutItem::Type;
  const LayoutItem* it = layout.items.data();
  EXPECT_EQ(it[0].type, T::literal);
  EXPECT_EQ(it[0].literal, " A");
  EXPECT_EQ(it[1].type, T::blanks);
  EXPECT_EQ(it[1].repeat, 5);
  EXPECT_EQ(it[2].type, T::integer);
  EXPECT_EQ(it[2].repeat, 15);
  EXPECT_EQ(it[2].width, 4);
  EXPECT_EQ(it[3].type, T::fixed);
  EXPECT_EQ(it[3].width, 10);
  EXPECT_EQ(it[3].decimals, 4);
  EXPECT_EQ(it[4].type, T::exponent);
  EXPECT_EQ(it[4].letter, 'E');
  EXPECT_EQ(it[5].type, T::exponent);
  EXPECT_EQ(it[5].letter, 'D');
  EXPECT_EQ(it[5].decimals, 3);
  EXPECT_EQ(it[6].type, T::general);
  EXPECT_EQ(it[7].type, T::text);
  EXPECT_EQ(it[7].width, 8);
  EXPECT_EQ(it[8].type, T::text);
  EXPECT_EQ(it[8].width, 0);
  EXPECT_EQ(it[9].repeat, 12);
  EXPECT_EQ(it[9].width, 1);
  EXPECT_EQ(it[10].type, T::slash);
  EXPECT_EQ(it[11].type, T::group);
  EXPECT_EQ(it[11].repeat, 5);
  ASSERT_EQ(it[11].group_end, 14);
  EXPECT_EQ(it[12].type, T::blanks);
  EXPECT_EQ(it[13].repeat, 12);
  EXPECT_TRUE(layout.keep_open);
}

TEST(ParseLayoutDeathTest, MalformedNotationAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* bad[] = {
      "\"unterminated",     // literal without its closing quote
      "5X G14.7",           // missing comma
      "F10",                // F without decimals
      "F.2",                // F without width
      "I0",                 // zero width
      "\" A\", $, \" B\"",  // $ not last
      "2()",                // empty group
      "(I3",                // unclosed group
      "I3)",                // unmatched parenthesis
      "Q5",                 // unknown item
      ",I3",                // leading comma
      "I3,",                // trailing comma
      "I3,,I3",             // empty item
      "END, I3",            // item after END
      "0I3",                // repeat count of zero
      "2\" A\"",            // repeat count before a literal
      "2(I3, $)",           // $ inside a group
      "E10.0",              // no significant digits
      "G9.0",               // no significant digits
  };
  for (const char* notation : bad) EXPECT_DEATH(parse_layout(notation), "layout") << notation;
}

TEST(ReadNumberField, Table) {
  struct Case {
    const char* field;
    bool ok;
    double value;
    const char* why;
  } cases[] = {
      {"9 5", true, 95.0, "blanks inside are ignored"},
      {"", true, 0.0, "empty field reads 0"},
      {"          ", true, 0.0, "blank field reads 0"},
      {"  -1.5e3  ", true, -1500.0, "sign, point and exponent"},
      {"1D-2", true, 0.01, "D exponent"},
      {"1.5d+2", true, 150.0, "lower-case d with a sign"},
      {"+12.", true, 12.0, "plus sign and a trailing point"},
      {".5", true, 0.5, "leading point"},
      {"1 e 5", true, 1e5, "blanks inside the exponent"},
      {"- 7", true, -7.0, "blank after the sign"},
      {"1.7976931348623157e308", true, 1.7976931348623157e308, "largest double"},
      {"1e-400", true, 0.0, "below the smallest double reads 0"},
      {"0e999999999", true, 0.0, "zero with a huge exponent"},
      {"0.1", true, 0.1, "correctly rounded"},
      {"+", false, 0.0, "sign alone"},
      {"-", false, 0.0, "sign alone"},
      {"1e", false, 0.0, "exponent letter without digits"},
      {"1e+", false, 0.0, "exponent sign without digits"},
      {"e5", false, 0.0, "no mantissa digits"},
      {".", false, 0.0, "point alone"},
      {"1e400", false, 0.0, "beyond the 64-bit range"},
      {"-1.8e308", false, 0.0, "beyond the 64-bit range, negative"},
      {"99999999999999999999e300", false, 0.0, "large mantissa with an exponent"},
      {"abc", false, 0.0, "letters"},
      {"1.2.3", false, 0.0, "two points"},
      {"1-2", false, 0.0, "sign inside"},
      {"1,5", false, 0.0, "comma"},
      {"\t1", false, 0.0, "a tab is not a blank"},
      {"1e5x", false, 0.0, "trailing letter"},
      {"nan", false, 0.0, "not a number word"},
      {"inf", false, 0.0, "infinity word"},
      {"0x10", false, 0.0, "hexadecimal"},
  };
  for (const Case& c : cases) {
    const std::optional<double> value = read_number_field(c.field);
    EXPECT_EQ(value.has_value(), c.ok) << "'" << c.field << "': " << c.why;
    if (c.ok && value) {
      EXPECT_EQ(*value, c.value) << "'" << c.field << "': " << c.why;
    }
  }
  EXPECT_FALSE(read_number_field(std::string_view("1\0", 2))) << "NUL byte";
}

}  // namespace
