/*
 * Connects the JSON facade to its parser and writer and keeps the process-wide proxy hook that
 * writers consult. Each facade call runs one component; on an empty result, takeTrace copies that
 * component's errors into the facade. The hook lives in a single mutex-guarded record shared by
 * all writers.
 */
#include "jyconnect/Common/ksosdk_json.h"

#include <memory>
#include <mutex>

namespace {

struct ProxyState {
    std::mutex mutex;
    KSOSDKProxyForJson proxy;
};

// Allocated on first use and never freed, so the mutex stays alive while other statics are
// destroyed at exit.
ProxyState& proxyState() {
    static auto* state = new ProxyState;
    return *state;
}

}  // namespace

void setKSOSDKProxyForJson(KSOSDKProxyForJson proxy) {
    auto& state = proxyState();
    std::lock_guard lock(state.mutex);
    state.proxy = std::move(proxy);
}

KSOSDKLXJSONWriter::KSOSDKLXJSONWriter() : sdk::JsonWriter(kKSOSDKLXJSONErrorDomain) {
    // Looks the hook up at each call, so a proxy set after this writer was built still takes
    // effect.
    setProxy([](const platform::Value& value) -> std::optional<platform::Value> {
        KSOSDKProxyForJson proxy;
        {
            // Copied under the lock but called after its release: a proxy that itself calls
            // setKSOSDKProxyForJson would otherwise deadlock.
            auto& state = proxyState();
            std::lock_guard lock(state.mutex);
            proxy = state.proxy;
        }
        if (!proxy) return std::nullopt;
        return proxy(value);
    });
}

KSOSDKLXJSON::KSOSDKLXJSON() { setMaxDepth(sdk::JsonBase::kDefaultMaxDepth); }

void KSOSDKLXJSON::takeTrace(const sdk::JsonBase& from, platform::Error* error) {
    trace_ = from.errorTrace();
    // With an empty trace the caller's error keeps its old contents, so failure is told by the
    // empty result.
    if (error && !trace_.empty()) *error = trace_.back();
}

std::optional<platform::Value> KSOSDKLXJSON::objectWithString(std::optional<std::string_view> text) {
    auto value = jsonParser_.objectWithString(text);
    if (!value) takeTrace(jsonParser_, nullptr);
    return value;
}

std::optional<platform::Value> KSOSDKLXJSON::objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                                              platform::Error* error) {
    auto value = allowScalar ? jsonParser_.fragmentWithString(text) : jsonParser_.objectWithString(text);
    if (!value) takeTrace(jsonParser_, error);
    return value;
}

std::optional<std::string> KSOSDKLXJSON::stringWithObject(const platform::Value& value) {
    auto text = jsonWriter_.stringWithObject(value);
    if (!text) takeTrace(jsonWriter_, nullptr);
    return text;
}

std::optional<std::string> KSOSDKLXJSON::stringWithObject(const platform::Value& value, bool allowScalar,
                                                          platform::Error* error) {
    auto text = allowScalar ? jsonWriter_.stringWithFragment(value) : jsonWriter_.stringWithObject(value);
    if (!text) takeTrace(jsonWriter_, error);
    return text;
}
