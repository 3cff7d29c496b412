#include "jyconnect/ks_osdk_js_bridge.h"

#include "JYApi/jy_api_datastore.h"
#include "JYApi/jy_share.h"
#include "jyconnect/js_jy_api.h"
#include "jyconnect/jsUpdate/js_update_manager.h"
#include "jyconnect/jsUpdate/kosdk_update_verify.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/net/size_limits.h"
#include "platform/web/script_text.h"
#include "platform/web/web_view.h"

#include <mutex>
#include <typeinfo>

namespace {

struct BridgeState {
    std::shared_ptr<KSOSDKJSBridge> instance;
    std::map<std::string, KestrelParams> userDictionary;
    std::map<std::string, APIResponsePtr> responseDictionary;
};

std::string scriptLiteral(const std::string& text) { return platform::escapeScriptString(text, '\''); }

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

std::shared_ptr<KSOSDKJSBridge> KSOSDKJSBridge::initializeWithUpdateManager(
    const std::shared_ptr<JsUpdateManager>& manager, std::shared_ptr<platform::WebView> webView,
    const std::string& url, std::weak_ptr<platform::WebViewDelegate> delegate, platform::Error* unread) {
    auto& s = state();
    s.instance.reset();
    s.userDictionary.clear();
    s.responseDictionary.clear();
    if (!webView || !manager) return nullptr;
    auto bridge = std::make_shared<KSOSDKJSBridge>(webView);
    bridge->jsUpdateManager_ = manager;
    bridge->JSRunEnv_ = KestrelJSRunEnv::initWithWebView(webView, url, std::move(delegate));

    // The process's own trouble (out of descriptors or memory) kept the package from being read: it stays where it
    // is, recorded as it is, and the page goes without scripts until the caller builds it again.
    auto leftAsItIs = [&](const platform::Error& why) -> std::shared_ptr<KSOSDKJSBridge> {
        platform::logEvent("jyconnect", "script package: the installed package cannot be read now (" + why.message +
                                            "); it stays, and the page goes without scripts until it can be read");
        if (unread) *unread = why;
        return nullptr;
    };
    // No check could be made, for a reason other than a read of the package (the bundle's certificate cannot be used,
    // libcrypto failed on its own): the package stays as it is, and none runs. A certificate that cannot be used stays
    // so for the whole launch, so the page is not built again for it.
    auto notChecked = [&](const platform::Error& why) -> std::shared_ptr<KSOSDKJSBridge> {
        if (!KOSDKUpdateVerify::isCertificateUnusable(why)) return leftAsItIs(why);
        platform::logEvent("jyconnect", "script package: no package can be checked (" + why.message +
                                            "); the installed package stays, and the page goes without scripts");
        return nullptr;
    };
    // Verify and read under the install lock: an update of another session cannot swap the files in between.
    std::vector<std::pair<std::string, std::optional<std::string>>> scripts;
    {
        std::lock_guard lock(JsUpdateManager::installLock());
        auto& versions = manager->versionController();
        // The record says what is installed: one that could not be read decides nothing (no package is taken for none
        // and replaced by the shipped one).
        if (auto record = versions.recordState(); !record) return leftAsItIs(record.error());
        // The folder as it was when its check began: only that is kept aside.
        const std::filesystem::path folder = versions.localJsFolderPath();
        const auto judged = platform::fileStamp(folder);
        // Why the installed package cannot be used, when it cannot: the package's own fault, or the read's error.
        std::optional<platform::Error> failed;
        platform::Error manifestError;
        auto info = versions.getJsInfo(&manifestError);
        if (!info && versions.isUpdated()) {
            // Recorded as installed, yet its manifest lists no script: as damaged as a package that fails its check,
            // unless the manifest could not be read for the process's own trouble.
            const std::string why = manifestError.domain.empty() ? "an empty manifest" : manifestError.message;
            failed = manifestError.domain.empty() ? platform::contentsError("it lists no script (" + why + ")")
                                                  : KOSDKUpdateVerify::judgeRead(manifestError);
            if (failed->domain != platform::kFileErrorDomain)
                failed = platform::contentsError("it lists no script (" + why + ")");
        } else if (info) {
            if (auto verified = manager->verifyFolder(info->folder()); !verified) failed = verified.error();
        }
        // Only the package's own fault sets it aside; a read that failed goes on to the keep-aside step, which leaves
        // the package as it is for the process's own trouble.
        if (failed && !KOSDKUpdateVerify::isPackageFault(*failed) && failed->domain != platform::kFileErrorDomain)
            return notChecked(*failed);
        if (failed) {
            // Kept aside whole for a person to look at, through the one keep-aside step, and the shipped package
            // installed in its place at once. A package the check could not read stays as it is, and in use. Only a
            // folder found missing where the work folder was reached counts as none installed: one that could not be
            // looked at (a folder on the way failed) goes to the keep-aside step, which leaves it as it is.
            const auto there = platform::itemModeAt(folder);
            if (there || !platform::isMissingFile(there.error())) {
                auto aside = platform::keepAside(folder, "jyconnect", "script package: the installed package", *failed,
                                                 judged);
                if (!aside) return leftAsItIs(aside.error());
            } else {
                platform::logEvent("jyconnect", "script package: the installed package cannot be used: " +
                                                    failed->message);
            }
            versions.clearVersionInfo();
            info = nullptr;
        }
        if (!info) {
            platform::logEvent("jyconnect", "script package: installing the shipped package");
            manager->loadBundleJsZip();
            info = versions.getJsInfo();
            if (!info) {
                platform::logEvent("jyconnect", "script package: none installed, no bridge");
                return nullptr;
            }
            if (auto verified = manager->verifyFolder(info->folder()); !verified) {
                if (!KOSDKUpdateVerify::isPackageFault(verified.error())) return notChecked(verified.error());
                platform::logEvent("jyconnect", "script package: verification failed, no bridge");
                return nullptr;
            }
        }
        platform::logEvent("jyconnect", "script package: verified " + info->folder());
        for (const auto& file : info->files()) {
            auto text = platform::readFile(file, platform::kMaxPackageFileLength);
            // Verified a moment ago: a read that fails now is the process's trouble (a page with some of its scripts
            // would be worse than none).
            if (!text) return leftAsItIs(text.error());
            std::optional<std::string> utf8;
            if (platform::isValidUtf8(text.value().str())) utf8 = text.value().str();
            scripts.emplace_back(file, std::move(utf8));
        }
    }
    for (const auto& [file, text] : scripts) {
        platform::logEvent("jyconnect", "script file " + std::filesystem::path(file).filename().string());
        if (text && bridge->webView_)
            bridge->webView_->evaluateScriptFile(std::filesystem::path(file).filename().string(), *text);
    }
    s.instance = bridge;
    return bridge;
}

void KSOSDKJSBridge::clearShareInstance() {
    auto& s = state();
    s.instance.reset();
    s.userDictionary.clear();
    s.responseDictionary.clear();
}

KSOSDKJSBridge::KSOSDKJSBridge(std::shared_ptr<platform::WebView> webView) : webView_(std::move(webView)) {}

void KSOSDKJSBridge::deinit() {
    state().instance.reset();
    webView_.reset();
    jsBridgeModulePool_.clear();
    jsonWriter_.reset();
}

KSOSDKLXJSONWriter& KSOSDKJSBridge::jsonWriter() {
    if (!jsonWriter_) jsonWriter_ = std::make_shared<KSOSDKLXJSONWriter>();
    return *jsonWriter_;
}

std::string KSOSDKJSBridge::evaluateJavascript(const std::string& script) {
    return webView_ ? webView_->stringByEvaluatingJavaScriptFromString(script) : std::string();
}

bool KSOSDKJSBridge::jsCall(const std::string& function, const std::string& category, const std::string& callback) {
    const auto script = platform::format("%s.%s('%s','%s')", category.c_str(), function.c_str(),
                                         scriptLiteral(callback).c_str(), scriptLiteral(callback).c_str());
    return evaluateJavascript(script) == "true";
}

std::string KSOSDKJSBridge::JSuserGetUserInfo() { return evaluateJavascript("kestrel.result.shouldUserGetUserInfo()"); }

std::string KSOSDKJSBridge::authorizeHandleURL(const std::string& url) {
    return evaluateJavascript("kestrel.localresult.handleAuthorizeResult('" + scriptLiteral(url) + "')");
}

std::string KSOSDKJSBridge::authorizeInit(const std::string& appId, std::any handler) {
    if (handler.has_value()) setPoolObject("authorizeHandler", std::move(handler));
    return evaluateJavascript("kestrel.kauth.init('" + scriptLiteral(appId) + "');");
}

std::string KSOSDKJSBridge::authorizeWithPermissions(const std::vector<std::string>& permissions) {
    std::string list;
    for (const auto& p : permissions) list += (list.empty() ? "" : ",") + p;
    return evaluateJavascript("kestrel.kauth.login('" + scriptLiteral(list) + "')");
}

std::string KSOSDKJSBridge::setAccessToken(const std::string& token, const std::string& openId, double expiry) {
    platform::addLogSecret(token);  // it goes into the script by position, where no parameter name marks it
    return evaluateJavascript("kestrel.result.loginComplete('" + scriptLiteral(token) + "','" + scriptLiteral(openId) + "'," +
                              platform::format("%f", expiry) + ")");
}

std::string KSOSDKJSBridge::JSgetUserInfo() { return evaluateJavascript("kestrel_base.getUserInfo()"); }

std::string KSOSDKJSBridge::nativeNetworkChanged(const std::string& status) {
    return evaluateJavascript("kestrel.netmonitor.statusChanged('" + scriptLiteral(status) + "')");
}

std::optional<std::string> KSOSDKJSBridge::shareMessageToJY(const std::shared_ptr<JYApiMessage>& message) {
    if (!message) return std::nullopt;
    setPoolObject(kShareToJYMessageSlot, message);
    auto description = JYShareDescription(*message, JYApiDatastore::instance().appName());
    auto script = description ? JYShareScript(*description) : std::nullopt;
    if (!script) return std::nullopt;
    platform::logEvent("jyconnect", *script);
    return evaluateJavascript(*script);
}

std::optional<std::string> KSOSDKJSBridge::shareToJY(const std::shared_ptr<JYBaseReq>& request) {
    setPoolObject(kShareToJYRequestSlot, request);
    if (!request || !isExactly<SendMessageToJYReq>(*request)) return "-1";
    const auto& send = static_cast<const SendMessageToJYReq&>(*request);
    return shareMessageToJY(JYApiMessage::messageWithObject(send.message(), 5));
}

std::map<std::string, std::string> KSOSDKJSBridge::dictionaryWithQuery(const std::string& query) {
    std::map<std::string, std::string> out;
    for (const auto& part : platform::split(query, "&")) {
        const auto pieces = platform::split(part, "=");
        if (pieces.size() >= 2) out[pieces[0]] = pieces[1];
    }
    return out;
}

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
