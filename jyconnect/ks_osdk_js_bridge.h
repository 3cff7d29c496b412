#pragma once
// KSOSDKJSBridge: the native side of the JY-connect page. Every page call of the session goes through the singleton
// (shareInstance); without a bridge (no script package) every call answers nothing.
//
// A bridge is created from the installed script package (initializeWithUpdateManager): it installs the shipped
// package when none is installed, verifies the installed files and evaluates them in the web view, "init.js" first,
// holding the package manager's install lock so that an update cannot swap the files in between. The page-to-native
// half (registered objects, dispatch of "kestreljsbridge:" navigations) is its KestrelJSRunEnv.
//
// Every text put between the quotes of a script call goes through platform::escapeScriptString.

#include "JYApi/jy_api_object.h"
#include "jyconnect/Common/api_response.h"
#include "jyconnect/Common/ksosdk_json.h"
#include "jyconnect/Common/kestrel_params.h"
#include "jyconnect/kestrel_js_run_env.h"

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class JsUpdateManager;

class KSOSDKJSBridge {
public:
    // The singleton, or nullptr while no bridge exists.
    static std::shared_ptr<KSOSDKJSBridge> shareInstance();
    // A bridge over the web view made the singleton; the user and response dictionaries start empty.
    static std::shared_ptr<KSOSDKJSBridge> installOverWebView(std::shared_ptr<platform::WebView> webView);
    // Creates a bridge over the web view from the manager's installed package and makes it the singleton; nothing
    // (and no singleton) when no package can be installed or the installed one fails its check. An installed package
    // whose check finds it damaged is kept aside whole (platform::keepAside) and the shipped one installed; one that
    // could not be read for the process's own trouble (out of descriptors or memory, the package's record in the user
    // defaults unread) stays where it is, recorded as it was, and nothing is made: `unread`, when given, then receives
    // the reason, and the caller builds again at its next use.
    static std::shared_ptr<KSOSDKJSBridge> initializeWithUpdateManager(
        const std::shared_ptr<JsUpdateManager>& manager, std::shared_ptr<platform::WebView> webView,
        const std::string& url, std::weak_ptr<platform::WebViewDelegate> delegate,
        platform::Error* unread = nullptr);
    // Drops the singleton (and the dictionaries).
    static void clearShareInstance();

    explicit KSOSDKJSBridge(std::shared_ptr<platform::WebView> webView);

    // Evaluates the text in the page; the page's answer text.
    std::string evaluateJavascript(const std::string& script);
    // "%@.%@('%@','%@')" with category, function and the callback twice; YES exactly when the page answers "true".
    bool jsCall(const std::string& function, const std::string& category, const std::string& callback);
    // "kestrel.result.shouldUserGetUserInfo()"; the page's answer.
    std::string JSuserGetUserInfo();
    // "kestrel.localresult.handleAuthorizeResult('%@')"; the page's answer.
    std::string authorizeHandleURL(const std::string& url);
    // Keeps the handler under "authorizeHandler" (when given) and evaluates "kestrel.kauth.init('%@');".
    std::string authorizeInit(const std::string& appId, std::any handler = {});
    // "kestrel.kauth.login('%@')" with the names joined by ",".
    std::string authorizeWithPermissions(const std::vector<std::string>& permissions);
    // "kestrel.result.loginComplete('%@','%@',%f)".
    std::string setAccessToken(const std::string& token, const std::string& openId, double expiry);
    std::string JSgetUserInfo();
    std::string nativeNetworkChanged(const std::string& status);
    // Keeps the message in the pool slot "shareToJY_Message" (replacing the previous share), builds its share
    // description (JYApi/jy_share.h) and evaluates "kestrel.share.shareMessageToJY(...)" with it; the script's answer
    // text, or nothing when no description or script text could be made.
    std::optional<std::string> shareMessageToJY(const std::shared_ptr<JYApiMessage>& message);
    // Keeps the request in the pool slot "shareToJY_Request"; for a request whose class is exactly SendMessageToJYReq
    // the answer of shareMessageToJY for a type-5 message with its content, else "-1".
    std::optional<std::string> shareToJY(const std::shared_ptr<JYBaseReq>& request);
    // Splits at "&" and at "="; parts with at least two pieces give key = first, value = second (not unescaped).
    static std::map<std::string, std::string> dictionaryWithQuery(const std::string& query);

    // Gives up the bridge: the singleton reference is cleared (whichever bridge it holds) and the web view, the
    // module pool and the JSON writer are dropped.
    void deinit();

    void setPoolObject(const std::string& key, std::any object) { jsBridgeModulePool_[key] = std::move(object); }
    const std::any* getPoolObject(const std::string& key) const {
        auto it = jsBridgeModulePool_.find(key);
        return it == jsBridgeModulePool_.end() ? nullptr : &it->second;
    }
    const std::map<std::string, std::any>& jsBridgeModulePool() const { return jsBridgeModulePool_; }
    void setJsBridgeModulePool(std::map<std::string, std::any> pool) { jsBridgeModulePool_ = std::move(pool); }
    // The bridge's JSON writer, made on first use.
    KSOSDKLXJSONWriter& jsonWriter();
    void setJsonWriter(std::shared_ptr<KSOSDKLXJSONWriter> writer) { jsonWriter_ = std::move(writer); }
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::shared_ptr<KestrelJSRunEnv>& JSRunEnv() const { return JSRunEnv_; }
    void setJSRunEnv(std::shared_ptr<KestrelJSRunEnv> env) { JSRunEnv_ = std::move(env); }
    // Files to inject besides the package's: kept, never filled by the client.
    const std::vector<std::string>& injectFiles() const { return injectFiles_; }
    void setInjectFiles(std::vector<std::string> files) { injectFiles_ = std::move(files); }
    const std::shared_ptr<JsUpdateManager>& jsUpdateManager() const { return jsUpdateManager_; }

    static void addUserDictionary(KestrelParams params, const std::string& key);
    static std::optional<KestrelParams> getUserDictionary(const std::string& key);
    static void addResponseDictionary(APIResponsePtr response, const std::string& key);
    static APIResponsePtr getResponseDictionary(const std::string& key);

private:
    std::shared_ptr<platform::WebView> webView_;
    std::map<std::string, std::any> jsBridgeModulePool_;
    std::shared_ptr<JsUpdateManager> jsUpdateManager_;
    std::shared_ptr<KestrelJSRunEnv> JSRunEnv_;
    std::shared_ptr<KSOSDKLXJSONWriter> jsonWriter_;
    std::vector<std::string> injectFiles_;
};

// Calls page functions by evaluating text: nothing without a bridge.
std::optional<std::string> evaluateInKestrelPage(const std::string& script);
