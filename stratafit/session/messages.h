// STRATAFIT's messages: the diagnostics, answers, questions and the prompt
// that the session writes to the console, as layouts checked while
// compiling. Each text is written here once, and the manual page quotes
// every one of them (a test holds the two together). The listings of HELP
// and MESSAGE and the banner are screens, kept beside the code that shows
// them.
#pragma once

#include "common/record_format.h"

// ------------------------------------------------------------ command lines

inline constexpr LayoutText kPrompt = R"(" >", $)";
inline constexpr LayoutText kErrorInCommandLine = R"(" Error in command line.")";
inline constexpr LayoutText kCommandLineTooLong = R"(" Command line is too long.")";
inline constexpr LayoutText kCommandLineLongerThan80 =
    R"(" Command line is longer than 80 characters.", /, )"
    R"(" Continue a long command on the next line after a comma.")";
// With the limit of "+" and "*" characters.
inline constexpr LayoutText kTooManyOperators =
    R"(" Too many variable names in MODEL statement.", /, " There is a limit of", I3, ".")";
// With the number of words before the long one.
inline constexpr LayoutText kLabelTooLong = R"(" Label for variable", I3, " is too long.")";
// With the limit of words.
inline constexpr LayoutText kTooManyWords =
    R"(" Command contains too many words.", /, " There is a limit of", I3, ".")";
// With the word's position after the command word and the word itself in
// at least 12 characters.
inline constexpr LayoutText kIllegalLabel = R"(" Illegal label for variable", I3, ":  ", A)";
// The line after it that says why the label was refused.
inline constexpr LayoutText kLabelNameTooLong = R"(" The name is longer than 8 characters.")";
inline constexpr LayoutText kLabelFirstNotLetter = R"(" A name must begin with a letter.")";
inline constexpr LayoutText kLabelBadSubscript =
    R"(" A subscript is (0) to (99), without a leading zero.")";
inline constexpr LayoutText kLabelBadCharacter =
    R"(" A name holds only letters, digits and the underscore.")";

// ------------------------------------------------------ MODEL and STRATUM

inline constexpr LayoutText kNoActiveFile = R"(" There is no active file.")";
// With the name in label form.
inline constexpr LayoutText kUnknownName =
    R"(" The name ", A12, " does not appear in the list of ", "variables.")";
inline constexpr LayoutText kConstantNotFirst =
    R"(" CONSTANT must be the first term in the model.")";
// With the largest number of terms.
inline constexpr LayoutText kTooManyTerms =
    R"(" Too many terms in the model.", /, " A maximum of", I3, " is permitted.")";

// --------------------------------------------------------------------- USE

inline constexpr LayoutText kNoSuchSysFile = R"(" No such .SYS file.")";
inline constexpr LayoutText kNotRectangular = R"(" STRATAFIT works with rectangular data only.")";
inline constexpr LayoutText kUnreadableSysFile = R"(" The file is not a readable .SYS file.")";
inline constexpr LayoutText kTooManyVariables =
    R"(" The .SYS file has more than 200 variables.", /, " STRATAFIT reads at most 200.")";
// A comma-separated file (USE NAME.CSV). Line and column numbers are
// given as texts, in their own length.
inline constexpr LayoutText kNoSuchCsvFile = R"(" No such .CSV file.")";
inline constexpr LayoutText kCsvEmpty = R"(" The .CSV file is empty: it has no line of names.")";
// With the line.
inline constexpr LayoutText kCsvBinary =
    R"(" The .CSV file is not text: line ", A, " holds a byte that text does not.")";
// With the line, its fields and the header's fields.
inline constexpr LayoutText kCsvRagged =
    R"(" Line ", A, " of the .CSV file has ", A, " fields; the line of names has ", A, ".", /, )"
    R"(" No data set is made: mend the line and USE the file again.")";
// With the line, the column, its name and the text.
inline constexpr LayoutText kCsvNotANumber =
    R"(" Line ", A, ", column ", A, " (", A, ") of the .CSV file: """, A, """ is not a number.", /, )"
    R"(" A column that begins with numbers holds numbers, NA, . or empty cells.")";
// With the line.
inline constexpr LayoutText kCsvOpenQuote =
    R"(" A quoted field that begins on line ", A, " of the .CSV file is never closed.")";
// With the column.
inline constexpr LayoutText kCsvNoLetter =
    R"(" Column ", A, " of the .CSV file has no letter in its name.", /, )"
    R"(" Every column needs a name with a letter in it.")";
// With the column and the name.
inline constexpr LayoutText kCsvDuplicateName =
    R"(" Column ", A, " of the .CSV file has the name of an earlier column: ", A)";
inline constexpr LayoutText kCsvTooManyColumns =
    R"(" The .CSV file has more than 200 columns.", /, " STRATAFIT reads at most 200.")";
// After the list of labels: what was made of the file.
inline constexpr LayoutText kCsvSemicolons =
    R"(" Fields are separated by semicolons; a comma is the decimal mark.")";
inline constexpr LayoutText kCsvNamesMapped = R"(" Names made labels:")";
// With the label and the name as the file has it.
inline constexpr LayoutText kCsvNameMapped = R"(3X, A8, 2X, A)";
inline constexpr LayoutText kCsvKeyHeading = R"(" Columns of text, coded in sorted order:")";
// With the label and the codes with their texts.
inline constexpr LayoutText kCsvKey = R"(3X, A8, 2X, A)";
// With the codes not shown.
inline constexpr LayoutText kCsvKeyMore = R"(13X, "and ", A, " more")";
// Above the list of the active file's labels (USE, NAMES).
inline constexpr LayoutText kVariableListHeading =
    R"(" Variables in MYSTAT/SYSTAT file are:", /, END)";

// ---------------------------------------------------------------- settings

// FILENAME, with the name in a field of 59 characters, or of 79 on a line
// of its own.
inline constexpr LayoutText kActiveFileShort = R"(" The active file is ", A59, /, END)";
inline constexpr LayoutText kActiveFileLong = R"(" The active file is ", /, 1X, A79, /, END)";
inline constexpr LayoutText kSwitchOn =
    R"(" The switch is ON.  Coefficients will be printed ", "at every iteration.")";
inline constexpr LayoutText kSwitchOff =
    R"(" The switch is OFF.  Coefficients will NOT be printed ", "at every iteration.")";
inline constexpr LayoutText kLimitsOn =
    R"(" The limits are ON.  Data sets are held to the limits ", "shown at the start.")";
inline constexpr LayoutText kLimitsOff =
    R"(" The limits are OFF.  Data sets and strata of any size ", "are taken.")";
inline constexpr LayoutText kErrorsContinue =
    R"(" Errors are CONTINUE.  A command file goes on after a failed ", "command.")";
inline constexpr LayoutText kErrorsEnd =
    R"(" Errors are END.  A failed command ends its command file.")";
inline constexpr LayoutText kLevelOutOfRange =
    R"(" The level of confidence must be in the range [50,100).")";

// ------------------------------------------------------- OUTPUT and SUBMIT

inline constexpr LayoutText kOutputNameProblem = R"(" Problem with output filename.")";
inline constexpr LayoutText kOverwriteQuestion =
    R"(" File already exists.", /, " Do you want to write over it?  (Y or N):  ", $)";
// OUTPUT to an existing file where no one can answer the question: from a
// pipe, or under STRATAFIT NAME.
inline constexpr LayoutText kOverwrittenUnasked = R"(" File already exists.  It is written over.")";
inline constexpr LayoutText kPrinterNotStarted =
    R"(" The printer could not be started.  Output stays on the screen.")";
inline constexpr LayoutText kSubmitRepeated =
    R"(" This .CMD file has already run in this chain of SUBMITs.", /, )"
    R"(" Running it again would never end.")";
inline constexpr LayoutText kNoSuchCmdFile = R"(" No such .CMD file.")";

// ------------------------------------------------ ESTIMATE, LR and EXACT

inline constexpr LayoutText kNoModel = R"(" No model has been specified.")";
inline constexpr LayoutText kNoStratum = R"(" No stratum variable has been specified.")";
inline constexpr LayoutText kDidNotConverge = R"(/, " STRATAFIT did not converge.")";
// Separation found in the data: the heading, a line for each term whose
// estimate is infinite (its model name padded to 13 columns, then "+",
// "-" or "+/-"), and the advice.
inline constexpr LayoutText kSeparationHeading =
    R"(/, " Cases and controls are separated: the likelihood rises without", /, )"
    R"(" limit, and the estimates of these terms are infinite:")";
inline constexpr LayoutText kSeparatedTerm = R"(3X, A, A)";
inline constexpr LayoutText kSeparationAdvice =
    R"(" + grows without limit, - falls without limit, +/- either way.", /, )"
    R"(" Leave such a term out of the model, combine its categories,", /, )"
    R"(" or use EXACT or FIRTH.")";
// After a fit that failed where the data are not separated: estimates that
// grew while the likelihood stopped rising.
inline constexpr LayoutText kUnboundedHeading =
    R"(" These estimates grew so large that the fit cannot tell them", /, )"
    R"(" from infinite:")";
// One line for each such term, by its model name.
inline constexpr LayoutText kUnboundedTerm = R"(3X, A)";
inline constexpr LayoutText kUnboundedAdvice =
    R"(" Leave such a term out of the model, or combine its categories.")";
inline constexpr LayoutText kNotPositiveDefinite =
    R"(" The information matrix is not positive semi-definite.", /, )"
    R"(" No results can be printed.")";
inline constexpr LayoutText kStratumTooLarge = R"(" A stratum exceeds 10 cases + controls.")";
inline constexpr LayoutText kOverflow =
    R"(" The likelihood overflows at these coefficients.", /, )"
    R"(" Even halved steps reach weights beyond the range:", /, )"
    R"(" rescale predictors whose values are extreme.")";
inline constexpr LayoutText kDegenerate =
    R"(" The data set is degenerate.", /, )"
    R"(" No stratum contains two values for the response variable.")";
// After kDegenerate when a stratum value comes back after other values: the
// records of a stratum are apart, so no run of records holds both groups.
inline constexpr LayoutText kDegenerateUnsorted =
    R"(" A stratum value comes back after other values: sort the file", /, )"
    R"(" by stratum, so that the records of each stratum are together.")";
// With the case code, the control code and the third value.
inline constexpr LayoutText kThreeValues =
    R"(" The dependent variable contains three values...", /, 1X, 3G9.2)";
// Not an error of a command file: the file goes on.
inline constexpr LayoutText kTooLarge = R"(" This data set is too large.", /, END)";
inline constexpr LayoutText kOutOfSequence =
    R"(/, " The data set is out of sequence.", /, )"
    R"(" Either cases must precede controls within each", /, )"
    R"("         stratum or controls must precede cases.")";
inline constexpr LayoutText kEmpty = R"(" Data set empty or all cases contain missing values.")";
inline constexpr LayoutText kDegenerateResponse = R"(" The dependent variable is degenerate.")";
inline constexpr LayoutText kTooManyStrata = R"(" The data set has more than 500 strata.", /, )"
                                             R"(" STRATAFIT allows at most 500.")";
// With the number of whole records before the damage, in six columns or
// after a blank where it needs more.
inline constexpr LayoutText kDamagedSysFile =
    R"(" The .SYS file is cut short or damaged after", A, " records.", /, )"
    R"(" Nothing is fitted: write the file again, with dcv for instance.")";
inline constexpr LayoutText kStepHalving =
    R"(" Full Newton steps diverged; step halving is used.")";
inline constexpr LayoutText kNoBaseFit = R"(" A base model must be fitted first.")";
inline constexpr LayoutText kTooFewTermsForLr =
    R"(" Likelihood ratio statistics are not computed", /, )"
    R"(" when there are fewer than two predictors.")";
// Once in a session, after LR's first table.
inline constexpr LayoutText kLrNote =
    R"(" LR holds the other estimates fixed; TEST refits the model without each term.")";
// With a term as TEST names it.
inline constexpr LayoutText kNotATerm = R"(" ", A, " is not a term of the model.")";
// With a term TEST was asked for and a product of the model that holds it.
inline constexpr LayoutText kProductStays =
    R"(" ", A, " is tested with its product ", A, " left in the model.")";
// Shown while a long computation runs.
inline constexpr LayoutText kExactProgress =
    R"(" EXACT: term", I3, " of", I3, ", stratum", I4, " of", I4)";
// Beyond 9999 strata (LIMITS OFF) the strata take wider fields.
inline constexpr LayoutText kExactProgressWide =
    R"(" EXACT: term", I3, " of", I3, ", stratum", I7, " of", I7)";
// While the case sets of a large stratum (LIMITS OFF) are summed.
inline constexpr LayoutText kExactCaseSetsProgress =
    R"(" EXACT: case sets of stratum", I7, " of", I7)";
inline constexpr LayoutText kExactNoData = R"(" EXACT needs the data set of an ESTIMATE.", /, )"
                                           R"(" Use ESTIMATE first.")";
inline constexpr LayoutText kExactChanged =
    R"(" The model or data set has changed since ESTIMATE.", /, )"
    R"(" Use ESTIMATE again first.")";
inline constexpr LayoutText kFirthNoData = R"(" FIRTH needs the data set of an ESTIMATE.", /, )"
                                           R"(" Use ESTIMATE first.")";
inline constexpr LayoutText kFirthTooManySets =
    R"(" The case sets of the strata need more than 256 MB.", /, )"
    R"(" Use fewer terms, or smaller strata.")";
inline constexpr LayoutText kFirthDidNotConverge =
    R"(/, " FIRTH did not converge.", /, )"
    R"(" Look for a term that is almost a combination of others.")";
// With the number of terms, when the widest term is already binary.
inline constexpr LayoutText kExactTooManyTerms =
    R"(" The exact distribution needs more than 64 MB:", /, )"
    R"(" its", I3, " terms make it grow.", /, )"
    R"(" Use fewer terms.")";
// In place of the table, for a model of the constant alone.
inline constexpr LayoutText kExactNoTerms =
    R"(/, " The model has no terms: EXACT has nothing to infer.")";
// With the term's name.
inline constexpr LayoutText kExactNotWhole =
    R"(" The values of ", A, " are not whole numbers.", /, )"
    R"(" Code the term in classes for EXACT.")";
// With the term's name.
inline constexpr LayoutText kExactTooManyStates =
    R"(" The exact distribution needs more than 64 MB:", /, )"
    R"(" the values of ", A, " make it grow.", /, )"
    R"(" Code the term in fewer classes.")";

// ------------------------------------------------------ SAVE, COMBINE, PLOT

inline constexpr LayoutText kNothingToSave =
    R"(" There are no results to save: use ESTIMATE first.")";
// With the file's name.
inline constexpr LayoutText kSaveFailed =
    R"(" The file ", A, " could not be written.", /,)"
    R"(" Give a name in a folder that exists and may be written to.")";
// With the name of the data set's own CSV file, which SAVE would replace.
inline constexpr LayoutText kSaveOverData =
    R"(" ", A, " is the data set in use: saving would lose it.", /,)"
    R"(" Give SAVE another name.")";
// With the two files' names.
inline constexpr LayoutText kSaved = R"(" Results written to ", A, " and ", A, ".")";
inline constexpr LayoutText kSavedNoModel = R"(" Results written to ", A, ".")";
inline constexpr LayoutText kCombinationUnreadable =
    R"(" COMBINE takes terms of the model joined by + or -, each with an", /, )"
    R"(" optional multiple: COMBINE GALL + GALL*EST, COMBINE 2*AGE10 - SEX.")";
inline constexpr LayoutText kNothingToPlot =
    R"(" There is nothing to plot: use ESTIMATE, EXACT or FIRTH first.")";
// With the file's name.
inline constexpr LayoutText kPlotted = R"(" Forest plot written to ", A, ".")";

// ------------------------------------------------------------------ FACTOR

// With the name, the number of levels and the reference level.
inline constexpr LayoutText kFactorLevels =
    R"(1X, A, " is a factor of", I3, " levels; the reference is the lowest, ", A, ".")";
inline constexpr LayoutText kFactorsCleared = R"(" No variable is a factor now.")";
// The current model was written before FACTOR changed what it stands for.
inline constexpr LayoutText kFactorAtNextModel =
    R"(" The current model is unchanged: type MODEL again for FACTOR to apply.")";
// With the name.
inline constexpr LayoutText kFactorTooManyLevels =
    R"(1X, A, " has more than 50 values.", /, )"
    R"(" A factor has at most 50 levels: group its values first.")";
// With the name and the value.
inline constexpr LayoutText kFactorNotWhole =
    R"(1X, A, " has a value that is not a whole number: ", G14.7, /, )"
    R"(" The levels of a factor are whole numbers from -1E9 to 1E9.")";
// With the name.
inline constexpr LayoutText kFactorOneLevel =
    R"(1X, A, " takes fewer than two values: it cannot be a factor.")";
// With the name.
inline constexpr LayoutText kFactorLabelTooLong =
    R"(1X, A, ": its name, the sign = and a level take more than 12 characters.", /, )"
    R"(" Code the levels with fewer digits.")";
inline constexpr LayoutText kFactorUnreadable =
    R"(" The active file can no longer be read.  USE it again.")";

// ------------------------------------------------- CLUSTER, WEIGHT, COUNTS

inline constexpr LayoutText kClusterCleared = R"(" No cluster variable now.")";
inline constexpr LayoutText kWeightCleared = R"(" No weight variable now.")";
inline constexpr LayoutText kCountsOn =
    R"(" COUNTS is ON.  The response is read as a count of events ", "a day.")";
inline constexpr LayoutText kCountsOff =
    R"(" COUNTS is OFF.  The response is read as case or control.")";
// With the stratum value.
inline constexpr LayoutText kClusterVaries =
    R"(" The cluster variable varies within stratum ", A, ".", /, )"
    R"(" The sets of a stratum belong to one cluster: correct the data.")";
// With the stratum value.
inline constexpr LayoutText kWeightVaries =
    R"(" The weight varies within stratum ", A, ".", /, )"
    R"(" A weight belongs to a stratum: give its records one value.")";
// With the stratum value and the weight.
inline constexpr LayoutText kWeightInvalid = R"(" Stratum ", A, " has the weight ", G14.7, /, )"
                                             R"(" A weight is a whole number of 0 or more.")";
// With the stratum value and the response.
inline constexpr LayoutText kCountInvalid =
    R"(" Stratum ", A, " has a response of ", G14.7, /, )"
    R"(" Under COUNTS the response is a whole number of events, 0 or more.")";
inline constexpr LayoutText kNoEvents = R"(" No day has an event: the counts are all 0.")";
// LR, TEST, EXACT or FIRTH after an ESTIMATE under COUNTS.
inline constexpr LayoutText kNotForCounts =
    R"(" LR, TEST, EXACT and FIRTH take matched sets, not counts.", /, )"
    R"(" Use COUNTS OFF and ESTIMATE again first.")";
// EXACT or FIRTH after an ESTIMATE under WEIGHT.
inline constexpr LayoutText kNotForWeights = R"(" EXACT and FIRTH take no weights.", /, )"
                                             R"(" Use WEIGHT alone and ESTIMATE again first.")";

// ------------------------------------------------------------------ LIMITS

// On the console after the message of a limit that LIMITS OFF lifts.
inline constexpr LayoutText kLimitLifted = R"(" LIMITS OFF lifts this limit.")";
// With the megabytes asked for, rounded up.
inline constexpr LayoutText kNoMemory =
    R"(" There is not enough memory for this data set:", /, )"
    R"(" it needs at least", I8, " MB.  Nothing else is lost.")";

// Any command whose memory ran out: it ends, and the session goes on.
inline constexpr LayoutText kCommandOutOfMemory =
    R"(" There is not enough memory for this command: it is abandoned.", /, )"
    R"(" The active file, the model and the settings are kept.")";

// -------------------------------------------------------------------- QUIT

// The blank record that finishes the console's last line.
inline constexpr LayoutText kClosingLine = R"(" ")";
