#pragma once
// KSOSDKJSBridge: the native side of the JY-connect page. Every page call of the session goes through the singleton
// (shareInstance); without a bridge (no script package) every call answers nothing.
//
// This part holds what the session calls: the singleton slot, evaluation, the category call
// "%@.%@('%@','%@')", the module pool, the two process-wide dictionaries (the user dictionary of prepared parameters
// and the response dictionary of script HTTP results) and JSuserGetUserInfo. Creating a bridge from the script package
// and the page-to-native registration and dispatch build on this class.

#include "jyconnect/Common/api_response.h"
#include "jyconnect/Common/kestrel_params.h"

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class WebView;
}

class KSOSDKJSBridge {
public:
    // The singleton, or nullptr while no bridge exists.
    static std::shared_ptr<KSOSDKJSBridge> shareInstance();
    // A bridge over the web view made the singleton; the user and response dictionaries start empty.
    static std::shared_ptr<KSOSDKJSBridge> installOverWebView(std::shared_ptr<platform::WebView> webView);
    // Drops the singleton (and the dictionaries).
    static void clearShareInstance();

    explicit KSOSDKJSBridge(std::shared_ptr<platform::WebView> webView);

    // Evaluates the text in the page; the page's answer text.
    std::string evaluateJavascript(const std::string& script);
    // "%@.%@('%@','%@')" with category, function and the callback twice; YES exactly when the page answers "true".
    bool jsCall(const std::string& function, const std::string& category, const std::string& callback);
    // "kestrel.result.shouldUserGetUserInfo()"; the page's answer.
    std::string JSuserGetUserInfo();

    void setPoolObject(const std::string& key, std::any object) { jsBridgeModulePool_[key] = std::move(object); }
    const std::any* getPoolObject(const std::string& key) const {
        auto it = jsBridgeModulePool_.find(key);
        return it == jsBridgeModulePool_.end() ? nullptr : &it->second;
    }
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }

    static void addUserDictionary(KestrelParams params, const std::string& key);
    static std::optional<KestrelParams> getUserDictionary(const std::string& key);
    static void addResponseDictionary(APIResponsePtr response, const std::string& key);
    static APIResponsePtr getResponseDictionary(const std::string& key);

private:
    std::shared_ptr<platform::WebView> webView_;
    std::map<std::string, std::any> jsBridgeModulePool_;
};

// Calls page functions by evaluating text: nothing without a bridge.
std::optional<std::string> evaluateInKestrelPage(const std::string& script);
