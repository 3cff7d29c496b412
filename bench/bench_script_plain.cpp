// The bare side of bench_script.cpp: duktape with the instruction-count check alone (bench/CMakeLists.txt builds it,
// its functions renamed "plainduk_*"). This file sees only that engine; bench_script.cpp sees only the system's.
#include "bench/bench_script_plain.h"

#include AVATAR_PLAIN_NAMES
#include AVATAR_PLAIN_DUKTAPE

#include <cstdlib>
#include <ctime>

namespace {

// The budget of one evaluation, as the system's engine keeps it: the coarse monotonic clock against a deadline, asked
// by the executor every so many instructions (the system's engine reads the CPU clock only once that clock says the
// budget could be spent, which a benchmark's evaluation never reaches).
struct Budget {
    double checkAfter = 0;
};

double coarseSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Every allocation carries its size in front and the heap counts what it holds, as the system's engine does.
struct alignas(16) Header {
    std::size_t size;
};
std::size_t held = 0;

void* allocate(void*, duk_size_t size) {
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!header) return nullptr;
    header->size = size;
    held += size;
    return header + 1;
}

void* reallocate(void* udata, void* pointer, duk_size_t size) {
    if (!pointer) return allocate(udata, size);
    auto* header = static_cast<Header*>(pointer) - 1;
    const std::size_t old = header->size;
    auto* moved = static_cast<Header*>(std::realloc(header, sizeof(Header) + size));
    if (!moved) return nullptr;
    moved->size = size;
    held = held - old + size;
    return moved + 1;
}

void release(void*, void* pointer) {
    if (!pointer) return;
    auto* header = static_cast<Header*>(pointer) - 1;
    held -= header->size;
    std::free(header);
}

}  // namespace

extern "C" int plainduk_time_exceeded(void* udata) {
    auto* budget = static_cast<Budget*>(udata);
    return budget && coarseSeconds() > budget->checkAfter ? 1 : 0;
}

namespace bench_plain {

struct Engine {
    Budget budget;
    duk_context* ctx = nullptr;
};

Engine* makeEngine() {
    auto* engine = new Engine;
    engine->ctx = duk_create_heap(allocate, reallocate, release, &engine->budget, nullptr);
    if (!engine->ctx) std::abort();
    return engine;
}

void destroyEngine(Engine* engine) {
    duk_destroy_heap(engine->ctx);
    delete engine;
}

std::string run(Engine& engine, std::string_view script, double budgetSeconds) {
    engine.budget.checkAfter = coarseSeconds() + budgetSeconds;
    std::string text;
    if (duk_peval_lstring(engine.ctx, script.data(), script.size()) == 0) {
        duk_size_t length = 0;
        const char* bytes = duk_safe_to_lstring(engine.ctx, -1, &length);
        text.assign(bytes, length);
    }
    duk_pop(engine.ctx);
    return text;
}

}  // namespace bench_plain
