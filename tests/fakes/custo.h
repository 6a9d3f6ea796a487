#pragma once
// What a piece of work costs, for the tests that hold a walk to a cost in proportion to what it
// goes through: two sizes eight times apart, their costs compared with a wide margin. CPU time
// of the calling thread, the least of a few runs, so that what else the machine runs weighs
// little; never a time compared with a fixed figure.
#include <time.h>

#include <algorithm>

namespace fakes {

// The CPU time this thread has spent, in seconds.
inline double TempoDeCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The least CPU time, in seconds, of `vezes` runs of `trabalho`.
template <typename F>
double MenorCusto(int vezes, F&& trabalho) {
    double menor = 1e9;
    for (int i = 0; i < vezes; ++i) {
        const double inicio = TempoDeCpu();
        trabalho();
        menor = std::min(menor, TempoDeCpu() - inicio);
    }
    return menor;
}

}  // namespace fakes
