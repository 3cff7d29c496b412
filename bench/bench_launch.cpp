// The launch of the `avatar` program side by side with a bare process: the time from spawning the process until it
// has exited, for
//   RawLaunch        bare_process, which loads the same shared libraries as `avatar` and ends at once;
//   FirstLaunch      `avatar` on a new home folder: the first-launch guide slides in over the home screen;
//   GuideDoneLaunch  `avatar` on a home folder where the guide was gone through: the home screen alone.
// Each also reports the programs' own CPU time per run (the counter "cpu_ms"), which a busy machine disturbs less
// than the real time. Without a control script `avatar` launches, runs its main run loop until it is first idle,
// hears willTerminate and ends (platform/host/host.h), so each run is spawn + launch + first idle point + exit.
// scripts/bench runs it and prints each <Kind>Launch / RawLaunch ratio.
//
// Those pairs run their repetitions interleaved, but within a repetition one program runs again and again, which
// leaves the small bare process's runs warmer than any launch. The <Kind>LaunchAlternating benchmarks run the bare
// process and `avatar` one after the other in every iteration, so both meet the same machine state; each repetition
// reports the two sides' mean times (the counters "alt_bare_us" and "alt_system_us", their ratio printed by
// scripts/bench) and its time is avatar's.
//
// Run by hand (an optimised build without sanitizers; the programs are looked up beside this one):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF -DAVATAR_BENCH=ON
//   ninja -C build-bench bench_launch avatar bare_process && build-bench/bin/bench_launch

#include "bench/alternating.h"
#include "bench/bench_folder.h"
#include "bench/bench_spawn.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// The home folder where the guide was gone through, made once for the whole run; nothing when that failed.
std::optional<std::filesystem::path> guideDoneHome() {
    static const std::optional<std::filesystem::path> made = []() -> std::optional<std::filesystem::path> {
        const auto home = folder().path / "guide-done";
        const auto script = folder().path / "guide.txt";
        std::ofstream(script) << "advance 0.4\nswipe left\nswipe left\nadvance 0.3\ntap Start\nadvance 0.4\n";
        auto args = avatarArgs(home);
        args.insert(args.end(), {"--script", script.string()});
        double ignored = 0;
        if (bench::runProgram(bench::binFolder() / "avatar", args, &ignored) != 0) return std::nullopt;
        return home;
    }();
    return made;
}

void GuideDoneLaunch(benchmark::State& state) {
    const auto program = bench::binFolder() / "avatar";
    const auto made = guideDoneHome();
    if (!made) {
        state.SkipWithError("going through the guide failed");
        return;
    }
    const auto home = *made;
    childCpuSeconds = 0;
    for (auto _ : state)
        if (run(program, avatarArgs(home)) != 0) state.SkipWithError("avatar failed");
    reportCpu(state);
}

// Seconds that `run` takes, by the steady clock.
template <typename Run>
double timed(Run run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One iteration: the bare process, then `avatar` with the arguments `argsFor` gives for the iteration (after
// `prepare`, untimed); the iteration's time is avatar's, and the counters hold both sides' mean times.
template <typename Args, typename Prepare>
void alternating(benchmark::State& state, Args argsFor, Prepare prepare) {
    const auto bare = bench::binFolder() / "bare_process";
    const auto program = bench::binFolder() / "avatar";
    double bareSeconds = 0, systemSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        const std::vector<std::string> args = argsFor(round);
        prepare(round);
        double ignored = 0;
        bareSeconds += timed([&] {
            if (bench::runProgram(bare, {}, &ignored) != 0) state.SkipWithError("bare_process failed");
        });
        const double seconds = timed([&] {
            if (bench::runProgram(program, args, &ignored) != 0) state.SkipWithError("avatar failed");
        });
        systemSeconds += seconds;
        state.SetIterationTime(seconds);
        ++round;
    }
    bench::reportAlternating(state, bareSeconds, systemSeconds);
}

void FirstLaunchAlternating(benchmark::State& state) {
    auto home = [](int round) { return folder().path / ("first-alt-" + std::to_string(round)); };
    alternating(
        state, [&](int round) { return avatarArgs(home(round)); },
        [&](int round) {
            if (round == 0) return;
            std::error_code ec;  // the last round's home goes; this round's is new
            std::filesystem::remove_all(home(round - 1), ec);
            std::filesystem::remove_all(home(round - 1).string() + "-pasteboards", ec);
        });
}

void GuideDoneLaunchAlternating(benchmark::State& state) {
    const auto home = guideDoneHome();
    if (!home) {
        state.SkipWithError("going through the guide failed");
        return;
    }
    alternating(state, [&](int) { return avatarArgs(*home); }, [](int) {});
}

}  // namespace

BENCHMARK(RawLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FirstLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GuideDoneLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FirstLaunchAlternating)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(GuideDoneLaunchAlternating)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
