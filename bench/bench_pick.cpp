// One part pick side by side with a bare program, each ending with the avatar redrawn, which is what a person waits
// for: a tap on a cell of the single-person editor's catalogue goes through the window's hit-testing, the grid's
// action, the shared selection state and the editor's layout pass to its page calls, and the editor's web view is then
// drawn as the screen draws it (EditorPick); against a bare program that shares no code with the platform's web view,
// page or drawing (RawPick): the same duktape build and cairo used directly, the page's own scripts (headEdit.html
// with avatar_record.js and avatar_draw.js) on a minimal binding written for the benchmarks (bench/bare_page.h: a
// canvas and its 2D context as far as the page's drawing needs them, a frame request, the viewport), which evaluates
// the same call texts, runs the frame the page asked for onto its canvas and composites the canvas once into a bitmap
// of the web view's size. Before the first measurement its picture is compared once with the system's for the same
// pick (the same pixels within rounding; the program stops when they differ). Two cells take turns, so every pick
// changes the avatar.
// EditorPickAlternating runs the two sides in turn within every iteration. RawPickCalls / EditorPickCalls are the
// same without the drawing. scripts/bench runs them and prints the ratios.
//
// Run by hand (an optimised build without sanitizers; the bundle is bin/resources beside the program):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF -DAVATAR_BENCH=ON
//   ninja -C build-bench bench_pick && build-bench/bin/bench_pick

#include "app/general_data.h"
#include "app/history_file.h"
#include "app/screen_switch.h"
#include "app/view_controller2.h"
#include "bench/alternating.h"
#include "bench/bare_page.h"
#include "bench/bench_folder.h"
#include "catalogue/catalogue_resources.h"
#include "editor/view_controller.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The catalogue's first page (hair): two cells of its second row.
constexpr std::array<platform::Point, 2> kCells{{{160, 420}, {240, 420}}};

void fail(const std::string& why) {
    std::fprintf(stderr, "bench_pick: %s\n", why.c_str());
    std::abort();
}

// ---- The system: the editor on screen ----

// The editor on screen, as the home screen's man button opens it, on a home folder of its own; and the page calls
// each cell's pick sends.
struct EditorOnScreen {
    EditorOnScreen() {
        clock = platform::VirtualClock::installNew(0);
        (void)platform::RunLoop::main();
        if (!platform::Device::select("iphone5-ios7").ok()) fail("no device profile");
        if (!platform::Home::set(home).ok()) fail("no home folder");
        // The editor's first-run tips count as seen.
        (void)platform::UserDefaults::standard()->setBool("everLaunched2", true);
        (void)platform::UserDefaults::standard()->setBool("firstLaunch2", false);
        catalogue::registerCatalogueResources();
        if (!history_file::seed().ok()) fail("cannot seed the history file");
        ViewController2::registerNibs();
        addScreenRegistrar([] { editor::ViewController::registerScreen(); });
        registerApplicationScreens();

        window = platform::Window::make(platform::Screen::main().bounds());
        window->makeKeyAndVisible();
        editor = std::make_shared<editor::ViewController>("ViewController");
        editor->setSex_ind(1);
        editor->setEdit_index(0);
        GeneralData::sharedInstance().setTwo_ind(0);
        {
            platform::LogCapture start;
            window->setRootViewController(editor);
            platform::RunLoop::main().runUntilIdle();
            // The editor's own calls, from the whole avatar on (the JY-connect session's script package before
            // them went to a page of its own).
            const auto heard = start.messages("script");
            auto first = heard.end();
            for (auto it = heard.begin(); it != heard.end(); ++it)
                if (it->starts_with("initHeadEdit(")) first = it;
            if (first == heard.end()) fail("the editor did not start its page with a whole avatar");
            startCalls.assign(first, heard.end());
        }
        (void)draw();

        // What each cell's pick sends, heard once with a listener on the event log.
        platform::LogCapture log;
        for (std::size_t i = 0; i < kCells.size(); ++i) {
            log.clear();
            pick(i);
            calls[i] = log.messages("script");
            if (calls[i].empty()) fail("a pick sent no page call");
        }
        if (calls[0] == calls[1]) fail("the two cells pick the same part");
    }
    void pick(std::size_t cell) {
        if (!platform::tapAt(*window, kCells[cell]).delivered()) fail("the tap reached no cell");
        platform::RunLoop::main().runUntilIdle();
    }
    // The editor's web view as the screen draws it.
    platform::ImagePtr draw() const { return platform::renderView(*editor->webview()); }

    bench::TempFolder folder{"avatar-bench-pick"};
    std::filesystem::path home = folder.path;
    std::shared_ptr<platform::VirtualClock> clock;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<editor::ViewController> editor;
    std::array<std::vector<std::string>, kCells.size()> calls;
    std::vector<std::string> startCalls;  // what the editor sent its page when it loaded
};

EditorOnScreen& screen() {
    static EditorOnScreen instance;
    return instance;
}

// ---- The bare side: the editor page on the bare page of bench/bare_page.h ----

using bench::BarePage;

// The editor page with the whole avatar the editor started it with, drawn once.
BarePage& barePage() {
    static BarePage* page = [] {
        auto& editor = screen();
        const auto size = editor.editor->webview()->bounds().size;
        auto* made = new BarePage(size.width, size.height, platform::Screen::main().scale(),
                                  bench::pageScripts(bench::readResource("headEdit.html")));
        for (const auto& call : editor.startCalls) made->evaluate(call);
        made->draw();
        return made;
    }();
    return *page;
}

// The bare picture of a pick against the system's, once: the same pixels within rounding (no colour channel of any
// pixel apart by more than 1 in 255).
void compareOnce() {
    static bool compared = false;
    if (compared) return;
    compared = true;
    auto& editor = screen();
    BarePage& page = barePage();
    editor.pick(0);
    platform::ImagePtr system = editor.draw();
    for (const auto& call : editor.calls[0]) (void)page.evaluate(call);
    page.draw();
    const int width = page.pixelWidth(), height = page.pixelHeight();
    if (!system || system->pixelWidth() != width || system->pixelHeight() != height ||
        system->pixelForm() != platform::PixelForm::Premultiplied)
        fail("the system's picture is not of the bare picture's size and form");
    const auto [differing, worst, painted] = page.compare(system->drawnPixels().data());
    std::fprintf(stderr, "bench_pick: the bare picture (%dx%d, %ld pixels painted) against the system's: %ld pixels "
                 "differ, by at most %d in 255\n", width, height, painted, differing, worst);
    if (worst > 1 || painted < long(width) * height / 2) fail("the bare picture is not the system's");
}

void barePick(BarePage& page, std::size_t cell) {
    for (const auto& call : screen().calls[cell]) benchmark::DoNotOptimize(page.evaluate(call));
    page.draw();
}

void RawPick(benchmark::State& state) {
    compareOnce();
    BarePage& page = barePage();
    std::size_t cell = 0;
    for (auto _ : state) {
        barePick(page, cell);
        cell = 1 - cell;
    }
}

void EditorPick(benchmark::State& state) {
    compareOnce();
    auto& editor = screen();
    std::size_t cell = 0;
    for (auto _ : state) {
        editor.pick(cell);
        benchmark::DoNotOptimize(editor.draw());
        cell = 1 - cell;
    }
}

// The two sides in turn within every iteration (the bare one first), so that both meet the same machine state: this
// machine is shared, and a repetition of one side can fall into a slow phase that the other's misses. Each
// repetition reports both sides' mean times (the counters "alt_bare_us" and "alt_system_us", their ratio printed by
// scripts/bench); its time is the system's.
void EditorPickAlternating(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    compareOnce();
    auto& editor = screen();
    BarePage& page = barePage();
    double bareSeconds = 0, systemSeconds = 0;
    std::size_t cell = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        barePick(page, cell);
        bareSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        editor.pick(cell);
        benchmark::DoNotOptimize(editor.draw());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        systemSeconds += seconds;
        state.SetIterationTime(seconds);
        cell = 1 - cell;
    }
    bench::reportAlternating(state, bareSeconds, systemSeconds);
}

// The page calls alone: the bare page evaluates them (its frame request is kept, as the web view keeps it, and never
// drawn); the editor's pick runs up to its page calls.
void RawPickCalls(benchmark::State& state) {
    const auto& calls = screen().calls;
    BarePage& page = barePage();
    std::size_t cell = 0;
    for (auto _ : state) {
        for (const auto& call : calls[cell]) benchmark::DoNotOptimize(page.evaluate(call));
        cell = 1 - cell;
    }
}

void EditorPickCalls(benchmark::State& state) {
    auto& editor = screen();
    std::size_t cell = 0;
    for (auto _ : state) {
        editor.pick(cell);
        cell = 1 - cell;
    }
}

}  // namespace

BENCHMARK(RawPick)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EditorPick)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EditorPickAlternating)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(RawPickCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EditorPickCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
