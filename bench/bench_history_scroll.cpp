// One scroll step of the history page: a swipe on the page's scroll view (the page hears its scroll position and
// asks for a drawing) and the picture that follows (the page draws the tiles in view), near the end of the list. At
// 10,000 records (HistoryScrollStep) against the same step at 30 records (RawScrollStep, the "bare" side): the step's
// work is the rows in view, whatever the list's length, so the ratio stays near 1. Each step swipes down and the next
// one up again, between the same two resting places at both sizes.
// scripts/bench runs it and prints the ratio.
//
// Run by hand (an optimised build without sanitizers):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF
//   ninja -C build-bench bench_history_scroll && build-bench/bin/bench_history_scroll

#include "app/avatar_record.h"
#include "app/history_file.h"
#include "bench/bench_folder.h"
#include "history/pic_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct BenchHome : bench::TempFolder {
    BenchHome() : TempFolder("avatar-bench-scroll") {
        if (!platform::Home::set(path)) std::abort();
    }
};

// The history screen of the demo's device on a window, its file holding `count` saved avatars, scrolled to its end.
class ScrolledHistory {
public:
    explicit ScrolledHistory(int count) {
        static const BenchHome home;
        static const auto clock = platform::VirtualClock::installNew(0);
        (void)platform::RunLoop::main();
        if (!platform::Device::select("iphone5-ios7").ok()) std::abort();
        history::picViewController::registerNibs();
        std::vector<std::string> records;
        for (int i = 0; i < count; ++i) {
            std::string record = avatar_record::defaultRecord(0);
            record.replace(record.find("'id':") + 5, record.find(',') - record.find("'id':") - 5,
                           std::to_string(i + 1));
            records.push_back(std::move(record));
        }
        if (!history_file::write(records)) std::abort();
        window_ = platform::Window::make(platform::Screen::main().bounds());
        window_->makeKeyAndVisible();
        screen_ = std::make_shared<history::picViewController>(history::picViewController::kNibName);
        window_->setRootViewController(screen_);
        platform::RunLoop::main().runUntilIdle();
        web_ = screen_->webview1();
        scroll_ = web_->scrollView();
        scroll_->setContentOffset(scroll_->maximumContentOffset());
        if (web_->stringByEvaluatingJavaScriptFromString("records.length") != std::to_string(count)) std::abort();
    }

    // One step: a short swipe down, or back up to the end, then the picture.
    void step() {
        scroll_->simulateSwipe({0, down_ ? 40.0 : -40.0});
        down_ = !down_;
        benchmark::DoNotOptimize(platform::renderView(*web_));
        platform::RunLoop::main().runUntilIdle();
    }
    double offset() const { return scroll_->contentOffset().y; }

private:
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<history::picViewController> screen_;
    std::shared_ptr<platform::WebView> web_;
    std::shared_ptr<platform::ScrollView> scroll_;
    bool down_ = true;
};

void run(benchmark::State& state, int count) {
    ScrolledHistory history(count);
    const double end = history.offset();
    history.step();
    if (history.offset() >= end) state.SkipWithError("the swipe did not scroll");
    history.step();
    if (history.offset() != end) state.SkipWithError("the swipe did not come back to the end");
    for (auto _ : state) history.step();
}

void RawScrollStep(benchmark::State& state) { run(state, 30); }
void HistoryScrollStep(benchmark::State& state) { run(state, 10000); }

}  // namespace

BENCHMARK(RawScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HistoryScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
