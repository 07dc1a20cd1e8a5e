/*
 * Lays out printer bytes as pages. lay_out_pages walks the bytes once, keeping a current page and
 * a column. It hands each printable byte to put, which draws it on the first layer of the current
 * line that is blank there. finish_page drops trailing blank lines and keeps a page only if
 * something is left. widest_line scans the finished pages.
 */
#include "common/print_pages.h"

#include <algorithm>

namespace {

// A line counts as blank only when it has no layer. Since put never adds a layer for a space, a
// line of only blanks has none.
bool blank_line(const PrintLine& line) { return line.layers.empty(); }

// Puts `c` at `column` of the line, on the first layer that is blank there.
void put(PrintLine& line, std::size_t column, char c) {
  if (c == ' ') return;  // a blank draws nothing, even over a character
  for (std::string& layer : line.layers) {
    // With " ab\r x", the 'x' at column 1 finds 'a' on layer 0 and starts layer 1 as " x". A 'c'
    // at column 4 goes on layer 0, past its end.
    if (layer.size() <= column || layer[column] == ' ') {
      if (layer.size() <= column) layer.resize(column + 1, ' ');
      layer[column] = c;
      return;
    }
  }
  std::string layer(column + 1, ' ');
  layer[column] = c;
  line.layers.push_back(std::move(layer));
}

void finish_page(std::vector<PrintPage>& pages, PrintPage& page) {
  while (!page.lines.empty() && blank_line(page.lines.back())) page.lines.pop_back();
  if (!page.lines.empty()) pages.push_back(std::move(page));
  page = PrintPage{};
}

}  // namespace

std::vector<PrintPage> lay_out_pages(std::string_view bytes) {
  std::vector<PrintPage> pages;
  PrintPage page;
  page.lines.emplace_back();
  std::size_t column = 0;
  for (const char c : bytes) {
    switch (c) {
      case '\n':
        page.lines.emplace_back();
        column = 0;
        break;
      case '\r':
        column = 0;
        break;
      case '\f':
        finish_page(pages, page);
        page.lines.emplace_back();
        column = 0;
        break;
      case '\b':
        if (column > 0) --column;
        break;
      case '\t':
        // Moves to the next multiple of 8: column 1 goes to 8, and column 8 goes to 16.
        column = (column / 8 + 1) * 8;
        break;
      default:
        // Other control bytes and DEL draw nothing and leave the column as it is.
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') break;
        put(page.lines.back(), column, c);
        ++column;
        break;
    }
  }
  finish_page(pages, page);
  return pages;
}

std::size_t widest_line(const std::vector<PrintPage>& pages) {
  std::size_t widest = 0;
  for (const PrintPage& page : pages) {
    for (const PrintLine& line : page.lines) {
      // No layer ends in a blank, so each layer's size is one past its last printed column: "
      // x" gives 9.
      for (const std::string& layer : line.layers) widest = std::max(widest, layer.size());
    }
  }
  return widest;
}
