// Free-format reading of numbers, case by case, as the converter reads its
// data lines and the console answer for the number of variables:
// - a case starts on a new line and takes one value per variable, going on
//   over as many lines as it needs (a line end counts as a blank, blank
//   lines are passed over); what follows its last value on that line is
//   ignored;
// - values are separated by blanks or tabs, or by one comma with blanks,
//   tabs or line ends around it;
// - a comma after a comma (or at the start of the case) is a null value:
//   the variable keeps the value it had;
// - r* before a value repeats it r times; r* followed by a separator is r
//   null values; r below 1 or a second r* in one item is an error; a
//   repeat never carries over into the next case;
// - a slash ends the case: the variables not yet read keep their values;
// - a value is an optional sign, digits with an optional point, and an
//   optional exponent (E, e, D or d, optional sign, digits). Anything else,
//   or a value beyond the 64-bit range, is an error. A value too small for
//   the 64-bit range reads as zero.
#pragma once

#include <string>
#include <string_view>

// Lines handed out in stretches: a long line may come in several pieces,
// the last of which has `ends_line` set (at the end of the input, a line
// that was still going on gets an empty stretch that ends it).
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next stretch; false when no line is left.
  virtual bool next_stretch(std::string_view& text, bool& ends_line) = 0;
  // Skips what is left of the line whose last stretch did not end it.
  virtual void drop_rest_of_line() = 0;
};

enum class ValueForm {
  real,     // any number
  integer,  // digits with an optional sign only (5.0 is an error)
};

enum class CaseStatus {
  ok,           // the case is complete
  end_of_data,  // the input ended before the case had all its values
  error,        // a value that is not a number, a bad repeat count
};

// How one case lay in its lines, for the converter's notes on data that
// may not be what the user meant (a spreadsheet's empty cells).
struct CaseTally {
  int nulls = 0;              // null values taken: each kept the value before
  int lines = 0;              // lines on which the case took a value or a null
  bool rest_ignored = false;  // its last line went on with more than blanks and commas
  int dropped = 0;            // the values on its last line after its last variable
  bool ended_by_slash = false;
  // Whole numbers written with more digits than a 64-bit value holds, so
  // that they were read as another whole number.
  int rounded_whole = 0;
  // On an error: the item that is not a number (its first 40 characters),
  // and whether the line it stands on has already ended.
  std::string bad_item;
  bool bad_line_ended = false;
};

// Reads one case of `count` values into values[0..count-1]. Null values
// and values after a slash leave their entries unchanged. The tally, when
// given, is filled anew for the case.
[[nodiscard]] CaseStatus read_free_format(LineSource& source, double* values, int count,
                                          ValueForm form, CaseTally* tally = nullptr);

// Reads one value written as a whole token (no separators in it) by the
// rules above, for tests and single fields. False when it is not a number.
[[nodiscard]] bool read_free_value(std::string_view token, double& value,
                                   ValueForm form = ValueForm::real);
