#pragma once
// The report of a benchmark that runs the bare side and the program's side in turn within every iteration: both
// sides' mean times as the counters "alt_bare_us" and "alt_system_us", whose ratio scripts/bench prints.

#include <benchmark/benchmark.h>

namespace bench {

inline void reportAlternating(benchmark::State& state, double bareSeconds, double systemSeconds) {
    if (state.iterations() == 0) return;
    const double n = static_cast<double>(state.iterations());
    state.counters["alt_bare_us"] = bareSeconds * 1e6 / n;
    state.counters["alt_system_us"] = systemSeconds * 1e6 / n;
}

}  // namespace bench
