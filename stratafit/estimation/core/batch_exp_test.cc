#include "stratafit/estimation/core/batch_exp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Every path that runs here gives the library's exp bit for bit: on the
// edges of the range the lanes leave to the library (tiny values,
// underflow, overflow, infinities, NaN), on both sides of each edge, and
// on a million values spread over the range. The lengths leave remainders
// after the last whole vector.
TEST(ExpInPlace, EveryPathGivesTheLibrarysDoubles) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0,
                                -0.0,
                                0x1p-54,
                                -0x1p-54,
                                std::nextafter(0x1p-54, 0.0),
                                -std::nextafter(0x1p-54, 0.0),
                                0x1p-1074,
                                511.99999999999994,
                                512.0,
                                -511.99999999999994,
                                -512.0,
                                std::log(DBL_MAX),
                                709.78,
                                709.79,
                                -708.39,
                                -708.4,
                                -745.13,
                                -745.14,
                                -1000.0,
                                1000.0,
                                inf,
                                -inf,
                                std::numeric_limits<double>::quiet_NaN(),
                                1.0,
                                -1.0,
                                0.5,
                                std::log(2.0),
                                -std::log(2.0) / 256};
  std::uint64_t state = 12345;
  for (int i = 0; i < 1000003; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double u = static_cast<double>(state >> 11) * 0x1p-53;
    // Mostly the weights of a likelihood (eta - top <= 0), some of each sign.
    values.push_back(i % 3 == 0 ? 1500.0 * u - 750.0 : -40.0 * u);
  }
  std::vector<double> want = values;
  for (double& v : want) v = std::exp(v);
  for (const ExpPath path : {ExpPath::fastest, ExpPath::library, ExpPath::avx2, ExpPath::avx512}) {
    if (!exp_path_available(path)) continue;
    for (const std::size_t length :
         {values.size(), std::size_t{1}, std::size_t{7}, std::size_t{13}}) {
      std::vector<double> got(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(length));
      exp_in_place(got, path);
      for (std::size_t i = 0; i < length; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
            << "path " << static_cast<int>(path) << ", exp(" << values[i] << ")";
      }
    }
  }
}

// glibc on x86-64 runs its FMA exp wherever the processor has FMA and AVX2;
// there the lanes must pass their check, or ESTIMATE loses their speed.
TEST(ExpInPlace, LanesRunWhereTheLibraryRunsItsFmaExp) {
#if defined(__GLIBC__) && defined(__x86_64__)
  __builtin_cpu_init();
  const bool fma = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  if (fma) {
    EXPECT_TRUE(exp_path_available(ExpPath::avx2));
  }
  if (fma && __builtin_cpu_supports("avx512f") != 0) {
    EXPECT_TRUE(exp_path_available(ExpPath::avx512));
  }
#else
  EXPECT_FALSE(exp_path_available(ExpPath::avx2));
  EXPECT_FALSE(exp_path_available(ExpPath::avx512));
#endif
}

}  // namespace
