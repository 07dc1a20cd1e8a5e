// The bytes a terminal unit writes to the printer, laid out on pages for a
// printer that is drawn on rather than sent text (Windows prints through
// the system's drawing interface). Carriage control arrives as bytes: LF
// starts the next line, CR returns to its first column (what follows
// overprints), FF starts a new page, BS steps back a column, TAB moves to
// the next multiple of 8. Other control bytes take no room.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One printed line: the characters drawn over one another, layer by layer
// (layer 0 first; a later layer holds only the characters overprinted on
// an earlier one, blanks elsewhere). No layer ends in a blank.
struct PrintLine {
  std::vector<std::string> layers;
};

// A page as form feeds divide the text: its lines, without the empty lines
// at its end. Pages with nothing printed on them are left out.
struct PrintPage {
  std::vector<PrintLine> lines;
};

std::vector<PrintPage> lay_out_pages(std::string_view bytes);

// The widest line of all pages, in columns.
std::size_t widest_line(const std::vector<PrintPage>& pages);
