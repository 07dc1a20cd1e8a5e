// The vectors that sum strata side by side, one stratum to a lane, and
// which of them this processor runs. The likelihood's enumeration and its
// recursion both use them: the operations are the same for every lane and
// the lanes differ only in their data, so each lane's doubles are those of
// its stratum summed alone, whatever the width.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define STRATAFIT_VECTOR_PATHS 1
#endif

// The compiler's own vector types, so one source serves every width;
// -ffp-contract=off keeps a multiply and an add apart.
typedef double Lanes2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));
typedef double Lanes8 __attribute__((vector_size(64)));

template <class V>
constexpr int lane_count = static_cast<int>(sizeof(V) / sizeof(double));
constexpr int kMostLanes = lane_count<Lanes8>;

// Every lane of `lanes` set to v (no vector passes by value: its ABI
// depends on the instructions a function is compiled for).
template <class V>
[[gnu::always_inline]] inline void set_lanes(V& lanes, double v) {
  for (int l = 0; l < lane_count<V>; ++l) lanes[l] = v;
}

#ifdef STRATAFIT_VECTOR_PATHS
// Whether the processor reports AVX-512F, and AVX2. The wider paths are
// compiled for those instructions alone (no FMA) and called only then.
inline bool processor_has_avx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return has;
}

inline bool processor_has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif
