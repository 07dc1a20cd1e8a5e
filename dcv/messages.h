// Every record layout dcv writes on the console: the banner, the dialog's
// questions, the conversion's progress and summary, and its error reports.
// Literal text is quoted with double quotes throughout. A count's field is
// widened when the count needs more columns (write_count in convert.cc).
#pragma once

#include <string_view>

namespace dcv_messages {

// --help and --version (plain text, not console records).
inline constexpr std::string_view kUsage =
    "Usage: dcv [NAME [CODE] | -h | --help | --version]\n"
    "Converts a free-format ASCII data file into a SYSTAT system file.\n"
    "Without NAME, dcv asks for the data file, the variable names, the\n"
    "precision, the missing values and the system file's name. With NAME it\n"
    "converts NAME.DAT, whose first lines name the variables, into NAME.SYS in\n"
    "double precision, and ends with status 1 when the conversion fails.\n"
    "CODE, a number such as -9, is the missing-value code of every variable.\n"
    "See dcv(1).\n";
inline constexpr std::string_view kVersion = "dcv 1.6";

// Program start and end.
inline constexpr std::string_view kBanner =
    R"(/, /, 37X, "dcv", /, 23X, "from ASCII files to SYSTAT files", /, )"
    R"(33X, "Version 1.6", /, )"
    R"(22X, "a program of the STRATAFIT project", /, )"
    R"(10X, "converting free-format ASCII data into SYSTAT system files", /, /, /)";
inline constexpr std::string_view kQuitOrContinue =
    R"(/, " Do you wish to (Q)uit or (C)ontinue?  [Q]:  ", $)";
inline constexpr std::string_view kNoData = R"(" File contains no data.")";
inline constexpr std::string_view kBlankLine = R"(" ")";

// The dialog.
inline constexpr std::string_view kAskDataFile =
    R"(" Enter the name of the data file in full:  ", $)";
inline constexpr std::string_view kFileNotFound = R"(" File not found.  Please reenter:  ", $)";
inline constexpr std::string_view kAskNamesInFile =
    R"(" Are variable names given in the data file?", "  [Y]:  ", $)";
inline constexpr std::string_view kAskVariableCount =
    R"(" Enter the number of variables in the file (<=", I3, "):  ", $)";
inline constexpr std::string_view kAskCommonLabelWanted =
    R"(" Specify a common subscripted label for all", " variables?  [N]:  ", $)";
inline constexpr std::string_view kCommonLabelLimit =
    R"(" A common label serves at most 99 variables.")";
inline constexpr std::string_view kAskCommonLabel = R"(" Enter common label:  ", $)";
inline constexpr std::string_view kAskLabel = R"(" Enter label for variable", I3, ":  ", $)";
inline constexpr std::string_view kDuplicateLabelReenter =
    R"(" Duplicate label.  Please reenter:  ", $)";
inline constexpr std::string_view kAskPrecision =
    R"(" Store data in (S)ingle or (D)ouble precision? [D]:  ", $)";
inline constexpr std::string_view kAskMissingWanted = R"(" Specify missing values? [N]:  ", $)";
inline constexpr std::string_view kAskMissingKind =
    R"(" (C)ommon value or variable (S)pecific values? [C]:  ", $)";
inline constexpr std::string_view kAskCommonMissing = R"(" Enter common value:  ", $)";
inline constexpr std::string_view kMissingNotANumber =
    R"(" A missing-value code is a number, as it stands in the data (such as -9).")";
inline constexpr std::string_view kAskMissing =
    R"(" Enter missing value for variable", I3, "  [-1D36]:  ", $)";
inline constexpr std::string_view kAskSystemFile =
    R"(" Enter SYSTAT filename (without .SYS):  ", $)";
inline constexpr std::string_view kAskOverwrite =
    R"(" ** File already exists.", /, "    Do you wish to WRITE OVER it?  ", $)";

// The label lines of a data file.
inline constexpr std::string_view kLabelsCut =
    R"(" End of file encountered while reading labels.")";
// With the number of the line in the file.
inline constexpr std::string_view kLabelLineTooLong =
    R"(" The label line on line ", I1, " goes on past column 1023, where", /, )"
    R"(" its names would be cut off.  End the line with a comma and go on", /, )"
    R"(" with the names on the next line.")";
// With the name as it stands in the label line.
inline constexpr std::string_view kLabelTooLong =
    R"(" Label for variable", I3, " is too long: ", A)";
inline constexpr std::string_view kTooManyVariables =
    R"(" Too many variables.  dcv has a limit of", I3)";
inline constexpr std::string_view kIllegalLabel =
    R"(" Illegal label for variable", I3, ":  ", A12)";
// The line after it that says why the label was refused.
inline constexpr std::string_view kLabelNameTooLong = R"(" The name is longer than 8 characters.")";
inline constexpr std::string_view kLabelFirstNotLetter = R"(" A name must begin with a letter.")";
inline constexpr std::string_view kLabelBadSubscript =
    R"(" A subscript is (0) to (99), without a leading zero.")";
inline constexpr std::string_view kLabelBadCharacter =
    R"(" A name holds only letters, digits and the underscore.")";
inline constexpr std::string_view kDuplicateLabels =
    R"(" Duplicate label for variables", I3, " and", I3, ":  ", 12A1)";

// The conversion.
inline constexpr std::string_view kProgress = R"("+", I5, " cases processed.")";
inline constexpr std::string_view kReadError =
    R"(" Error reading data file.  Processing ceases.", /, )"
    R"(" Last case processed successfully was", I6)";
inline constexpr std::string_view kWriteError =
    R"(" Error writing the SYSTAT file.  Processing ceases.")";
// After kReadError, with the line and the item in quotes.
inline constexpr std::string_view kNotANumber =
    R"(" Line ", I1, " holds ", A, ", which is not a number.")";
// After kReadError, with the line where the case ended.
inline constexpr std::string_view kBeyondSingle =
    R"(" The case ending on line ", I1, " holds a value beyond single precision.")";
// After a read or write error: nothing of the conversion is kept.
inline constexpr std::string_view kNoFileWritten =
    R"(" No .SYS file is written; a file of that name stays as it was.")";
inline constexpr std::string_view kLastCase = R"(" Last case...")";
inline constexpr std::string_view kSingleLabels =
    "1X, 12A1, 3X, 12A1, 3X, 12A1, 3X, 12A1, 3X, 12A1";
inline constexpr std::string_view kSingleValues =
    "1X, G14.7, 1X, G14.7, 1X, G14.7, 1X, G14.7, 1X, G14.7";
inline constexpr std::string_view kDoubleLabels = "5X, 12A1, 10X, 12A1, 10X, 12A1";
inline constexpr std::string_view kDoubleValues = "1X, G21.13, 1X, G21.13, 1X, G21.13";
// Notes before "All done" on data that may not be what the user meant; the
// conversion itself did what it describes. With the number of null values.
inline constexpr std::string_view kNullValuesNote =
    R"(" Note: null values (empty fields) met: ", I1, ".  Each kept the value", /, )"
    R"(" of the case before; a missing value needs a missing-value code.")";
// With the line where the first case that ran across line ends began.
inline constexpr std::string_view kRunOnNote =
    R"(" Note: the data lines hold different numbers of values, so cases ran", /, )"
    R"(" across line ends, first the case that begins on line ", I1, ".")";
// With the number of values after a case's last variable that were left
// out, then the first line that had any.
inline constexpr std::string_view kDroppedNote =
    R"(" Note: values after the last variable of a case were left out: ", I1, ".")";
inline constexpr std::string_view kDroppedFirstLine =
    R"(" The first line with such values is line ", I1, ".")";
// When every data line holds the same number of values, more than the
// label line has names: with the two counts as text.
inline constexpr std::string_view kFewerNamesNote =
    R"(" Note: the label line has fewer names (", A, ") than the data lines have", /, )"
    R"(" values (", A, "); the values past the last name were left out.", /, )"
    R"(" A first column of row names needs a name of its own in the label line.")";
// In double precision, with the number of whole values beyond 2^53 that
// were read as another whole number.
inline constexpr std::string_view kDoubleRoundedNote =
    R"(" Note: whole numbers beyond 9007199254740992 were rounded in double precision: ", I1, ".", /, )"
    R"(" Values that tell cases apart, such as identifiers, need 15 digits or fewer.")";
// In single precision, with the number of whole values beyond 2^24 that
// came out as another whole number (an identifier merged with its neighbour).
inline constexpr std::string_view kSingleRoundedNote =
    R"(" Note: whole numbers beyond 16777216 were rounded in single precision: ", I1, ".", /, )"
    R"(" Values that tell cases apart, such as identifiers, need double precision.")";
inline constexpr std::string_view kAllDone = R"(" dcv.  All done.")";

}  // namespace dcv_messages
