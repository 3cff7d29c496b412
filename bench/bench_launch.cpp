// The launch of the `avatar` program side by side with a bare process: the time from spawning the process until it
// has exited, for
//   RawLaunch        bare_process, which loads the same shared libraries as `avatar` and ends at once;
//   FirstLaunch      `avatar` on a new home folder: the first-launch guide slides in over the home screen;
//   GuideDoneLaunch  `avatar` on a home folder where the guide was gone through: the home screen alone.
// Each also reports the programs' own CPU time per run (the counter "cpu_ms"), which a busy machine disturbs less
// than the real time. Without a control script `avatar` launches, runs its main run loop until it is first idle, hears willTerminate and
// ends (platform/host/host.h), so each run is spawn + launch + first idle point + exit.
// scripts/bench runs it and prints each <Kind>Launch / RawLaunch ratio.
//
// Run by hand (an optimised build without sanitizers; the programs are looked up beside this one):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF -DAVATAR_BENCH=ON
//   ninja -C build-bench bench_launch avatar bare_process && build-bench/bin/bench_launch

#include "bench/bench_folder.h"
#include "bench/bench_spawn.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>


namespace {

// A folder of its own for the whole run, holding the home folders.
struct BenchFolder : bench::TempFolder {
    BenchFolder() : TempFolder("avatar-bench-launch") {}
};

const BenchFolder& folder() {
    static const BenchFolder instance;
    return instance;
}

// The CPU time (user and system) of the programs run, in seconds.
double childCpuSeconds = 0;

// Runs the program with the arguments, standard output and error going nowhere, and answers its exit status; adds
// its CPU time to childCpuSeconds.
int run(const std::filesystem::path& program, const std::vector<std::string>& args) {
    return bench::runProgram(program, args, &childCpuSeconds);
}

// Each home has a pasteboard store of its own, as each install is on a phone of its own: a store shared by the
// hundreds of first launches of a run would fill every device-identity slot, and every later launch would then read a
// hundred slot records that no phone holds.
std::vector<std::string> avatarArgs(const std::filesystem::path& home) {
    return {"--home", home.string(), "--quiet", "--pasteboards", home.string() + "-pasteboards"};
}

// The programs' CPU time per run, in milliseconds.
void reportCpu(benchmark::State& state) {
    if (state.iterations() > 0)
        state.counters["cpu_ms"] = childCpuSeconds * 1000 / static_cast<double>(state.iterations());
}

void RawLaunch(benchmark::State& state) {
    const auto program = bench::binFolder() / "bare_process";
    childCpuSeconds = 0;
    for (auto _ : state)
        if (run(program, {}) != 0) state.SkipWithError("bare_process failed");
    reportCpu(state);
}

void FirstLaunch(benchmark::State& state) {
    const auto program = bench::binFolder() / "avatar";
    int round = 0;
    childCpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto home = folder().path / ("first-" + std::to_string(round++));
        state.ResumeTiming();
        if (run(program, avatarArgs(home)) != 0) state.SkipWithError("avatar failed");
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        std::filesystem::remove_all(home.string() + "-pasteboards", ec);
        state.ResumeTiming();
    }
    reportCpu(state);
}

void GuideDoneLaunch(benchmark::State& state) {
    const auto program = bench::binFolder() / "avatar";
    const auto home = folder().path / "guide-done";
    const auto script = folder().path / "guide.txt";
    std::ofstream(script) << "advance 0.4\nswipe left\nswipe left\ntap Start\nadvance 0.4\n";
    auto args = avatarArgs(home);
    args.insert(args.end(), {"--script", script.string()});
    // Once for the whole run (the benchmark function runs once per repetition).
    static const int guideDone = run(program, args);
    if (guideDone != 0) {
        state.SkipWithError("going through the guide failed");
        return;
    }
    childCpuSeconds = 0;
    for (auto _ : state)
        if (run(program, avatarArgs(home)) != 0) state.SkipWithError("avatar failed");
    reportCpu(state);
}

}  // namespace

BENCHMARK(RawLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FirstLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GuideDoneLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
