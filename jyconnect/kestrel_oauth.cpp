#include "jyconnect/kestrel_oauth.h"

#include "platform/core/log.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Route {
    std::string name;
    std::shared_ptr<KestrelOAuth::OpenURLHandler> handler;
};

struct Routes {
    std::mutex mutex;
    std::vector<Route> list;
};

Routes& routes() {
    static Routes* state = new Routes;
    return *state;
}

}  // namespace

bool KestrelOAuth::HandleOpenURL(const std::string& url) {
    std::vector<Route> chain;
    {
        auto& state = routes();
        std::lock_guard lock(state.mutex);
        chain = state.list;  // a handler may add or remove handlers
    }
    for (const auto& route : chain) {
        if ((*route.handler)(url)) {
            platform::logEvent("jyconnect", "HandleOpenURL " + url + " -> YES (" + route.name + ")");
            return true;
        }
    }
    platform::logEvent("jyconnect", "HandleOpenURL " + url + " -> NO");
    return false;
}

void KestrelOAuth::addOpenURLHandler(std::string name, OpenURLHandler handler) {
    if (!handler) return;
    auto& state = routes();
    std::lock_guard lock(state.mutex);
    state.list.push_back({std::move(name), std::make_shared<OpenURLHandler>(std::move(handler))});
}

void KestrelOAuth::removeOpenURLHandlers() {
    auto& state = routes();
    std::lock_guard lock(state.mutex);
    state.list.clear();
}

std::shared_ptr<KestrelOAuth> KestrelOAuth::initWithAppId(const std::string& appId,
                                                          std::weak_ptr<KestrelSessionDelegate> delegate) {
    if (appId.empty()) {
        platform::logEvent("jyconnect", "session refused: empty app id");
        return nullptr;
    }
    auto session = std::make_shared<KestrelOAuth>();
    session->appId_ = appId;
    session->delegate_ = std::move(delegate);
    platform::logEvent("jyconnect", "session " + appId);
    return session;
}

bool KestrelOAuth::authorize(const std::vector<std::string>& permissions, bool inSafari) {
    std::string list;
    for (const auto& p : permissions) list += (list.empty() ? "" : ",") + p;
    platform::logEvent("jyconnect", "authorize " + list + (inSafari ? " inSafari=YES" : " inSafari=NO"));
    return true;
}

bool KestrelOAuth::getUserInfo() {
    platform::logEvent("jyconnect", "getUserInfo refused: no script runtime");
    return false;
}
