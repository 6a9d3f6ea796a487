#pragma once
// What a piece of work costs, for the tests that hold a walk to a cost in proportion to what it
// goes through: two pieces of work compared with a wide margin, never a time compared with a
// fixed figure. CPU time of the calling thread, the least of a few runs taken in turns, so that
// what else the machine runs weighs little and weighs on both alike.
#include <time.h>

#include <algorithm>
#include <cstdio>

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

// How many times `a` costs what `b` costs: the least CPU time of each over `vezes` runs, a
// run of one then a run of the other, so that a busy spell of the machine falls on both. Each
// runs once first, uncounted: the first runs of a process pay for memory it has not touched
// yet (the address sanitiser holds freed memory back for a while), which the later ones reuse.
// The ratio is printed under `nome`, for the record of what a test measured.
template <typename A, typename B>
double RazaoDeCustos(const char* nome, int vezes, A&& a, B&& b) {
    a();
    b();
    double menorA = 1e9, menorB = 1e9;
    for (int i = 0; i < vezes; ++i) {
        menorA = std::min(menorA, MenorCusto(1, a));
        menorB = std::min(menorB, MenorCusto(1, b));
    }
    const double razao = menorA / std::max(menorB, 1e-9);
    std::printf("[razão de custos] %s: %.2f (%.6f s / %.6f s)\n", nome, razao, menorA, menorB);
    return razao;
}

}  // namespace fakes
