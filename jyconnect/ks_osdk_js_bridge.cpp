#include "jyconnect/ks_osdk_js_bridge.h"

#include "platform/core/format.h"
#include "platform/web/web_view.h"

namespace {

struct BridgeState {
    std::shared_ptr<KSOSDKJSBridge> instance;
    std::map<std::string, KestrelParams> userDictionary;
    std::map<std::string, APIResponsePtr> responseDictionary;
};

BridgeState& state() {
    static auto* s = new BridgeState;
    return *s;
}

}  // namespace

std::shared_ptr<KSOSDKJSBridge> KSOSDKJSBridge::shareInstance() { return state().instance; }

std::shared_ptr<KSOSDKJSBridge> KSOSDKJSBridge::installOverWebView(std::shared_ptr<platform::WebView> webView) {
    auto& s = state();
    s.instance.reset();
    s.userDictionary.clear();
    s.responseDictionary.clear();
    if (!webView) return nullptr;
    s.instance = std::make_shared<KSOSDKJSBridge>(std::move(webView));
    return s.instance;
}

void KSOSDKJSBridge::clearShareInstance() {
    auto& s = state();
    s.instance.reset();
    s.userDictionary.clear();
    s.responseDictionary.clear();
}

KSOSDKJSBridge::KSOSDKJSBridge(std::shared_ptr<platform::WebView> webView) : webView_(std::move(webView)) {}

std::string KSOSDKJSBridge::evaluateJavascript(const std::string& script) {
    return webView_ ? webView_->stringByEvaluatingJavaScriptFromString(script) : std::string();
}

bool KSOSDKJSBridge::jsCall(const std::string& function, const std::string& category, const std::string& callback) {
    const auto script = platform::format("%s.%s('%s','%s')", category.c_str(), function.c_str(), callback.c_str(),
                                         callback.c_str());
    return evaluateJavascript(script) == "true";
}

std::string KSOSDKJSBridge::JSuserGetUserInfo() { return evaluateJavascript("kestrel.result.shouldUserGetUserInfo()"); }

void KSOSDKJSBridge::addUserDictionary(KestrelParams params, const std::string& key) {
    state().userDictionary[key] = std::move(params);
}

std::optional<KestrelParams> KSOSDKJSBridge::getUserDictionary(const std::string& key) {
    auto& d = state().userDictionary;
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    return it->second;
}

void KSOSDKJSBridge::addResponseDictionary(APIResponsePtr response, const std::string& key) {
    state().responseDictionary[key] = std::move(response);
}

APIResponsePtr KSOSDKJSBridge::getResponseDictionary(const std::string& key) {
    auto& d = state().responseDictionary;
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second;
}

std::optional<std::string> evaluateInKestrelPage(const std::string& script) {
    auto bridge = KSOSDKJSBridge::shareInstance();
    if (!bridge) return std::nullopt;
    return bridge->evaluateJavascript(script);
}
