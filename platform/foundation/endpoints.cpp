#include "platform/foundation/endpoints.h"

#include "platform/core/log.h"
#include "platform/core/planted_state.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform {

namespace {

constexpr std::string_view kShareConfig = "SocialSDK-config.plist";
constexpr std::string_view kJYConnectConfig = "JYConnect-config.plist";

// What each serves is said in the README's table of endpoints, which a test holds to this one.
constexpr EndpointSpec kEndpoints[] = {
    // The share-service client.
    {"share", kShareConfig, "baseURL", "http://share.invalid/"},
    {"sina-mobile-host", kShareConfig, "sinaMobileHost", "m.sina.invalid"},
    {"renren-cookie-domains", kShareConfig, "renrenCookieDomains",
     "renren.invalid,.renren.invalid,graph.renren.invalid"},
    // The JY-connect client and its analytics reporter.
    {"openApiBase", kJYConnectConfig, "openApiBase", "https://openapi.invalid/oauth2.0/"},
    {"analyticsCollector", kJYConnectConfig, "analyticsCollector", "http://analytics.invalid"},
    {"policyServer", kJYConnectConfig, "policyServer", "http://policy.invalid"},
    {"statisticsServer", kJYConnectConfig, "statisticsServer", "http://statistics.invalid"},
    {"plazaStaticServer", kJYConnectConfig, "plazaStaticServer", "http://plaza-static.invalid/"},
    {"portalServer", kJYConnectConfig, "portalServer", "http://portal.invalid"},
    {"loginRedirectURI", kJYConnectConfig, "loginRedirectURI", "http://portal.invalid/connect/redirect"},
    {"networkWatchHost", kJYConnectConfig, "networkWatchHost", "https://jyweb.invalid/"},
    {"jsUpdate", kJYConnectConfig, "jsUpdate", "https://jsupdate.invalid/"},
    // JY messaging.
    {"shareImageServer", kJYConnectConfig, "shareImageServer", "http://shareimage.invalid"},
    {"presenceServer", kJYConnectConfig, "presenceServer", "http://presence.invalid"},
    {"jyInstallPage", kJYConnectConfig, "jyInstallPage", "https://apps.invalid/app/jy"},
    // The Natter client.
    {"natter-appstore", "NatterSDK-config.plist", "AppStoreAddress", "https://appstore.invalid"},
};

constexpr std::string_view kUnknownEndpointAddress = "http://unknown-endpoint.invalid/";

std::mutex& overridesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::string, std::less<>>& overrides() {
    static std::map<std::string, std::string, std::less<>> table;
    return table;
}

}  // namespace

std::span<const EndpointSpec> knownEndpoints() { return kEndpoints; }

const EndpointSpec* findEndpoint(std::string_view name) {
    const auto found =
        std::find_if(std::begin(kEndpoints), std::end(kEndpoints), [&](const EndpointSpec& e) { return e.name == name; });
    return found == std::end(kEndpoints) ? nullptr : found;
}

std::string knownEndpointNames() {
    std::string names;
    for (const auto& endpoint : kEndpoints) names += (names.empty() ? "" : ", ") + std::string(endpoint.name);
    return names;
}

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

std::string checkEndpointOverrideText(std::string_view text) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals + 1 >= text.size())
        return "--endpoint needs NAME=URL, not \"" + std::string(text) + "\"";
    const std::string_view name = text.substr(0, equals);
    if (!findEndpoint(name))
        return "unknown endpoint \"" + std::string(name) + "\" in --endpoint (the endpoints are: " +
               knownEndpointNames() + ")";
    return {};
}

bool setEndpointOverrideFromText(std::string_view text) {
    if (!checkEndpointOverrideText(text).empty()) return false;
    const auto equals = text.find('=');
    setEndpointOverride(text.substr(0, equals), text.substr(equals + 1));
    return true;
}

std::string endpointAddress(std::string_view name, const Bundle& bundle) {
    if (auto set = endpointOverride(name)) return *set;
    const EndpointSpec* endpoint = findEndpoint(name);
    if (!endpoint) {
        logEvent("endpoint", "no endpoint is named \"" + std::string(name) + "\" (a fault of the program); it uses " +
                                 std::string(kUnknownEndpointAddress));
        return std::string(kUnknownEndpointAddress);
    }
    const std::string configFile(endpoint->configFile);
    const std::string builtIn(endpoint->builtIn);
    if (auto path = bundle.pathForResource(configFile)) {
        if (auto bytes = readFile(*path, kMaxPropertyListFileLength)) {
            if (auto plist = readPropertyList(bytes->view())) {
                if (const std::string* value = (*plist)[endpoint->key].stringIf(); value && !value->empty())
                    return *value;
                logEvent("endpoint", configFile + " has no \"" + std::string(endpoint->key) + "\"; endpoint " +
                                         std::string(name) + " uses " + builtIn);
                return builtIn;
            }
        }
        logEvent("endpoint", "cannot read " + configFile + "; endpoint " + std::string(name) + " uses " + builtIn);
        return builtIn;
    }
    logEvent("endpoint", "no " + configFile + " in the bundle; endpoint " + std::string(name) + " uses " + builtIn);
    return builtIn;
}

}  // namespace platform
