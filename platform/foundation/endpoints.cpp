#include "platform/foundation/endpoints.h"

#include "platform/core/log.h"
#include "platform/core/planted_state.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

std::mutex& overridesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::string, std::less<>>& overrides() {
    static std::map<std::string, std::string, std::less<>> table;
    return table;
}

}  // namespace

void setEndpointOverride(std::string_view name, std::string_view url) {
    // A test's servers are not the next test's: the test programs' main forgets the overrides after every test.
    forgetAfterEveryTest(&clearEndpointOverrides);
    std::lock_guard lock(overridesMutex());
    overrides().insert_or_assign(std::string(name), std::string(url));
}

std::optional<std::string> endpointOverride(std::string_view name) {
    std::lock_guard lock(overridesMutex());
    auto found = overrides().find(name);
    if (found == overrides().end()) return std::nullopt;
    return found->second;
}

void clearEndpointOverrides() {
    std::lock_guard lock(overridesMutex());
    overrides().clear();
}

bool setEndpointOverrideFromText(std::string_view text) {
    auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals + 1 >= text.size()) return false;
    setEndpointOverride(text.substr(0, equals), text.substr(equals + 1));
    return true;
}

std::string endpointAddress(std::string_view name, std::string_view configFile, std::string_view key,
                            std::string_view builtIn, const Bundle& bundle) {
    if (auto set = endpointOverride(name)) return *set;
    if (auto path = bundle.pathForResource(configFile)) {
        if (auto bytes = readFile(*path, kMaxPropertyListFileLength)) {
            if (auto plist = readPropertyList(bytes->view())) {
                if (const std::string* value = (*plist)[key].stringIf(); value && !value->empty()) return *value;
                logEvent("endpoint", std::string(configFile) + " has no \"" + std::string(key) +
                                         "\"; endpoint " + std::string(name) + " uses " + std::string(builtIn));
                return std::string(builtIn);
            }
        }
        logEvent("endpoint", "cannot read " + std::string(configFile) + "; endpoint " + std::string(name) + " uses " +
                                 std::string(builtIn));
        return std::string(builtIn);
    }
    logEvent("endpoint", "no " + std::string(configFile) + " in the bundle; endpoint " + std::string(name) + " uses " +
                             std::string(builtIn));
    return std::string(builtIn);
}

}  // namespace platform
