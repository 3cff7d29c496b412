#include "platform/core/planted_state.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Forgets {
    std::mutex mutex;
    std::vector<void (*)()> functions;
};

Forgets& forgets() {
    static auto* all = new Forgets;  // lives as long as the process: hooks may be used while it exits
    return *all;
}

}  // namespace

void forgetAfterEveryTest(void (*forget)()) {
    auto& all = forgets();
    std::lock_guard lock(all.mutex);
    if (std::find(all.functions.begin(), all.functions.end(), forget) == all.functions.end())
        all.functions.push_back(forget);
}

void forgetPlantedState() {
    std::vector<void (*)()> functions;
    {
        auto& all = forgets();
        std::lock_guard lock(all.mutex);
        functions = all.functions;
    }
    for (auto* forget : functions) forget();
}

}  // namespace platform
