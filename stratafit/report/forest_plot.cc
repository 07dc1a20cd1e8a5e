/*
 * Renders a forest plot of result rows as an SVG document held in a string. forest_axis first
 * scans every positive finite odds ratio and limit, together with 1, and widens that range to
 * round values; forest_x then maps a value onto the axis on a log scale, clamping what falls
 * outside. forest_plot_svg uses both: it writes the title and headings, the axis with its ticks
 * and a dashed line at 1, then one row per term with its square, its limit line, arrows for limits
 * that cannot be placed, and its figures. The small helpers format numbers and escape text for the
 * markup.
 */
#include "stratafit/report/forest_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Picture width and the axis's x span in SVG units; the figures column starts 20 units right of
// kAxisRight.
constexpr double kWidth = 760;
constexpr double kAxisLeft = 200;
constexpr double kAxisRight = 500;
constexpr double kTop = 70;  // the first row's centre
// Row i's centre is at kTop + 28 i.
constexpr double kRowHeight = 28;
constexpr const char* kMarkColour = "#1f4e9c";

// A number as SVG coordinates take it: two decimals.
std::string coordinate(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

// An odds ratio as the right column shows it: three significant figures,
// INF for infinity.
std::string figure(double v) {
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // NaN prints nothing. Otherwise values of 1000 and up, or positive ones under 0.001, take an
  // exponent: 12345 gives 1.23e+04, while 1.5192 gives 1.52 and 0.5 gives 0.5.
  if (std::isnan(v)) return "";
  char buffer[32];
  if (v >= 1000 || (v > 0 && v < 0.001)) {
    std::snprintf(buffer, sizeof buffer, "%.2e", v);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.3g", v);
  }
  return buffer;
}

// Replaces the four characters that would break element text or a double-quoted attribute with
// their entities.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Only values a log axis can place pass: zero, negatives, infinities and NaN are refused.
bool usable(double v) { return std::isfinite(v) && v > 0; }

// The tick values of an axis: 1, 2 and 5 times the powers of ten within it.
std::vector<double> ticks(const ForestAxis& axis) {
  std::vector<double> values;
  // Candidates span whole decades: for low 0.5 and high 20 the exponents run from -1 to 2, and the
  // kept values are 0.5, 1, 2, 5, 10 and 20.
  const int first = static_cast<int>(std::floor(std::log10(axis.low)));
  const int last = static_cast<int>(std::ceil(std::log10(axis.high)));
  for (int e = first; e <= last; ++e) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double v = m * std::pow(10.0, e);
      // The 1e-9 slack keeps a tick that equals an end even when pow rounds it slightly past.
      if (v >= axis.low * (1 - 1e-9) && v <= axis.high * (1 + 1e-9)) values.push_back(v);
    }
  }
  // Over many decades the 2s and 5s crowd the axis.
  if (values.size() > 9) {
    // Keeps only powers of ten; the 1e-9 added before floor stops a power whose log10 rounds just
    // below an integer from being measured against the decade below.
    std::erase_if(values, [](double v) {
      const double m = v / std::pow(10.0, std::floor(std::log10(v) + 1e-9));
      return std::fabs(m - 1) > 1e-6;
    });
  }
  return values;
}

std::string tick_label(double v) {
  char buffer[32];
  // Large and tiny ticks use %g, so 1e6 reads 1e+06; others use four significant figures, so 0.5
  // reads 0.5.
  if (v >= 1e4 || v < 1e-3) {
    std::snprintf(buffer, sizeof buffer, "%g", v);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.4g", v);
  }
  return buffer;
}

// An arrowhead at (x, y) pointing left (-1) or right (+1).
std::string arrow(double x, double y, int direction) {
  // The base lies 8 units behind the tip, against the direction, and spans 5 units above and below
  // y.
  const double back = x - direction * 8;
  return "<polygon points=\"" + coordinate(x) + "," + coordinate(y) + " " + coordinate(back) + "," +
         coordinate(y - 5) + " " + coordinate(back) + "," + coordinate(y + 5) +
         "\" fill=\"black\"/>\n";
}

}  // namespace

ForestAxis forest_axis(const std::vector<ResultRow>& rows, double left, double right) {
  // Both ends start at 1, so the axis always holds 1; rows without a usable value leave the range
  // at 1 to 1.
  double low = 1;
  double high = 1;
  for (const ResultRow& r : rows) {
    for (const double v : {r.odds_ratio, r.or_lower, r.or_upper}) {
      if (!usable(v)) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  // The ends go out to the next 1, 2 or 5 times a power of ten.
  const auto step_down = [](double v) {
    // Largest of 1, 2 or 5 times the value's decade not above it: 0.37 gives 0.2.
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    for (const double m : {5.0, 2.0, 1.0}) {
      if (m * p <= v) return m * p;
    }
    return p;
  };
  const auto step_up = [](double v) {
    // Smallest of 1, 2, 5 or 10 times the value's decade not below it: 3.7 gives 5.
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
      if (m * p >= v) return m * p;
    }
    return 10 * p;
  };
  ForestAxis axis;
  // The clamps keep the logs taken in forest_x finite.
  axis.low = std::max(step_down(low), 1e-300);
  axis.high = std::min(step_up(high), 1e300);
  // Low never exceeds 1 and high never falls below it, so these catch an end left exactly at 1 and
  // keep the line at 1 inside the axis; with no usable values the axis is 0.5 to 2.
  if (axis.low >= 1) axis.low = 0.5;
  if (axis.high <= 1) axis.high = 2;
  axis.left = left;
  axis.right = right;
  return axis;
}

double forest_x(const ForestAxis& axis, double odds_ratio) {
  // The negated tests send NaN, zero, -INF and anything at or below low to the left end, and +INF
  // and anything at or above high to the right end.
  if (!(odds_ratio > axis.low)) return axis.left;
  if (!(odds_ratio < axis.high)) return axis.right;
  // Linear in the log: on an axis from 0.5 to 2 drawn from 200 to 500, an odds ratio of 1 gives f
  // = 0.5 and x = 350.
  const double f =
      (std::log(odds_ratio) - std::log(axis.low)) / (std::log(axis.high) - std::log(axis.low));
  return axis.left + f * (axis.right - axis.left);
}

std::string forest_plot_svg(const std::vector<ResultRow>& rows, const std::string& title) {
  const ForestAxis axis = forest_axis(rows, kAxisLeft, kAxisRight);
  // The axis line sits half a row below the last row's centre; with three rows that is 70 + 56 +
  // 14 = 140.
  const double bottom = kTop + kRowHeight * (static_cast<double>(rows.size()) - 0.5);
  // The 60 units below the axis hold the tick labels at +19 and the axis title at +40.
  const double height = bottom + 60;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + coordinate(kWidth) +
         "\" height=\"" + coordinate(height) + "\" viewBox=\"0 0 " + coordinate(kWidth) + " " +
         coordinate(height) + "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"13\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"20\" y=\"28\" font-size=\"15\" font-weight=\"bold\">" + escaped(title) +
         "</text>\n";
  svg += "<text x=\"20\" y=\"50\" font-weight=\"bold\">Term</text>\n";
  svg += "<text x=\"" + coordinate(kAxisRight + 20) +
         "\" y=\"50\" font-weight=\"bold\">Odds ratio (limits)</text>\n";

  // The axis, its ticks and the line at 1.
  const double top = kTop - kRowHeight / 2;
  svg += "<line x1=\"" + coordinate(axis.left) + "\" y1=\"" + coordinate(bottom) + "\" x2=\"" +
         coordinate(axis.right) + "\" y2=\"" + coordinate(bottom) +
         "\" stroke=\"black\" stroke-width=\"1\"/>\n";
  for (const double t : ticks(axis)) {
    const double x = forest_x(axis, t);
    svg += "<line x1=\"" + coordinate(x) + "\" y1=\"" + coordinate(bottom) + "\" x2=\"" +
           coordinate(x) + "\" y2=\"" + coordinate(bottom + 5) +
           "\" stroke=\"black\" stroke-width=\"1\"/>\n";
    svg += "<text class=\"tick\" x=\"" + coordinate(x) + "\" y=\"" + coordinate(bottom + 19) +
           "\" text-anchor=\"middle\">" + tick_label(t) + "</text>\n";
  }
  const double one = forest_x(axis, 1);
  svg += "<line x1=\"" + coordinate(one) + "\" y1=\"" + coordinate(top) + "\" x2=\"" +
         coordinate(one) + "\" y2=\"" + coordinate(bottom) +
         "\" stroke=\"#888888\" stroke-width=\"1\" stroke-dasharray=\"4,3\"/>\n";
  svg += "<text x=\"" + coordinate((axis.left + axis.right) / 2) + "\" y=\"" +
         coordinate(bottom + 40) + "\" text-anchor=\"middle\">Odds ratio (log scale)</text>\n";

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ResultRow& r = rows[i];
    // The text baseline at y + 4 centres the 13-unit font on the row's line.
    const double y = kTop + kRowHeight * static_cast<double>(i);
    svg += "<text x=\"20\" y=\"" + coordinate(y + 4) + "\">" + escaped(r.term) + "</text>\n";
    // A row whose odds ratio cannot be placed gets its name and a note, but no mark and no limits.
    if (!usable(r.odds_ratio)) {
      svg += "<text x=\"" + coordinate(kAxisRight + 20) + "\" y=\"" + coordinate(y + 4) +
             "\">not estimated</text>\n";
      continue;
    }
    // Limits are drawn only when neither is NaN; an infinite or zero limit is still drawn, clamped
    // to the axis end, with an arrow there.
    const bool limits = !std::isnan(r.or_lower) && !std::isnan(r.or_upper);
    if (limits) {
      const double x1 = forest_x(axis, r.or_lower);
      const double x2 = forest_x(axis, r.or_upper);
      svg += "<line x1=\"" + coordinate(x1) + "\" y1=\"" + coordinate(y) + "\" x2=\"" +
             coordinate(x2) + "\" y2=\"" + coordinate(y) +
             "\" stroke=\"black\" stroke-width=\"1.5\"/>\n";
      if (!usable(r.or_lower)) svg += arrow(x1, y, -1);
      if (!usable(r.or_upper)) svg += arrow(x2, y, +1);
    }
    const double x = forest_x(axis, r.odds_ratio);
    // A 10 by 10 square centred on the estimate, drawn after the limit line so it lies on top of
    // it.
    svg += "<rect class=\"mark\" x=\"" + coordinate(x - 5) + "\" y=\"" + coordinate(y - 5) +
           "\" width=\"10\" height=\"10\" fill=\"" + kMarkColour + "\"/>\n";
    std::string text = figure(r.odds_ratio);
    if (limits) {
      // A lower limit that is positive or infinite prints as a figure (-INF for minus infinity);
      // any other, such as 0, prints as 0.
      text += " (" + (usable(r.or_lower) || std::isinf(r.or_lower) ? figure(r.or_lower) : "0") +
              ", " + figure(r.or_upper) + ")";
    }
    svg += "<text x=\"" + coordinate(kAxisRight + 20) + "\" y=\"" + coordinate(y + 4) + "\">" +
           escaped(text) + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}
