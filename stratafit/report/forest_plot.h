// A forest plot of one analysis as plain SVG (no scripts, no fonts beyond
// the generic ones): a row a term with its odds ratio as a square and its
// limits as a line, on a log axis with a line at 1, the term's name at the
// left and its figures at the right, and a title naming the data set, the
// method and the level. A limit at infinity (or 0) is drawn as an arrow to
// the edge of the axis.
#pragma once

#include <string>
#include <vector>

#include "stratafit/report/saved_results.h"

struct ForestAxis {
  double low = 0.1;  // the odds ratios at the axis's ends
  double high = 10;
  double left = 0;  // their x in the picture
  double right = 0;
};

// The axis that holds every finite odds ratio and limit of the rows, and 1,
// widened to whole decades or their halves and fifths.
ForestAxis forest_axis(const std::vector<ResultRow>& rows, double left, double right);

// The x of an odds ratio on the axis (clamped to its ends).
double forest_x(const ForestAxis& axis, double odds_ratio);

// title: the data set, the method and the level, as the heading shows them.
std::string forest_plot_svg(const std::vector<ResultRow>& rows, const std::string& title);
