#include "natter/nt_api.h"

#include "platform/core/log.h"

#include <mutex>

namespace {

struct Registration {
    std::mutex mutex;
    std::optional<std::string> appId;
    std::optional<std::string> description;
};

Registration& registration() {
    static Registration* state = new Registration;
    return *state;
}

}  // namespace

bool NTApi::registerApp(const std::string& appId, const std::string& description) {
    if (appId.empty()) {
        platform::logEvent("natter", "registerApp refused: no app id");
        return false;
    }
    {
        auto& state = registration();
        std::lock_guard lock(state.mutex);
        state.appId = appId;
        state.description = description;
    }
    platform::logEvent("natter", "registerApp " + appId + " description \"" + description + "\"");
    return true;
}

std::optional<std::string> NTApi::registeredAppId() {
    auto& state = registration();
    std::lock_guard lock(state.mutex);
    return state.appId;
}

std::optional<std::string> NTApi::registeredDescription() {
    auto& state = registration();
    std::lock_guard lock(state.mutex);
    return state.description;
}
