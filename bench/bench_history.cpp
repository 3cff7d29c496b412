// The history file (Documents "usefile.txt") side by side with the bare engine: reading, writing and replacing one
// record at 10, 1,000 and 10,000 records, through history_file and through raw libplist calls with the same atomic
// write. scripts/bench runs it and prints each History/Raw ratio.
//
// Run by hand (an optimised build without sanitizers):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF
//   ninja -C build-bench bench_history && build-bench/bin/bench_history

#include "app/avatar_record.h"
#include "app/history_file.h"
#include "bench/bench_folder.h"
#include "platform/foundation/files.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A home folder of its own for the whole run.
struct BenchHome : bench::TempFolder {
    BenchHome() : TempFolder("avatar-bench") {
        if (!platform::Home::set(path)) std::abort();
    }
};

const BenchHome& home() {
    static const BenchHome instance;
    return instance;
}

// `count` records: the five defaults over and over, each with its own id.
std::vector<std::string> records(std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string record = avatar_record::defaultRecord(static_cast<int>(i % avatar_record::kDefaultRecordCount));
        record.replace(record.find("'id':") + 5, record.find(',') - record.find("'id':") - 5, std::to_string(i + 10));
        out.push_back(std::move(record));
    }
    return out;
}

// ---- the bare engine: libplist and the same atomic write ----

void rawWrite(const std::vector<std::string>& texts) {
    plist_t array = plist_new_array();
    for (const auto& text : texts) plist_array_append_item(array, plist_new_string(text.c_str()));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(array, &xml, &length);
    if (!platform::writeFileAtomically(history_file::path(), std::string_view(xml, length))) std::abort();
    plist_to_xml_free(xml);
    plist_free(array);
}

std::vector<std::string> rawRead() {
    auto bytes = platform::readFile(history_file::path());
    if (!bytes) std::abort();
    plist_t array = nullptr;
    plist_from_xml(bytes->str().c_str(), static_cast<std::uint32_t>(bytes->size()), &array);
    std::vector<std::string> out;
    const std::uint32_t size = plist_array_get_size(array);
    out.reserve(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        char* text = nullptr;
        plist_get_string_val(plist_array_get_item(array, i), &text);
        out.emplace_back(text ? text : "");
        std::free(text);
    }
    plist_free(array);
    return out;
}

void RawWrite(benchmark::State& state) {
    home();
    const auto texts = records(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) rawWrite(texts);
}

void HistoryWrite(benchmark::State& state) {
    home();
    const auto texts = records(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        if (!history_file::write(texts)) state.SkipWithError("write failed");
}

void RawRead(benchmark::State& state) {
    home();
    rawWrite(records(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(rawRead());
}

void HistoryRead(benchmark::State& state) {
    home();
    rawWrite(records(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(history_file::read());
}

// Replacing the last record by key: read, replace, write.
void RawReplace(benchmark::State& state) {
    home();
    const auto texts = records(static_cast<std::size_t>(state.range(0)));
    rawWrite(texts);
    const std::string key = "'id':" + std::to_string(texts.size() + 9) + ",";
    for (auto _ : state) {
        auto current = rawRead();
        for (auto& text : current)
            if (text.find(key) != std::string::npos) text = texts.back();
        rawWrite(current);
    }
}

void HistoryReplace(benchmark::State& state) {
    home();
    const auto texts = records(static_cast<std::size_t>(state.range(0)));
    rawWrite(texts);
    const std::string key = "'id':" + std::to_string(texts.size() + 9) + ",";
    for (auto _ : state)
        if (!history_file::replaceRecord({key}, texts.back())) state.SkipWithError("replace failed");
}

}  // namespace

#define HISTORY_SIZES Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime()
BENCHMARK(RawWrite)->HISTORY_SIZES;
BENCHMARK(HistoryWrite)->HISTORY_SIZES;
BENCHMARK(RawRead)->HISTORY_SIZES;
BENCHMARK(HistoryRead)->HISTORY_SIZES;
BENCHMARK(RawReplace)->HISTORY_SIZES;
BENCHMARK(HistoryReplace)->HISTORY_SIZES;

BENCHMARK_MAIN();
