#pragma once
// What a piece of work costs, for the tests that hold a walk to a cost in proportion to what it
// goes through: two pieces of work compared with a wide margin, never a time compared with a
// fixed figure. CPU time of the calling thread, the least of a few runs taken in turns, so that
// what else the machine runs weighs little and weighs on both alike.
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

// What the address sanitiser has taken from the system for the heap; absent from a build
// without it.
extern "C" std::size_t __sanitizer_get_heap_size() __attribute__((weak));

namespace fakes {

// The heap's size as the address sanitiser counts it; 0 without one.
inline std::size_t TamanhoDoHeap() { return __sanitizer_get_heap_size ? __sanitizer_get_heap_size() : 0; }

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
// run of one then a run of the other, so that a busy spell of the machine falls on both.
// Before those, both run in turns uncounted until a turn leaves the heap no larger than it
// found it (a megabyte aside; 64 turns at most): the address sanitiser holds freed memory back,
// a quarantine of a few hundred megabytes, before it hands it out again, and until then each
// run pays for memory the process has not touched yet, several times what the work itself
// costs. Counted while one of the two already reuses its memory and the other not yet, that
// would weigh on one alone. The ratio is printed under `nome`, for the record of what a test
// measured.
template <typename A, typename B>
double RazaoDeCustos(const char* nome, int vezes, A&& a, B&& b) {
    constexpr std::size_t kFolga = std::size_t{1} << 20;
    for (int volta = 0; volta < 64; ++volta) {
        const std::size_t antes = TamanhoDoHeap();
        a();
        b();
        if (TamanhoDoHeap() <= antes + kFolga) break;
    }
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
