// The launch of the `avatar` program (after the first-launch guide) with a full share disk cache side by side with
// the same launch over an empty cache, spawn to exit:
//   RawShareCacheLaunch      the cache holds only what the guide's launch left;
//   ValidShareCacheLaunch    10,000 more entries (pictures of the share screens) that expire in a week;
//   ExpiredShareCacheLaunch  10,000 more entries that expired a day ago, their files still there (put back before
//                            each run when a run deleted them, not timed).
// The entries are added to the index with the platform's dictionary writer, as the application writes it. Each also
// reports the program's own CPU time per run (the counter "cpu_ms").
// scripts/bench runs it and prints each ratio (<Kind>ShareCacheLaunch over RawShareCacheLaunch).
//
// Run by hand (an optimised build without sanitizers; the program is looked up beside this one):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF -DAVATAR_BENCH=ON
//   ninja -C build-bench bench_share_cache avatar && build-bench/bin/bench_share_cache

#include "bench/bench_folder.h"
#include "bench/bench_spawn.h"

#include "platform/foundation/file_size_limits.h"
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"
#include "share/client/rz_cache.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 10000;

struct BenchFolder : bench::TempFolder {
    BenchFolder() : TempFolder("avatar-bench-share-cache") {}
};

const BenchFolder& folder() {
    static const BenchFolder instance;
    return instance;
}

double childCpuSeconds = 0;

std::vector<std::string> avatarArgs(const fs::path& home) {
    return {"--home", home.string(), "--quiet", "--pasteboards", (folder().path / "pasteboards").string()};
}

fs::path cacheFolder(const fs::path& home) { return home / "Library" / "Caches" / "avatar" / "RZCache"; }

std::string entryKey(int n) { return "ZILImageLoader-" + std::to_string(1000003ull * static_cast<unsigned>(n)); }

// A home where the guide was gone through, with `entries` more cache entries expiring `lifetime` seconds from now.
fs::path makeHome(const std::string& name, int entries, double lifetime) {
    const fs::path home = folder().path / name;
    const fs::path script = folder().path / "guide.txt";
    std::ofstream(script) << "advance 0.4\nswipe left\nswipe left\nadvance 0.3\ntap Start\nadvance 0.4\n";
    auto args = avatarArgs(home);
    args.insert(args.end(), {"--script", script.string()});
    double ignored = 0;
    if (bench::runProgram(bench::binFolder() / "avatar", args, &ignored) != 0) return {};
    const fs::path cache = cacheFolder(home);
    (void)platform::createDirectories(cache);
    auto index = readPlistDictionaryFile(cache / RZCache::kIndexFileName, platform::kMaxCacheIndexFileLength).valueOr(platform::Dictionary{});
    const platform::Value expiry(platform::Date{platform::Clock::current() + lifetime});
    const std::string picture(2048, 'p');
    for (int n = 0; n < entries; ++n) {
        index.set(entryKey(n), expiry);
        std::ofstream(cache / RZCache::fileNameForKey(entryKey(n)), std::ios::binary) << picture;
    }
    if (!writePlistDictionaryFile(cache / RZCache::kIndexFileName, index).ok()) return {};
    return home;
}

// Puts back the entries' files a run deleted.
void restoreFiles(const fs::path& home, int entries) {
    const fs::path cache = cacheFolder(home);
    const std::string picture(2048, 'p');
    for (int n = 0; n < entries; ++n) {
        const fs::path file = cache / RZCache::fileNameForKey(entryKey(n));
        if (!platform::fileExists(file)) std::ofstream(file, std::ios::binary) << picture;
    }
}

void launches(benchmark::State& state, const fs::path& home, int entries) {
    if (home.empty()) {
        state.SkipWithError("preparing the home folder failed");
        return;
    }
    const fs::path program = bench::binFolder() / "avatar";
    const auto args = avatarArgs(home);
    childCpuSeconds = 0;
    for (auto _ : state) {
        if (bench::runProgram(program, args, &childCpuSeconds) != 0) state.SkipWithError("avatar failed");
        if (entries > 0) {
            state.PauseTiming();
            restoreFiles(home, entries);
            state.ResumeTiming();
        }
    }
    if (state.iterations() > 0)
        state.counters["cpu_ms"] = childCpuSeconds * 1000 / static_cast<double>(state.iterations());
}

void RawShareCacheLaunch(benchmark::State& state) {
    static const fs::path home = makeHome("empty", 0, 0);
    launches(state, home, 0);
}

void ValidShareCacheLaunch(benchmark::State& state) {
    static const fs::path home = makeHome("valid", kEntries, 7 * 86400);
    launches(state, home, kEntries);
}

void ExpiredShareCacheLaunch(benchmark::State& state) {
    static const fs::path home = makeHome("expired", kEntries, -86400);
    launches(state, home, kEntries);
}

}  // namespace

BENCHMARK(RawShareCacheLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ValidShareCacheLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ExpiredShareCacheLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
