// exp over an array of doubles, bit for bit the C library's exp. Where the
// library is glibc on a processor with FMA and AVX2 (where glibc itself
// runs its FMA exp), the same steps run in the lanes of a vector, eight or
// four at a time: the same table, the same polynomial and the same fused
// operations in the same order, so every result is the library's double.
// A check against the library at first use guards that claim; where it
// fails, and everywhere else (Windows, other processors), each value goes
// through the library's exp one at a time.
#pragma once

#include <span>

enum class ExpPath { fastest, library, avx2, avx512 };

// Whether the path can run here and gives the library's doubles: library
// and fastest always can.
bool exp_path_available(ExpPath path);

// x[i] = exp(x[i]) for every i.
void exp_in_place(std::span<double> x, ExpPath path = ExpPath::fastest);
