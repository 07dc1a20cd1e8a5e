/*
 * HELP and MESSAGE write fixed text to the console through write_records. Each text is a chain of
 * quoted pieces, where "/" ends a record and END ends the text. As the test shows, a "/" right
 * before END leaves an empty record after the last line, and the first character of every record
 * is not printed, so " STRATAFIT" appears as "STRATAFIT".
 */
#include "stratafit/session/help.h"

void help_command(Session& session, const CommandWords&) {
  Unit& console = session.console;
  // The first two calls end in "/" before END, which gives an empty line after the LR line and
  // after the FILENAME line; the third does not, so the later commands follow QUIT directly.
  write_records(
      console,
      R"~(" STRATAFIT commands are:", /, /,)~"
      R"~("   MODEL    <response> =", " CONSTANT + <...independent variables...>", /,)~"
      R"~("   ESTIMATE             ", "fits the specified model to the data", /,)~"
      R"~("   STRATUM  <var name>  ", "identifies variable that specifies strata", /,)~"
      R"~("   LR                   ", "lr statistics for significance of individual variables", /, END)~");
  // Each description starts at a fixed column because every command piece is padded to the same
  // width.
  write_records(
      console,
      R"~("   SWITCH ON|OFF        ", "ON displays coefficients after each iteration", /,)~"
      R"~("   LEVEL <#>            ", "specifies width of confidence intervals, [50,100)", /,)~"
      R"~("   TOL <#>              ", "sets tolerance for MAX ABS((Bi[K]-Bi[K-1])/Bi[K])", /,)~"
      R"~("   CASES                ", "indicates cases precede controls within strata", /,)~"
      R"~("   CONTROLS             ", "indicates controls precede cases within strata", /,)~"
      R"~("   NAMES                ", "displays the names of variables in the active file", /,)~"
      R"~("   FILENAME             ", "displays the name of the active file", /, END)~");
  // In these lines, from OUTPUT * onward, the command and its description are a single piece, and
  // the blanks are spelled out so the columns match the lines above.
  write_records(
      console,
      R"~("   USE <filename>       ", "selects an active file (qualifier .SYS assumed)", /,)~"
      R"~("   SUBMIT <filename>    ", "executes designated batch file (qualifier .CMD assumed)", /,)~"
      R"~("   OUTPUT <filename>    ", "sends output to designated file (qualifier .DAT assumed)", /,)~"
      R"~("   OUTPUT *             sends output to screen", /,)~"
      R"~("   OUTPUT @             sends output to printer", /,)~"
      R"~("   HELP                 displays this screen", /,)~"
      R"~("   MESSAGE              prints message", /,)~"
      R"~("   QUIT                 ends the session", END)~");
  // Commands added since the screen above was drawn.
  write_records(
      console,
      R"~("   EXACT                ", "exact conditional inference for each term", /,)~"
      R"~("   TEST [term + ...]    ", "lr tests refitting the model without each term", /,)~"
      R"~("   FACTOR <var names>   ", "makes variables categorical; alone, none", /,)~"
      R"~("   FIRTH                ", "Firth's penalized likelihood: finite estimates", /,)~"
      R"~("   LIMITS ON|OFF        ", "OFF lifts the limits on strata, subjects and variables", /,)~"
      R"~("   CLUSTER <var name>   ", "robust standard errors by cluster; alone, none", /,)~"
      R"~("   WEIGHT <var name>    ", "a frequency weight for each stratum; alone, none", /,)~"
      R"~("   COUNTS ON|OFF        ", "ON reads the response as a day's count of events", /,)~"
      R"~("   ERRORS CONTINUE|END  ", "CONTINUE: a command file goes on after a failure", /,)~"
      R"~("   SAVE <name>          ", "writes the results as <name>.csv and <name>_model.csv", /,)~"
      R"~("   COMBINE <terms>      ", "a combination such as GALL + GALL*EST, with its OR", /,)~"
      R"~("   PLOT <name>          ", "a forest plot of the last analysis as <name>.svg", END)~");
}

void message_command(Session& session, const CommandWords&) {
  // The leading "/" gives an empty first line, and the "/, /" after the seventh line gives the
  // empty line between the two paragraphs. With the first character dropped, the first paragraph
  // is indented three blanks and the second twelve or thirteen.
  write_records(session.console,
                R"~(/,)~"
                R"~("    STRATAFIT fits conditional logistic regression models to matched", /,)~"
                R"~("    case-control data by maximising the exact conditional likelihood.", /,)~"
                R"~("    The data come from a SYSTAT system file (.SYS).  The records of one", /,)~"
                R"~("    matched set must stand together, and within each set all cases must", /,)~"
                R"~("    come before all controls (CASES) or all controls before all cases", /,)~"
                R"~("    (CONTROLS).  A matched set may hold at most 10 subjects.  Type HELP", /,)~"
                R"~("    for the list of commands.", /, /,)~"
                R"~("             Results go to the screen unless OUTPUT sends them to", /,)~"
                R"~("             a .DAT file or to the printer; messages always stay", /,)~"
                R"~("              on the screen.", /, END)~");
}
