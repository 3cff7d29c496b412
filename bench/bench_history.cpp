// The history file (Documents "usefile.txt") side by side with the bare engine: reading, writing and replacing one
// record at 10, 1,000 and 10,000 records, through history_file and through raw libplist calls with the same atomic
// write (each write changes the file: two versions of the records take turns). And the history page opened: the
// screen's initHistoryList call until the page has drawn (HistoryPageOpen: the file read into the call, the call, the
// first picture), and what a person waits for after the history button (HistoryScreenPageOpen: the screen made the
// window's root, its page loaded and handed the file's records, and its first picture drawn), both against the floor
// of an open (RawPageOpen): a bare program that reads the file 64 KiB at a time as the screen does, makes the very
// call text the screen evaluates and evaluates it as the program does, on a page that only finds where each record
// lies and draws the same first picture (see kFloorPage). Also at 50,000 records, and with the bare open and the call
// until drawn in turn within every iteration (HistoryPageOpenAlternating).
// scripts/bench runs it and prints each History/Raw ratio.
//
// Run by hand (an optimised build without sanitizers):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF
//   ninja -C build-bench bench_history && build-bench/bin/bench_history

#include "app/avatar_record.h"
#include "app/history_file.h"
#include "bench/alternating.h"
#include "bench/bare_page.h"
#include "bench/bench_folder.h"
#include "history/pic_view_controller.h"
#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/render.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <benchmark/benchmark.h>
#include <duktape.h>
#include <fcntl.h>
#include <malloc.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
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

// The bare engine's open, the floor of the screen's: a program that shares no code with the history file's reader, the
// screen, the script text helpers or the web view. It reads the history file 64 KiB at a time, as the screen does,
// takes the text of each "<string>" element out of the blocks as soon as it is whole (the three references the writer
// uses read back), escapes each into one double-quoted literal of the call the history screen evaluates, made with room
// for the file's size as the screen makes it, and evaluates that call as the program evaluates such a call, without
// compiling it: the function named before "(" is called with the literal's text. Its page, on the bare page of
// bench/bare_page.h (the same duktape build and cairo, a binding of its own), only finds where each record starts and
// ends, with the engine's own search for the separator (the page's way; `split` would make a string of every record,
// work the page never does), keeping the two numbers, and draws the first picture as the history page draws it: the
// newest records that fit the viewport, cut out, read with the pages' record reader and drawn with their avatar
// drawing, three to a row; the picture is composited once into a bitmap of the web view's size. RawPageOpen checks once
// that its call text is the screen's, byte for byte, and that its picture is the screen's.
constexpr std::string_view kFloorPage = R"(
var text = '', bounds = [];
function initHistoryList(list) {
    var separator = ",{'id':", start = 1;
    text = list;
    bounds = [];
    for (var next = list.indexOf(separator, start); next >= 0; next = list.indexOf(separator, start)) {
        bounds.push(start, next);
        start = next + 1;
    }
    bounds.push(start, list.length - 1);
    redrawPage(drawNewest);
    return bounds.length / 2;
}
function drawNewest(ctx, width, height) {
    var count = bounds.length / 2, side = width / 3, shown = Math.min(count, Math.ceil(height / side) * 3);
    for (var i = 0; i < shown; i++) {
        var k = 2 * (count - 1 - i);
        var record = parseRecordText(text.substring(bounds[k], bounds[k + 1]));
        var persons = [personFrom(record.personTagA, 'personTagA')];
        if (has(record, 'personTagB')) persons.push(personFrom(record.personTagB, 'personTagB'));
        AvatarDraw.scene(ctx, persons, (i % 3) * side + 2, Math.floor(i / 3) * side + 2, side - 4, side - 4);
    }
}
)";

// Appends one text of the file (XML references still in it) to a double-quoted script literal: the references read
// back, and what a literal cannot hold as it is escaped as a script writes it. Plain bytes are copied a run at a time.
void bareAppendText(std::string& call, std::string_view text) {
    static const auto special = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 0x20; ++c) table[c] = true;
        for (unsigned char c : std::string_view("&\\\"/\x7F")) table[c] = true;
        return table;
    }();
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t run = i;
        while (i < text.size() && !special[static_cast<unsigned char>(text[i])]) ++i;
        call.append(text, run, i - run);
        if (i == text.size()) break;
        const char c = text[i++];
        if (c == '&') {
            const std::size_t end = text.find(';', i);
            const std::string_view name = text.substr(i, end - i);
            call += name == "amp" ? '&' : name == "lt" ? '<' : '>';
            i = end + 1;
        } else if (c == '\\' || c == '"') {
            call += '\\';
            call += c;
        } else if (c == '/') {
            call += call.back() == '<' ? "\\/" : "/";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(c));
            call += escaped;
        }
    }
}

// The call the history screen evaluates, made from the file read 64 KiB at a time with plain reads, as the screen
// reads it: the call gets room for the file's size first; each "<string>" element's text goes into it once the element
// is whole, and the bytes of an element a block ends in the middle of wait at the front of the buffer for the next
// block (an empty call when the file cannot be opened).
std::string bareCall(const std::string& path) {
    constexpr std::size_t kBlock = 64 * 1024;
    constexpr std::string_view kOpen = "<string>", kClose = "</string>";
    std::string call;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return call;
    struct stat info {};
    call.reserve((::fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0) + 32);
    call += "initHistoryList(\"[";
    std::vector<char> buffer(kBlock);
    std::size_t held = 0;  // the bytes kept from the last block, at the front of the buffer
    bool first = true;
    for (;;) {
        if (buffer.size() < held + kBlock) buffer.resize(held + kBlock);  // an element longer than a block
        ssize_t n = 0;
        do {
            n = ::read(fd, buffer.data() + held, kBlock);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) break;
        const std::string_view bytes(buffer.data(), held + static_cast<std::size_t>(n));
        std::size_t taken = 0;
        for (;;) {
            const std::size_t open = bytes.find(kOpen, taken);
            if (open == std::string_view::npos) {
                // Only what may be the start of an element's tag is kept.
                taken = std::max(taken, bytes.size() - std::min(bytes.size(), kOpen.size() - 1));
                break;
            }
            const std::size_t end = bytes.find(kClose, open + kOpen.size());
            if (end == std::string_view::npos) {
                taken = open;  // the element goes on in the next block
                break;
            }
            if (!first) call += ',';
            first = false;
            bareAppendText(call, bytes.substr(open + kOpen.size(), end - open - kOpen.size()));
            taken = end + kClose.size();
        }
        held = bytes.size() - taken;
        std::memmove(buffer.data(), buffer.data() + taken, held);
    }
    ::close(fd);
    call += "]\");";
    return call;
}

// Evaluates name("text") as the program does: the literal read (its escapes taken back) and the global function
// called with it, in a protected call. Answers the result as an integer (-1 when the call failed).
int bareEvaluate(duk_context* ctx, std::string_view call) {
    const std::size_t open = call.find("(\"");
    const std::size_t close = call.rfind("\")");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) return -1;
    const std::string_view name = call.substr(0, open), literal = call.substr(open + 2, close - open - 2);
    std::string text;
    if (literal.find('\\') != std::string_view::npos) {
        text.reserve(literal.size());
        for (std::size_t i = 0; i < literal.size(); ++i) {
            if (literal[i] != '\\' || i + 1 == literal.size()) {
                text += literal[i];
                continue;
            }
            const char e = literal[++i];
            if (e == 'u' && i + 4 < literal.size()) {
                text += static_cast<char>(std::stoi(std::string(literal.substr(i + 1, 4)), nullptr, 16));
                i += 4;
            } else {
                text += e;
            }
        }
    }
    if (!duk_get_global_lstring(ctx, name.data(), name.size())) return -1;
    if (text.empty()) {
        duk_push_lstring(ctx, literal.data(), literal.size());
    } else {
        duk_push_lstring(ctx, text.data(), text.size());
    }
    const int result = duk_pcall(ctx, 1) == DUK_EXEC_SUCCESS ? duk_get_int(ctx, -1) : -1;
    duk_pop(ctx);
    return result;
}

// The floor's page, loaded (untimed: the screen's page is loaded before its open is timed too) on a viewport of the
// history screen's web view.
std::unique_ptr<bench::BarePage> floorPage() {
    static const std::vector<std::string> scripts = {bench::readResource("avatar_record.js"),
                                                     bench::readResource("avatar_draw.js"), std::string(kFloorPage)};
    return std::make_unique<bench::BarePage>(320, 520, 2, scripts);
}

// The bare engine's open: the file read into the call, the call evaluated, the first picture drawn. False when it did
// not list `count` records.
bool bareOpen(bench::BarePage& page, std::size_t count) {
    const std::string call = bareCall(history_file::path().string());
    const bool listed = bareEvaluate(page.context(), call) == static_cast<int>(count);
    page.draw();
    return listed;
}

// The floor's call text and picture against the screen's, once for each number of records.
void compareWithScreen(benchmark::State& state);

void RawPageOpen(benchmark::State& state) {
    home();
    const auto count = static_cast<std::size_t>(state.range(0));
    rawWrite(records(count));
    compareWithScreen(state);
    for (auto _ : state) {
        state.PauseTiming();
        auto page = floorPage();
        state.ResumeTiming();
        if (!bareOpen(*page, count)) state.SkipWithError("the bare engine did not cut the records");
        state.PauseTiming();  // as the history screen's page goes before its next open is timed
        page.reset();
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
    const auto count = static_cast<std::size_t>(state.range(0));
    HistoryScreen& screen = historyScreen();
    rawWrite(records(count));
    double bareSeconds = 0, systemSeconds = 0;
    for (auto _ : state) {
        auto page = floorPage();
        auto start = Clock::now();
        if (!bareOpen(*page, count)) state.SkipWithError("the bare engine did not cut the records");
        bareSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        page.reset();
        auto history = loadWithoutList(screen);
        start = Clock::now();
        openList(state, *history);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        systemSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    bench::reportAlternating(state, bareSeconds, systemSeconds);
}

void compareWithScreen(benchmark::State& state) {
    HistoryScreen& screen = historyScreen();
    auto history = loadWithoutList(screen);
    platform::LogCapture log;
    history->readFileArray();
    std::string screenCall;
    for (const std::string& script : log.messages("script"))
        if (script.starts_with("initHistoryList(")) screenCall = script;
    platform::ImagePtr picture = platform::renderView(*history->webview1());
    auto page = floorPage();
    const std::string call = bareCall(history_file::path().string());
    if (call != screenCall) return state.SkipWithError("the bare call text is not the screen's");
    if (bareEvaluate(page->context(), call) != static_cast<int>(state.range(0)))
        return state.SkipWithError("the bare engine did not cut the records");
    page->draw();
    if (!picture || picture->pixelWidth() != page->pixelWidth() || picture->pixelHeight() != page->pixelHeight() ||
        picture->pixelForm() != platform::PixelForm::Premultiplied)
        return state.SkipWithError("the screen's picture is not of the bare picture's size and form");
    const auto [differing, worst, painted] = page->compare(picture->drawnPixels().data());
    if (worst > 1 || painted < long(page->pixelWidth()) * page->pixelHeight() / 2) {
        std::fprintf(stderr, "bench_history: the bare picture against the screen's: %ld pixels differ, by at most %d in "
                     "255; %ld painted\n", differing, worst, painted);
        state.SkipWithError("the bare picture is not the screen's");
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
