// Call-heavy page script on the system's script engine (platform::ScriptEngine: duktape with the time budget asked
// between instructions, at calls, inside the built-in functions that loop and by the allocator) against the same
// engine with the instruction-count check alone (Raw*, bench_script_plain.cpp): what the time budget's added checks
// cost a script that does little but call small functions. Four kinds of call: a small function local to the caller, a
// global function, a method of an object, and a recursion. Each benchmark evaluates one call of its script's entry
// with the same count; the "Alternating" ones run the bare engine and the system's in turn within every iteration and
// time both in CPU time of the thread. scripts/bench runs it and prints each Script/Raw ratio.
//
// Run by hand (an optimised build without sanitizers):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF
//   ninja -C build-bench bench_script && build-bench/bin/bench_script

#include "bench/alternating.h"
#include "bench/bench_script_plain.h"
#include "platform/runloop/clock.h"
#include "platform/web/script_engine.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

// The scripts: each defines its entry, which answers a number that both engines must agree on.
constexpr std::string_view kScripts = R"(
function localCalls(n) {
    function add(a, b) { return a + b; }
    var sum = 0;
    for (var i = 0; i < n; i++) sum = add(sum, i);
    return sum;
}
function twice(x) { return x + x; }
function globalCalls(n) {
    var sum = 0;
    for (var i = 0; i < n; i++) sum += twice(i);
    return sum;
}
var counter = { value: 0, bump: function (by) { this.value += by; return this.value; } };
function methodCalls(n) {
    counter.value = 0;
    for (var i = 0; i < n; i++) counter.bump(1);
    return counter.value;
}
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
function recursion(n) { return fib(n); }
'loaded';
)";

// The work: the entry called, and its argument (about ten milliseconds of calls each).
struct Work {
    const char* call;
};
constexpr Work kLocal{"localCalls(300000)"}, kGlobal{"globalCalls(300000)"}, kMethod{"methodCalls(300000)"},
    kRecursion{"recursion(24)"};

constexpr double kBudgetSeconds = 10.0;  // the system's default budget, never reached here

struct RawEngine {
    RawEngine() : engine(bench_plain::makeEngine()) {
        if (bench_plain::run(*engine, kScripts, kBudgetSeconds) != "loaded") std::abort();
    }
    ~RawEngine() { bench_plain::destroyEngine(engine); }
    std::string run(const Work& work) { return bench_plain::run(*engine, work.call, kBudgetSeconds); }
    bench_plain::Engine* engine;
};

struct SystemEngine {
    SystemEngine() {
        if (engine.run(kScripts).text != "loaded") std::abort();
    }
    std::string run(const Work& work) { return engine.run(work.call).text; }
    platform::ScriptEngine engine;
};

// Both engines' answer for the work, checked once to be the same.
std::string expected(const Work& work) {
    RawEngine raw;
    SystemEngine system;
    const std::string answer = raw.run(work);
    if (answer.empty() || answer != system.run(work)) std::abort();
    return answer;
}

template <typename Engine>
void runWork(benchmark::State& state, const Work& work) {
    Engine engine;
    const std::string answer = expected(work);
    for (auto _ : state)
        if (engine.run(work) != answer) state.SkipWithError("a wrong answer");
}

// Both engines in turn within every iteration (the bare one first), each timed in CPU time of the thread, which a busy
// machine disturbs less than the real time; reported as the counters "alt_bare_us" and "alt_system_us".
void alternating(benchmark::State& state, const Work& work) {
    RawEngine raw;
    SystemEngine system;
    const std::string answer = expected(work);
    double bareSeconds = 0, systemSeconds = 0;
    for (auto _ : state) {
        double start = platform::threadCpuSeconds();
        if (raw.run(work) != answer) state.SkipWithError("a wrong answer");
        bareSeconds += platform::threadCpuSeconds() - start;
        start = platform::threadCpuSeconds();
        if (system.run(work) != answer) state.SkipWithError("a wrong answer");
        const double seconds = platform::threadCpuSeconds() - start;
        systemSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    bench::reportAlternating(state, bareSeconds, systemSeconds);
}

void RawLocalCalls(benchmark::State& state) { runWork<RawEngine>(state, kLocal); }
void ScriptLocalCalls(benchmark::State& state) { runWork<SystemEngine>(state, kLocal); }
void ScriptLocalCallsAlternating(benchmark::State& state) { alternating(state, kLocal); }
void RawGlobalCalls(benchmark::State& state) { runWork<RawEngine>(state, kGlobal); }
void ScriptGlobalCalls(benchmark::State& state) { runWork<SystemEngine>(state, kGlobal); }
void ScriptGlobalCallsAlternating(benchmark::State& state) { alternating(state, kGlobal); }
void RawMethodCalls(benchmark::State& state) { runWork<RawEngine>(state, kMethod); }
void ScriptMethodCalls(benchmark::State& state) { runWork<SystemEngine>(state, kMethod); }
void ScriptMethodCallsAlternating(benchmark::State& state) { alternating(state, kMethod); }
void RawRecursion(benchmark::State& state) { runWork<RawEngine>(state, kRecursion); }
void ScriptRecursion(benchmark::State& state) { runWork<SystemEngine>(state, kRecursion); }
void ScriptRecursionAlternating(benchmark::State& state) { alternating(state, kRecursion); }

}  // namespace

#define SCRIPT_WORK Unit(benchmark::kMicrosecond)->UseRealTime()
BENCHMARK(RawLocalCalls)->SCRIPT_WORK;
BENCHMARK(ScriptLocalCalls)->SCRIPT_WORK;
BENCHMARK(RawGlobalCalls)->SCRIPT_WORK;
BENCHMARK(ScriptGlobalCalls)->SCRIPT_WORK;
BENCHMARK(RawMethodCalls)->SCRIPT_WORK;
BENCHMARK(ScriptMethodCalls)->SCRIPT_WORK;
BENCHMARK(RawRecursion)->SCRIPT_WORK;
BENCHMARK(ScriptRecursion)->SCRIPT_WORK;
#define SCRIPT_ALTERNATING Unit(benchmark::kMicrosecond)->UseManualTime()
BENCHMARK(ScriptLocalCallsAlternating)->SCRIPT_ALTERNATING;
BENCHMARK(ScriptGlobalCallsAlternating)->SCRIPT_ALTERNATING;
BENCHMARK(ScriptMethodCallsAlternating)->SCRIPT_ALTERNATING;
BENCHMARK(ScriptRecursionAlternating)->SCRIPT_ALTERNATING;

BENCHMARK_MAIN();
