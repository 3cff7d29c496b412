// One part pick side by side with the bare script engine, each ending with the avatar redrawn, which is what a person
// waits for: a tap on a cell of the single-person editor's catalogue goes through the window's hit-testing, the
// grid's action, the shared selection state and the editor's layout pass to its page calls, and the editor's web view
// is then drawn as the screen draws it (EditorPick); against the same page loaded in the platform's page alone (the
// same engine and canvas, no web view, no screen) evaluating the same call texts, reading each result as text, and
// drawing its frame at the same size and scale (RawPick). Two cells take turns, so every pick changes the avatar.
// RawPickCalls / EditorPickCalls are the same without the drawing (a bare duktape heap with the page's scripts on the
// bare side). scripts/bench runs them and prints the ratios.
//
// Run by hand (an optimised build without sanitizers; the bundle is bin/resources beside the program):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF -DAVATAR_BENCH=ON
//   ninja -C build-bench bench_pick && build-bench/bin/bench_pick

#include "app/general_data.h"
#include "app/history_file.h"
#include "app/screen_switch.h"
#include "app/view_controller2.h"
#include "bench/bench_folder.h"
#include "catalogue/catalogue_resources.h"
#include "editor/view_controller.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"
#include "platform/ui/render.h"
#include "platform/web/canvas.h"
#include "platform/web/page.h"
#include "platform/web/script_engine.h"
#include "platform/web/web_url.h"

#include <benchmark/benchmark.h>
#include <duktape.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The catalogue's first page (hair): two cells of its second row.
constexpr std::array<platform::Point, 2> kCells{{{160, 420}, {240, 420}}};

void fail(const std::string& why) {
    std::fprintf(stderr, "bench_pick: %s\n", why.c_str());
    std::abort();
}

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
            startCalls = start.messages("script");
        }
        (void)platform::renderView(*editor->webview());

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

std::string readResource(const std::string& name) {
    const auto path = platform::Bundle::main().path() / name;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page's scripts in order: its linked scripts, then its inline ones.
std::vector<std::string> pageScripts(const std::string& page) {
    std::vector<std::string> scripts;
    const std::string src = "<script src=\"";
    for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
        if (page.compare(at, src.size(), src) == 0) {
            const std::size_t start = at + src.size();
            scripts.push_back(readResource(page.substr(start, page.find('"', start) - start)));
        } else {
            const std::size_t start = page.find('>', at) + 1;
            scripts.push_back(page.substr(start, page.find("</script>", start) - start));
        }
    }
    return scripts;
}

// The bare engine: a duktape heap with no more than the page's scripts need to load (a frame request that is kept
// for a later picture, as the web view keeps it), holding the editor page.
struct BarePage {
    BarePage() {
        // The build's duktape asks its heap's user data whether a script is past its time budget; an engine that is
        // evaluating nothing answers no at once.
        ctx = duk_create_heap(nullptr, nullptr, nullptr, &idle, nullptr);
        if (!ctx) fail("no duktape heap");
        evaluate("var frames = []; function requestAnimationFrame(f) { frames.push(f); return frames.length; }"
                 "var window = { innerWidth: 320, innerHeight: 568, devicePixelRatio: 2 };");
        for (const auto& script : pageScripts(readResource("headEdit.html"))) evaluate(script);
    }
    ~BarePage() { duk_destroy_heap(ctx); }

    std::string evaluate(const std::string& script) {
        std::string text;
        if (duk_peval_lstring(ctx, script.data(), script.size()) == 0) {
            if (!duk_is_null_or_undefined(ctx, -1)) text = duk_safe_to_string(ctx, -1);
        } else {
            fail(std::string("the bare page refused a script: ") + duk_safe_to_string(ctx, -1));
        }
        duk_pop(ctx);
        return text;
    }

    platform::ScriptEngine idle;
    duk_context* ctx = nullptr;
};

// The editor page in the platform's page alone: the same engine, document and canvas as the web view's, with the
// viewport of the editor's web view.
struct PlainPage {
    PlainPage() {
        const auto& view = *screen().editor->webview();
        size = view.bounds().size;
        scale = platform::Screen::main().scale();
        const auto path = platform::Bundle::main().path() / "headEdit.html";
        page = platform::Page::create(platform::web::fileURLFromPath(path));
        page->canvases().setViewport(size, scale);
        page->load(readResource("headEdit.html"));
        platform::RunLoop::main().runUntilIdle();
        // The page starts as the editor starts it: the whole default avatar.
        for (const auto& call : screen().startCalls) (void)page->evaluate(call);
        if (!page->canvases().renderFrame(scale)) fail("the plain page drew nothing");
    }
    std::shared_ptr<platform::Page> page;
    platform::Size size;
    double scale = 1;
};

void RawPick(benchmark::State& state) {
    const auto& calls = screen().calls;
    PlainPage plain;
    std::size_t cell = 0;
    for (auto _ : state) {
        for (const auto& call : calls[cell]) {
            auto result = plain.page->evaluate(call);
            benchmark::DoNotOptimize(result);
        }
        benchmark::DoNotOptimize(plain.page->canvases().renderFrame(plain.scale));
        cell = 1 - cell;
    }
}

void EditorPick(benchmark::State& state) {
    auto& editor = screen();
    std::size_t cell = 0;
    for (auto _ : state) {
        editor.pick(cell);
        benchmark::DoNotOptimize(platform::renderView(*editor.editor->webview()));
        cell = 1 - cell;
    }
}

void RawPickCalls(benchmark::State& state) {
    const auto& calls = screen().calls;
    BarePage page;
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
BENCHMARK(RawPickCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EditorPickCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
