// The client libraries' JSON parser side by side with two bare libraries building a tree of the same reply:
//   JsonParseVsNlohmann   against nlohmann-json's plain `json` (keys in a sorted map);
//   JsonParseVsRapidjson  against RapidJSON's DOM (members kept in order, its default allocator);
//   JsonWrite             writing the parsed tree back, against nlohmann-json's order-keeping tree (both write the
//                         members in their order).
// The reply holds `count` friend records (nested objects, strings with escapes and non-ASCII text, numbers, arrays,
// null). The system side is the same work under both names, so that each ratio has its own pair.
// scripts/bench runs it and prints each ratio (Sdk<Work>/<count> over Raw<Work>/<count>).
//
// Run by hand (an optimised build without sanitizers):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF -DAVATAR_BENCH=ON
//   ninja -C build-bench bench_json && build-bench/bin/bench_json

#include "sdk_common/json_codec.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace {

std::string reply(std::size_t count) {
    std::string out = R"({"st":200,"msg":"ok","data":{)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ',';
        out += "\"f" + std::to_string(i) + R"(":{"link_name":"l)" + std::to_string(i) +
               R"(","name":"名字 \u00e9\n","profile_image_url":"http://x.invalid/)" + std::to_string(i) +
               R"(.png","pinyin":"p","score":)" + std::to_string(i * 31) + R"(.25,"verified":true,"tags":[1,2,3,null]})";
    }
    return out + "}}";
}

void sdkParse(benchmark::State& state) {
    const std::string text = reply(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        sdk::JsonParser parser("bench");
        auto value = parser.objectWithString(text);
        if (!value) state.SkipWithError("the reply did not parse");
        benchmark::DoNotOptimize(value);
    }
}

void RawJsonParseVsNlohmann(benchmark::State& state) {
    const std::string text = reply(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
}

void SdkJsonParseVsNlohmann(benchmark::State& state) { sdkParse(state); }

void RawJsonParseVsRapidjson(benchmark::State& state) {
    const std::string text = reply(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document tree;
        tree.Parse(text.c_str(), text.size());
        if (tree.HasParseError()) state.SkipWithError("the reply did not parse");
        benchmark::DoNotOptimize(tree);
    }
}

void SdkJsonParseVsRapidjson(benchmark::State& state) { sdkParse(state); }

// Writing the same tree back: nlohmann's order-keeping tree against ours (both write the members in their order).
void RawJsonWrite(benchmark::State& state) {
    const auto tree = nlohmann::ordered_json::parse(reply(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(tree.dump());
}

void SdkJsonWrite(benchmark::State& state) {
    sdk::JsonParser parser("bench");
    const auto tree = parser.objectWithString(reply(static_cast<std::size_t>(state.range(0))));
    if (!tree) std::abort();
    for (auto _ : state) {
        sdk::JsonWriter writer("bench");
        benchmark::DoNotOptimize(writer.stringWithObject(*tree));
    }
}

}  // namespace

BENCHMARK(RawJsonParseVsNlohmann)->Arg(10)->Arg(1000);
BENCHMARK(SdkJsonParseVsNlohmann)->Arg(10)->Arg(1000);
BENCHMARK(RawJsonParseVsRapidjson)->Arg(10)->Arg(1000);
BENCHMARK(SdkJsonParseVsRapidjson)->Arg(10)->Arg(1000);

BENCHMARK(RawJsonWrite)->Arg(10)->Arg(1000);
BENCHMARK(SdkJsonWrite)->Arg(10)->Arg(1000);

BENCHMARK_MAIN();
