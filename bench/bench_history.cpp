// The history file (Documents "usefile.txt") side by side with the bare engine: reading, writing and replacing one
// record at 10, 1,000 and 10,000 records, through history_file and through raw libplist calls with the same atomic
// write (each write changes the file: two versions of the records take turns). And the history page opened: the
// screen's initHistoryList call until the page has drawn (HistoryPageOpen: the file read into the call, the call, the
// first picture), and what a person waits for after the history button (HistoryScreenPageOpen: the screen made the
// window's root, its page loaded and handed the file's records, and its first picture drawn), both against a bare
// duktape heap that evaluates a page which only cuts the list into record texts and then the very call text the
// screen evaluates (RawPageOpen): the one script call the open cannot do without. Also at 50,000 records, and
// with the bare open and the call until drawn in turn within every iteration (HistoryPageOpenAlternating).
// scripts/bench runs it and prints each History/Raw ratio.
//
// Run by hand (an optimised build without sanitizers):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF
//   ninja -C build-bench bench_history && build-bench/bin/bench_history

#include "app/avatar_record.h"
#include "app/history_file.h"
#include "bench/bench_folder.h"
#include "history/pic_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/render.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/script_engine.h"
#include "platform/web/script_text.h"

#include <benchmark/benchmark.h>
#include <duktape.h>
#include <malloc.h>
#include <plist/plist.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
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

// The same records with the last one changed (a person's part), so that writing them changes the file.
std::vector<std::string> variant(std::vector<std::string> texts) {
    std::string& last = texts.back();
    last.replace(last.find("'x':0"), 5, "'x':1");
    return texts;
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
    auto bytes = platform::readFile(history_file::path(), platform::kMaxHistoryFileLength);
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
    const std::vector<std::string> versions[2] = {records(static_cast<std::size_t>(state.range(0))),
                                                  variant(records(static_cast<std::size_t>(state.range(0))))};
    std::size_t turn = 0;
    for (auto _ : state) rawWrite(versions[turn++ % 2]);
}

void HistoryWrite(benchmark::State& state) {
    home();
    const std::vector<std::string> versions[2] = {records(static_cast<std::size_t>(state.range(0))),
                                                  variant(records(static_cast<std::size_t>(state.range(0))))};
    std::size_t turn = 0;
    for (auto _ : state)
        if (!history_file::write(versions[turn++ % 2])) state.SkipWithError("write failed");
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
    const std::string replacements[2] = {variant(texts).back(), texts.back()};
    std::size_t turn = 0;
    for (auto _ : state) {
        auto current = rawRead();
        for (auto& text : current)
            if (text.find(key) != std::string::npos) text = replacements[turn % 2];
        rawWrite(current);
        ++turn;
    }
}

void HistoryReplace(benchmark::State& state) {
    home();
    const auto texts = records(static_cast<std::size_t>(state.range(0)));
    rawWrite(texts);
    const std::string key = "'id':" + std::to_string(texts.size() + 9) + ",";
    const std::string replacements[2] = {variant(texts).back(), texts.back()};
    std::size_t turn = 0;
    for (auto _ : state)
        if (!history_file::replaceRecord({key}, replacements[turn++ % 2])) state.SkipWithError("replace failed");
}

// ---- the history page ----

// The bare engine: a fresh duktape heap evaluating a page that only cuts the list into record texts (and takes the
// list's brackets off the first and the last), then the call the history screen evaluates for the same records (their
// texts escaped into a double-quoted string).
constexpr std::string_view kCutOnlyPage = R"(
var records = [];
function initHistoryList(text) {
    records = text.split(",{'id':");
    var last = records.length - 1;
    records[0] = records[0].substring(7);
    records[last] = records[last].substring(0, records[last].length - 1);
    return records.length;
}
)";

// The call text the history screen evaluates for `count` records.
std::string cutOnlyCall(std::size_t count) {
    const auto texts = records(count);
    std::string call = "initHistoryList(\"[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) call += ",";
        call += platform::escapeScriptString(texts[i], '"');
    }
    call += "]\");";
    return call;
}

// The bare engine's open: a fresh heap, the cut-only page, the call. Answers the heap (its teardown is no part of
// the open: the caller destroys it untimed), or null with the benchmark marked failed.
duk_context* cutOnlyOpen(benchmark::State& state, const std::string& call, platform::ScriptEngine& idle) {
    duk_context* ctx = duk_create_heap(nullptr, nullptr, nullptr, &idle, nullptr);
    if (duk_peval_lstring(ctx, kCutOnlyPage.data(), kCutOnlyPage.size()) != 0) {
        state.SkipWithError("the cut-only page did not load");
    } else {
        duk_pop(ctx);
        if (duk_peval_lstring(ctx, call.data(), call.size()) == 0 &&
            duk_get_int(ctx, -1) == static_cast<int>(state.range(0)))
            return ctx;
        state.SkipWithError("the bare engine did not cut the records");
    }
    duk_destroy_heap(ctx);
    return nullptr;
}

void RawPageOpen(benchmark::State& state) {
    const std::string call = cutOnlyCall(static_cast<std::size_t>(state.range(0)));
    platform::ScriptEngine idle;  // the build's duktape asks its heap's user data about the time budget
    for (auto _ : state) {
        duk_context* ctx = cutOnlyOpen(state, call, idle);
        state.PauseTiming();  // as the history screen's page goes before its next open is timed
        if (ctx) duk_destroy_heap(ctx);
        state.ResumeTiming();
    }
}

// The history screen on a window of the demo's device, with the file of `count` records.
struct HistoryScreen {
    HistoryScreen() {
        home();
        clock = platform::VirtualClock::installNew(0);
        (void)platform::RunLoop::main();
        if (!platform::Device::select("iphone5-ios7").ok()) std::abort();
        history::picViewController::registerNibs();
        window = platform::Window::make(platform::Screen::main().bounds());
        window->makeKeyAndVisible();
    }
    // Puts a blank screen in the history screen's place, as a person comes from the home screen: the page of the last
    // open goes (with all its records) before the next open is timed.
    void clear() {
        window->setRootViewController(std::make_shared<platform::ViewController>());
        platform::RunLoop::main().runUntilIdle();
    }
    // Opens the screen and lets its page load; the page is handed the file's records once it has loaded.
    std::shared_ptr<history::picViewController> load() {
        auto screen = std::make_shared<history::picViewController>(history::picViewController::kNibName);
        window->setRootViewController(screen);
        platform::RunLoop::main().runUntilIdle();
        return screen;
    }
    // The page's first picture; answers the number of records the page lists.
    static std::string draw(history::picViewController& screen) {
        benchmark::DoNotOptimize(platform::renderView(*screen.webview1()));
        return screen.webview1()->stringByEvaluatingJavaScriptFromString("records.length");
    }
    std::shared_ptr<platform::VirtualClock> clock;
    std::shared_ptr<platform::Window> window;
};

// The one history screen of the run (its window and device are made once).
HistoryScreen& historyScreen() {
    static HistoryScreen screen;
    return screen;
}

// Loads the history screen's page (untimed) with the file moved aside, so that the page gets no list until the open.
std::shared_ptr<history::picViewController> loadWithoutList(HistoryScreen& screen) {
    const std::filesystem::path file = history_file::path(), aside = file.string() + ".aside";
    screen.clear();
    std::filesystem::rename(file, aside);
    auto history = screen.load();
    std::filesystem::rename(aside, file);
    return history;
}

// The timed open as the history screen does it once its page has loaded: the file read into the initHistoryList call,
// the call, and the page's first picture.
void openList(benchmark::State& state, history::picViewController& history) {
    history.readFileArray();
    if (HistoryScreen::draw(history) != std::to_string(state.range(0)))
        state.SkipWithError("the page did not list the records");
}

void HistoryPageOpen(benchmark::State& state) {
    HistoryScreen& screen = historyScreen();
    rawWrite(records(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        auto history = loadWithoutList(screen);
        state.ResumeTiming();
        openList(state, *history);
    }
}

// The two sides of the open in turn within every iteration (the bare engine first), so that both meet the same
// machine state: a paravirtualised machine here has phases in which everything runs slower for a second or more,
// and the interleaved pair above puts a repetition from such a phase beside one from outside it. Each repetition
// reports both sides' mean times (the counters "alt_bare_us" and "alt_system_us", their ratio printed by
// scripts/bench); its time is the history screen's.
void HistoryPageOpenAlternating(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    HistoryScreen& screen = historyScreen();
    rawWrite(records(static_cast<std::size_t>(state.range(0))));
    const std::string call = cutOnlyCall(static_cast<std::size_t>(state.range(0)));
    platform::ScriptEngine idle;
    double bareSeconds = 0, systemSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        duk_context* ctx = cutOnlyOpen(state, call, idle);
        bareSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (ctx) duk_destroy_heap(ctx);
        auto history = loadWithoutList(screen);
        start = Clock::now();
        openList(state, *history);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        systemSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    if (state.iterations() > 0) {
        const double n = static_cast<double>(state.iterations());
        state.counters["alt_bare_us"] = bareSeconds * 1e6 / n;
        state.counters["alt_system_us"] = systemSeconds * 1e6 / n;
    }
}

// What a person waits for after the history button: the screen made the window's root, its page loaded and handed
// the file's records, and its first picture drawn.
void HistoryScreenPageOpen(benchmark::State& state) {
    HistoryScreen& screen = historyScreen();
    rawWrite(records(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        screen.clear();
        state.ResumeTiming();
        if (HistoryScreen::draw(*screen.load()) != std::to_string(state.range(0)))
            state.SkipWithError("the page did not list the records");
    }
}

}  // namespace

#define HISTORY_SIZES Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime()
BENCHMARK(RawWrite)->HISTORY_SIZES;
BENCHMARK(HistoryWrite)->HISTORY_SIZES;
BENCHMARK(RawRead)->HISTORY_SIZES;
BENCHMARK(HistoryRead)->HISTORY_SIZES;
BENCHMARK(RawReplace)->HISTORY_SIZES;
BENCHMARK(HistoryReplace)->HISTORY_SIZES;
BENCHMARK(RawPageOpen)->HISTORY_SIZES->Arg(50000);
BENCHMARK(HistoryPageOpen)->HISTORY_SIZES->Arg(50000);
BENCHMARK(HistoryScreenPageOpen)->HISTORY_SIZES->Arg(50000);
BENCHMARK(HistoryPageOpenAlternating)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The allocator keeps what is freed for the next allocation: no memory handed back to the system, and no block below
// 32 MiB in a mapping of its own. With glibc's defaults, whether a repetition finds its megabytes already mapped or has
// to fault them in again depends on the sizes the benchmarks before it freed, and both sides of a pair swing with it.
// Set before anything is allocated.
__attribute__((constructor(101))) static void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

BENCHMARK_MAIN();
