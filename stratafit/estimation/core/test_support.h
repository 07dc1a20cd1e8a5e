// Helpers for the estimation tests: where their reference figures and the
// example data files lie, and strata given as group sizes and rows seen as
// the fit reads them.
#pragma once

#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "stratafit/estimation/core/likelihood.h"

namespace estimation_test {

// A file under this folder's testdata/ (below SOURCE_DIR when it is set,
// as CTest sets it, else beside this header).
inline std::string testdata(const std::string& name) {
  const char* source = std::getenv("SOURCE_DIR");
  if (source != nullptr) return std::string(source) + "/stratafit/estimation/testdata/" + name;
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/testdata/" + name;
}

// A data file of examples/, which the reference figures were computed from.
inline std::string example(const std::string& name) {
  const char* source = std::getenv("SOURCE_DIR");
  if (source != nullptr) return std::string(source) + "/examples/" + name;
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../../examples/" + name;
}

// Strata of first[k] and second[k] subjects, their rows of `terms` values
// in x, the first group of each stratum first.
inline StrataView view_of(std::span<const int> first, std::span<const int> second,
                          std::span<const double> x, int terms) {
  StrataView v;
  v.strata = static_cast<int>(first.size());
  v.first = first;
  v.second = second;
  v.subjects = static_cast<int>(x.size()) / terms;
  v.x = x;
  return v;
}

// Twelve 1:2 strata with two terms per subject, the first subject of each
// (the case) a little higher on the first term: a small study whose fit,
// LR and TEST all converge.
struct TwelveTriplets {
  std::vector<int> first = std::vector<int>(12, 1);
  std::vector<int> second = std::vector<int>(12, 2);
  std::vector<double> x;
  TwelveTriplets() {
    double v = 0.3;
    for (int t = 0; t < 36; ++t) {
      v = std::fmod(v * 5.7 + 0.11, 1.0);
      x.push_back(v + (t % 3 == 0 ? 0.4 : 0.0));
      v = std::fmod(v * 5.7 + 0.11, 1.0);
      x.push_back(v);
    }
  }
  [[nodiscard]] StrataView view() const { return view_of(first, second, x, 2); }
};

}  // namespace estimation_test
