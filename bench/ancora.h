#pragma once
// The timing of an anchor: what a benchmark's figure is read against, measured in the same run
// so that the ratio holds on any machine.
#include <chrono>

#include <benchmark/benchmark.h>

namespace bench {

// The microseconds one call of `f` takes, averaged over half a second of calls.
template <typename F>
double MediaUs(F f) {
    using Relogio = std::chrono::steady_clock;
    const auto inicio = Relogio::now();
    int vezes = 0;
    do {
        benchmark::DoNotOptimize(f());
        ++vezes;
    } while (Relogio::now() - inicio < std::chrono::milliseconds(500));
    return std::chrono::duration<double, std::micro>(Relogio::now() - inicio).count() / vezes;
}

// The microseconds each of the `unidades` a run of the benchmark goes through takes.
inline benchmark::Counter UsPorUnidade(const benchmark::State& state, double unidades) {
    return benchmark::Counter(static_cast<double>(state.iterations()) * unidades * 1e-6,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace bench
