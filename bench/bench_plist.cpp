// Reading and writing a property list of 10,000 entries, in XML and in binary form.
//
// Run (an optimised build without sanitizers):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF
//   ninja -C build-bench bench_plist && build-bench/bin/bench_plist

#include "platform/plist/property_list.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace platform;

// Times writing and reading one large dictionary as a property list, in XML and in binary form.
// The list is built once and shared by the four benchmarks, which differ only in direction and
// format. Writing encodes it anew in each iteration, while reading first encodes it outside the
// loop and then parses those same bytes again and again.
constexpr int kEntries = 10000;

// A dictionary whose values take turns through the kinds a property list holds.
Value makeList() {
    Dictionary dict;
    for (int i = 0; i < kEntries; ++i) {
        // Zero padding gives every key the same length, so text order is also number order:
        // entry-00010 follows entry-00009.
        char key[32];
        std::snprintf(key, sizeof key, "entry-%05d", i);
        switch (i % 7) {
            // Widened before multiplying, since the product outgrows 32 bits: 9996 gives
            // 9,996,029,988.
            case 0: dict.set(key, Value(static_cast<std::int64_t>(i) * 1000003)); break;
            case 1: dict.set(key, Value("value number " + std::to_string(i) + " \xC3\xA9")); break;
            case 2: dict.set(key, Value(i / 7.0)); break;
            case 3: dict.set(key, Value(i % 2 == 0)); break;
            // The fill byte is the low byte of i, so entry 263 holds 32 bytes of value 7.
            case 4: dict.set(key, Value(Bytes(std::string(32, static_cast<char>(i))))); break;
            case 5: dict.set(key, Value(Date{600000000.0 + i})); break;
            default: dict.set(key, Value(Array{i, "x", Dictionary{{"n", i}}})); break;
        }
    }
    return Value(std::move(dict));
}

const Value& list() {
    static const Value value = makeList();
    return value;
}

void write(benchmark::State& state, PlistFormat format) {
    for (auto _ : state) {
        auto bytes = writePropertyList(list(), format);
        if (!bytes) state.SkipWithError(bytes.error().message.c_str());
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void read(benchmark::State& state, PlistFormat format) {
    auto bytes = writePropertyList(list(), format);
    if (!bytes) {
        state.SkipWithError(bytes.error().message.c_str());
        // Leaves before the byte count below, which needs an encoded list.
        return;
    }
    for (auto _ : state) {
        auto value = readPropertyList(bytes->view());
        if (!value) state.SkipWithError(value.error().message.c_str());
        benchmark::DoNotOptimize(value);
    }
    // Counts top-level entries only; the items inside the nested arrays are not added.
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes->size()));
}

void BM_WriteXml(benchmark::State& state) { write(state, PlistFormat::Xml); }
void BM_WriteBinary(benchmark::State& state) { write(state, PlistFormat::Binary); }
void BM_ReadXml(benchmark::State& state) { read(state, PlistFormat::Xml); }
void BM_ReadBinary(benchmark::State& state) { read(state, PlistFormat::Binary); }

BENCHMARK(BM_WriteXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
