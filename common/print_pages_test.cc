#include "common/print_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pages as text: a line's layers joined by "|", lines by "\n", pages
// by "=".
std::string shown(const std::vector<PrintPage>& pages) {
  std::string out;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) out += "=";
    for (const PrintLine& line : pages[p].lines) {
      for (std::size_t k = 0; k < line.layers.size(); ++k)
        out += (k > 0 ? "|" : "") + line.layers[k];
      out += "\n";
    }
  }
  return out;
}

TEST(PrintPages, CarriageControlAsTheTerminalUnitWritesIt) {
  struct Case {
    const char* bytes;
    const char* pages;
  } cases[] = {
      {"", ""},
      {"\r\n\r\n", ""},  // nothing printed: no page
      {" A\r\n B", " A\n B\n"},
      {"\r\n\r\n X\r\n\r\n\r\n", "\n\n X\n"},  // empty lines at a page's end go
      {" ab\r    c", " ab c\n"},               // overprint on blanks joins the layer
      {" ab\r x", " ab| x\n"},                 // overprint on text takes a layer
      {" ab\r x\r y", " ab| x| y\n"},
      {" A\r\n\f\b \r B", " A\n= B\n"},  // the new-page control
      {"\r\n\f\b \r B", " B\n"},         // no empty first page
      {"a\tb\x01\x7f"
       "c",
       "a       bc\n"},  // tab stops of 8; other controls take no room
      {"ab\b\bxy", "ab|xy\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(lay_out_pages(c.bytes)), c.pages) << c.bytes;
}

TEST(PrintPages, WidestLineCountsEveryLayer) {
  EXPECT_EQ(widest_line(lay_out_pages("abc\r\n1234567\f\r        x")), 9u);
  EXPECT_EQ(widest_line({}), 0u);
}

}  // namespace
