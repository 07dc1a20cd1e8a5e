// Helpers for the estimation tests: where their reference figures and the
// example data files lie, and strata given as group sizes and rows seen as
// the fit reads them.
#pragma once

#include <cstdlib>
#include <span>
#include <string>

#include "stratafit/estimation/likelihood.h"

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

}  // namespace estimation_test
