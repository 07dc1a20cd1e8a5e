// One evaluation of the conditional likelihood on the largest data set the
// limits allow: 20 terms and strata of 10 subjects split 5:5 (252 subsets
// each), as many subjects as the 6200-value store holds beside a case
// record of 22 variables. Each path of the moment updates is timed; the
// counters give evaluations and subsets per second of processor time.
#include <benchmark/benchmark.h>

#include <vector>

#include "stratafit/estimation/core/likelihood.h"

namespace {

constexpr int kTerms = 20;
constexpr int kVariables = 22;
constexpr int kCapacity = 6200;
constexpr int kSubjects = (kCapacity - kVariables) / (kTerms + 2);  // 280
constexpr int kStrata = kSubjects / 10;                             // 28
constexpr int kSubsetsPerStratum = 252;

void evaluate(benchmark::State& state, MomentPath path) {
  if (!moment_path_available(path)) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  std::vector<int> first(kStrata, 5), second(kStrata, 5);
  std::vector<double> x(kStrata * 10 * kTerms);
  unsigned seed = 12345;
  for (double& v : x) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<double>((seed >> 8) % 1000) / 1000.0;
  }
  std::vector<double> b(kTerms);
  for (int r = 0; r < kTerms; ++r) b[r] = 0.05 * (r % 5) - 0.1;
  const StrataView view{kStrata, first, second, kStrata * 10, x};
  Evaluation result;
  for (auto _ : state) {
    const EvaluationStatus status = evaluate_likelihood(view, kTerms, b.data(), result, path);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(result);
  }
  state.counters["evaluations"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["subsets"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStrata * kSubsetsPerStratum,
                         benchmark::Counter::kIsRate);
}
void BM_EvaluateLikelihood(benchmark::State& state) { evaluate(state, MomentPath::fastest); }
void BM_EvaluateLikelihoodPortable(benchmark::State& state) {
  evaluate(state, MomentPath::portable);
}
void BM_EvaluateLikelihoodAvx2(benchmark::State& state) { evaluate(state, MomentPath::avx2); }
void BM_EvaluateLikelihoodAvx512(benchmark::State& state) { evaluate(state, MomentPath::avx512); }
BENCHMARK(BM_EvaluateLikelihood);
BENCHMARK(BM_EvaluateLikelihoodPortable);
BENCHMARK(BM_EvaluateLikelihoodAvx2);
BENCHMARK(BM_EvaluateLikelihoodAvx512);

}  // namespace

BENCHMARK_MAIN();
