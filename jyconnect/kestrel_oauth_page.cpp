// The session's hidden page: building it from the installed script package, the script objects it registers and
// the run environment's delegate operations.

#include "jyconnect/kestrel_oauth.h"

#include "jyconnect/Common/config_manager.h"
#include "jyconnect/Common/ks_api_tool.h"
#include "jyconnect/js_jy_api.h"
#include "jyconnect/jsUpdate/js_update_manager.h"
#include "jyconnect/kestrel_js_run_env.h"
#include "jyconnect/ks_osdk_js_bridge.h"

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/system/apps.h"
#include "platform/web/script_text.h"

namespace {

using Args = std::vector<KestrelJSValue>;

platform::Dictionary dictionaryArgument(const Args& a, std::size_t i) { return kestrelDictionaryArgument(a, i); }

std::optional<std::string> textArgument(const Args& a, std::size_t i) { return kestrelTextArgument(a, i); }

// Absent text becomes a default-constructed script value, so the page can tell it from an empty
// string.
KestrelJSValue optionalText(const std::optional<std::string>& text) {
    return text ? KestrelJSValue(*text) : KestrelJSValue();
}

// One page function: selector, script name, answer code, argument codes.
struct Function {
    // The selector must be spelled exactly as it was given to addMethod on the target, colons
    // included, since that text is the link between the two. The script name is independent of it.
    // In the tables below, the number of argument codes equals the number of colons in the
    // selector.
    const char* selector;
    const char* name;
    int answer;
    std::vector<int> arguments;
};

// Publishes one script object backed by a target. The same target may be published several times
// under different names, as happens with openApiTarget. Binding the target and its name comes
// first, then the methods, and the finished object is handed to the environment last.
void registerObject(KestrelJSRunEnv& env, const std::shared_ptr<KestrelJSTarget>& target, const char* name,
                    const std::vector<Function>& functions) {
    auto object = std::make_shared<KestrelJSObject>();
    object->transformNativeObj(target, name);
    for (const auto& f : functions) object->transformNativeMethod(f.selector, f.name, f.answer, f.arguments);
    env.registNativeObj(object);
}

// The class objects the page reaches: one each for the process.
const std::shared_ptr<KestrelJSTarget>& openApiTarget() {
    // The lambda runs once, on the first call, and the static initialisation makes that
    // thread-safe. The shared pointer itself is on the heap and is never deleted, so no destructor
    // runs at process exit and the returned reference stays valid for as long as the process
    // lives.
    static const auto* target = [] {
        auto t = std::make_shared<KestrelJSTarget>();
        t->addMethod("isAppVersion:", [](const Args& a) { return KestrelJSValue(OpenApi::isAppVersion(dictionaryArgument(a, 0))); });
        t->addMethod("handleOpenUrlJudge:",
                     [](const Args& a) { return KestrelJSValue(OpenApi::handleOpenUrlJudge(dictionaryArgument(a, 0))); });
        t->addMethod("js_getSystemOSVersion", [](const Args&) { return KestrelJSValue(OpenApi::js_getSystemOSVersion()); });
        t->addMethod("JS_getBundleIdentifier", [](const Args&) { return KestrelJSValue(OpenApi::JS_getBundleIdentifier()); });
        t->addMethod("JS_getJSVersion", [](const Args&) { return KestrelJSValue(OpenApi::JS_getJSVersion()); });
        t->addMethod("JS_saveDictionary:",
                     [](const Args& a) { return KestrelJSValue(OpenApi::JS_saveDictionary(dictionaryArgument(a, 0))); });
        t->addMethod("JS_saveDictionaryByGeneralPastboardWithSchema:", [](const Args& a) {
            return KestrelJSValue(OpenApi::JS_saveDictionaryByGeneralPastboardWithSchema(dictionaryArgument(a, 0)));
        });
        t->addMethod("JS_isSupportPastboard:", [](const Args& a) {
            return KestrelJSValue(OpenApi::JS_isSupportPastboard(dictionaryArgument(a, 0)));
        });
        t->addMethod("JS_getAppName:",
                     [](const Args& a) { return KestrelJSValue(OpenApi::JS_getAppName(dictionaryArgument(a, 0))); });
        t->addMethod("JS_openURL:",
                     [](const Args& a) { return KestrelJSValue(OpenApi::JS_openURL(dictionaryArgument(a, 0))); });
        return new std::shared_ptr<KestrelJSTarget>(std::move(t));
    }();
    return *target;
}

const std::shared_ptr<KestrelJSTarget>& ksApiToolTarget() {
    // Built once and kept for the life of the process, like openApiTarget. Its single method
    // returns optional text, so it goes through optionalText instead of being wrapped directly.
    static const auto* target = [] {
        auto t = std::make_shared<KestrelJSTarget>();
        t->addMethod("jsIsRegistSchemeInfoPlistFile:", [](const Args& a) {
            return optionalText(KsApiTool::jsIsRegistSchemeInfoPlistFile(dictionaryArgument(a, 0)));
        });
        return new std::shared_ptr<KestrelJSTarget>(std::move(t));
    }();
    return *target;
}

const std::shared_ptr<KestrelJSTarget>& dataReportTarget() {
    static const auto* target = [] {
        auto t = std::make_shared<KestrelJSTarget>();
        t->addMethod("js_talStart:", [](const Args& a) {
            // A missing or non-text argument is replaced by an empty string, so the report
            // function is called in either case. The script receives an empty value because there
            // is nothing to return.
            KSDataReport::js_talStart(textArgument(a, 0).value_or(""));
            return KestrelJSValue();
        });
        t->addMethod("js_talSetEnable:", [](const Args& a) {
            // The argument list is tested before its first element is read, and the element must
            // really be a boolean. A missing argument, or a value such as the text "true",
            // therefore switches reporting off.
            KSDataReport::js_talSetEnable(!a.empty() && a[0].value.boolIf() && *a[0].value.boolIf());
            return KestrelJSValue();
        });
        t->addMethod("js_talReportApi:arrayStr:", [](const Args& a) {
            KSDataReport::js_talReportApi(textArgument(a, 0).value_or(""), textArgument(a, 1).value_or(""));
            return KestrelJSValue();
        });
        t->addMethod("js_talSetAccount:", [](const Args& a) {
            KSDataReport::js_talSetAccount(textArgument(a, 0).value_or(""));
            return KestrelJSValue();
        });
        t->addMethod("js_reportData", [](const Args&) { return KestrelJSValue(KSDataReport::js_reportData()); });
        t->addMethod("js_reportDataWithTime",
                     [](const Args&) { return KestrelJSValue(KSDataReport::js_reportDataWithTime()); });
        t->addMethod("js_trackCustomKVEvent:props:", [](const Args& a) {
            // The two arguments are read by position: the event name is text at index 0 and its
            // properties are a dictionary at index 1, in the order of the codes given when
            // "sdk_reportUtils" is registered.
            KSDataReport::js_trackCustomKVEvent(textArgument(a, 0).value_or(""), dictionaryArgument(a, 1));
            return KestrelJSValue();
        });
        t->addMethod("js_trackCustomBeginKVEvent:props:", [](const Args& a) {
            KSDataReport::js_trackCustomBeginKVEvent(textArgument(a, 0).value_or(""), dictionaryArgument(a, 1));
            return KestrelJSValue();
        });
        return new std::shared_ptr<KestrelJSTarget>(std::move(t));
    }();
    return *target;
}

}  // namespace

std::string OpenApi::isAppVersion(const platform::Dictionary& params) {
    for (const auto& [key, value] : params) {
        const auto* url = value.stringIf();
        if (url && platform::AppRegistry::shared().canOpenURL(*url)) return "true";
    }
    return "false";
}

// The page always gets text: when no version is known it receives the literal "(null)", so a
// script comparing versions has to expect that value.
std::string OpenApi::JS_getJSVersion() { return JsUpdateVersionController::getVersion().value_or("(null)"); }

std::string OpenApi::JS_getBundleIdentifier() { return platform::Bundle::main().bundleIdentifier(); }

// Builds the page from nothing and can be called again to replace an earlier one, which jsRegister
// does when the scripts could not be read. The objects the page calls are not registered here but
// in jsRegister, after a load.
void KestrelOAuth::initWithJsSDK() {
    if (webView_) {
        // The old view is detached before it is released, so a load still finishing in it cannot
        // reach didFinishLoad and register objects for a page that has been replaced.
        webView_->setDelegate({});
        webView_.reset();
    }
    webView_ = platform::WebView::make();
    platform::Error unread;
    // The session is handed over as a weak pointer, so it must already be owned by a shared
    // pointer when this runs; from a constructor, weak_from_this would give an empty one.
    auto bridge =
        KSOSDKJSBridge::initializeWithUpdateManager(jsUpdateManager_, webView_, "file/", weak_from_this(), &unread);
    // True only when there is no bridge and an error was actually reported. A missing bridge with
    // no error leaves it false, and jsRegister will then not try to build again.
    pageUnread_ = !bridge && !unread.domain.empty();
    // Evaluated whether or not a bridge was made, so the view has the command script even when the
    // package could not be loaded.
    webView_->stringByEvaluatingJavaScriptFromString(kestrelSendCmdScript());
    platform::logEvent("jyconnect", bridge ? "page built" : "page built without scripts");
}

// Gives the page its native objects. It runs after each finished load and may therefore run many
// times for one session; each run makes a new session target and registers every object again.
void KestrelOAuth::jsRegister() {
    // A page whose scripts could not be read gets another attempt first. The bridge is fetched
    // only after this, because rebuilding may have produced a new one. If there is still no bridge
    // or no run environment, nothing is registered.
    if (pageUnread_) initWithJsSDK();
    auto bridge = KSOSDKJSBridge::shareInstance();
    if (!bridge || !bridge->JSRunEnv()) return;
    auto& env = *bridge->JSRunEnv();

    // The session itself, through a target that holds it weakly.
    auto oauth = std::make_shared<KestrelJSTarget>();
    // The session owns this target through jsTargets_, and the target owns the handlers. A strong
    // pointer in a handler would close that circle and keep the session from ever being freed.
    std::weak_ptr<KestrelOAuth> weak = weak_from_this();
    // Wraps a handler so that it locks the session for the length of one call. The session cannot
    // be destroyed while a handler is running, and a script call that arrives after it is gone
    // gets an empty value back and does nothing else.
    auto withSelf = [weak](auto body) {
        return [weak, body](const Args& a) -> KestrelJSValue {
            auto self = weak.lock();
            if (!self) return {};
            return body(*self, a);
        };
    };
    // Shortens the registration of methods that take one dictionary and return nothing. The outer
    // lambda captures by reference, which is fine because it is used only inside this function;
    // the stored handler copies the member pointer, so it does not depend on these locals.
    auto voidDict = [&](const char* sel, void (KestrelOAuth::*op)(const platform::Dictionary&)) {
        oauth->addMethod(sel, withSelf([op](KestrelOAuth& s, const Args& a) {
                             (s.*op)(dictionaryArgument(a, 0));
                             return KestrelJSValue();
                         }));
    };
    voidDict("httpGet:", &KestrelOAuth::httpGet);
    voidDict("httpPost:", &KestrelOAuth::httpPost);
    voidDict("httpJsResponseCallback:", &KestrelOAuth::httpJsResponseCallback);
    voidDict("httpJsResponseCallbackType2:", &KestrelOAuth::httpJsResponseCallbackType2);
    voidDict("httpJsResponseCallbackUserInfo:", &KestrelOAuth::httpJsResponseCallbackUserInfo);
    voidDict("registJYAPIWithJYAppId:", &KestrelOAuth::registJYAPIWithJYAppId);
    // From here on the methods do not fit voidDict, because they return a value, take text
    // arguments or take none. Each of them still goes through withSelf for the weak session check.
    oauth->addMethod("httpJsResponseCallbackType3:", withSelf([](KestrelOAuth& s, const Args& a) {
                         return KestrelJSValue(s.httpJsResponseCallbackType3(dictionaryArgument(a, 0)));
                     }));
    oauth->addMethod("httpJsResponseNotShowCallbackUserInfo:", withSelf([](KestrelOAuth& s, const Args& a) {
                         return KestrelJSValue(s.httpJsResponseNotShowCallbackUserInfo(dictionaryArgument(a, 0)));
                     }));
    // The result may be absent, and optionalText passes that on to the script as an empty value
    // instead of as an empty string.
    oauth->addMethod("convertAppIdJs:", withSelf([](KestrelOAuth& s, const Args& a) {
                         return optionalText(s.convertAppIdJs(dictionaryArgument(a, 0)));
                     }));
    oauth->addMethod("jsCallHandleOpenUrlByOpenApi:", withSelf([](KestrelOAuth& s, const Args& a) {
                         return KestrelJSValue(s.jsCallHandleOpenUrlByOpenApi(dictionaryArgument(a, 0)));
                     }));
    oauth->addMethod("jsCallHandleOpenURLByOAuth:", withSelf([](KestrelOAuth& s, const Args& a) {
                         return KestrelJSValue(s.jsCallHandleOpenURLByOAuth(dictionaryArgument(a, 0)));
                     }));
    oauth->addMethod("authorizeInappWithParams:", withSelf([](KestrelOAuth& s, const Args& a) {
                         return KestrelJSValue(s.authorizeInappWithParams(dictionaryArgument(a, 0)));
                     }));
    oauth->addMethod("authorizeInWebviewKitWithParams:", withSelf([](KestrelOAuth& s, const Args& a) {
                         return KestrelJSValue(s.authorizeInWebviewKitWithParams(dictionaryArgument(a, 0)));
                     }));
    oauth->addMethod("sendStoryImple:", withSelf([](KestrelOAuth& s, const Args& a) {
                         return KestrelJSValue(s.sendStoryImple(dictionaryArgument(a, 0)));
                     }));
    // Both texts are passed on as optionals, so openNativeWebView itself sees whether the script
    // left one out. The report handlers above replace a missing text with an empty string instead.
    oauth->addMethod("openNativeWebView:title:", withSelf([](KestrelOAuth& s, const Args& a) {
                         return KestrelJSValue(s.openNativeWebView(textArgument(a, 0), textArgument(a, 1)));
                     }));
    oauth->addMethod("closeNativeWebView", withSelf([](KestrelOAuth& s, const Args&) {
                         s.closeNativeWebView();
                         return KestrelJSValue();
                     }));
    // Assignment replaces the list, so after a second registration the session holds only the
    // newest target and not one for each load.
    jsTargets_ = {oauth};

    // This table decides what the page can reach. A method added to the target above but not
    // listed here has no script name, so a new native needs an entry in both places, with the same
    // selector text.
    registerObject(env, oauth, "oauth",
                   {{"httpGet:", "httpGet", 9, {2}},
                    {"httpPost:", "httpPost", 9, {2}},
                    {"convertAppIdJs:", "convertAppIdJs", 1, {2}},
                    {"registJYAPIWithJYAppId:", "registJYAPIWithJYAppId", 9, {2}},
                    {"authorizeInappWithParams:", "authorizeInappWithParams", 1, {2}},
                    {"authorizeInWebviewKitWithParams:", "authorizeInWebviewKitWithParams", 1, {2}},
                    {"jsCallHandleOpenUrlByOpenApi:", "jsCallHandleOpenUrlByOpenApi", 1, {2}},
                    {"jsCallHandleOpenURLByOAuth:", "jsCallHandleOpenURLByOAuth", 1, {2}},
                    {"httpJsResponseCallback:", "httpJsResponseCallback", 9, {2}},
                    {"httpJsResponseCallbackType2:", "httpJsResponseCallbackType2", 9, {2}},
                    {"httpJsResponseCallbackType3:", "httpJsResponseCallbackType3", 9, {2}},
                    {"httpJsResponseCallbackUserInfo:", "httpJsResponseCallbackUserInfo", 9, {2}},
                    {"httpJsResponseNotShowCallbackUserInfo:", "httpJsResponseNotShowCallbackUserInfo", 9, {2}},
                    {"sendStoryImple:", "sendStoryImple", 1, {2}},
                    {"openNativeWebView:title:", "openNativeWebView", 4, {1, 1}},
                    {"closeNativeWebView", "closeNativeWebView", 9, {}}});
    // Two script names lead to one method. The handler receives only the arguments, not the name
    // that was used, so any difference between the two calls has to be in the dictionary the page
    // passes.
    registerObject(env, ksApiToolTarget(), "openUi",
                   {{"jsIsRegistSchemeInfoPlistFile:", "getJYInfo", 1, {2}},
                    {"jsIsRegistSchemeInfoPlistFile:", "getPlazaInfo", 1, {2}}});
    // The same target is registered again further down as "openapi". Script names are
    // case-sensitive, so these are two separate objects: this one offers two methods, the other
    // offers the remaining eight of that target's ten.
    registerObject(env, openApiTarget(), "openApi",
                   {{"isAppVersion:", "isAppVersion", 1, {2}}, {"handleOpenUrlJudge:", "handleOpenUrlJudge", 1, {2}}});
    // All five names call the same selector with two text arguments. The name the script used does
    // not reach the native side, so a log level can only be known from the arguments.
    registerObject(env, KSOSDKJSBridgeTools::classTarget(), "log",
                   {{"jsLog:with:", "d", 1, {1, 1}},
                    {"jsLog:with:", "e", 1, {1, 1}},
                    {"jsLog:with:", "v", 1, {1, 1}},
                    {"jsLog:with:", "w", 1, {1, 1}},
                    {"jsLog:with:", "i", 1, {1, 1}}});
    // The target comes from JSJYApi, so its handlers are added there and only the naming is done
    // here. Script names are not always the selector without its prefix: "openH5JY" stands for
    // "js_openH5JYToShare:", for instance.
    registerObject(env, JSJYApi::classTarget(), "nativeApi",
                   {{"js_isRegistScheme", "isRegistScheme", 1, {}},
                    {"js_checkJYApiURLMessage", "checkJYApiURLMessage", 1, {}},
                    {"js_resendUrlObjectSyncShare", "resendUrlObjectSyncShare", 5, {}},
                    {"js_getJYScheme", "getJYScheme", 1, {}},
                    {"js_getAPPName", "getAppName", 1, {}},
                    {"setImageObjectPasteBoardDatas", "setImageObjectPasteBoardDatas", 9, {}},
                    {"setURLObjectPasteBoardDatas", "setURLObjectPasteBoardDatas", 9, {}},
                    {"setExtendObjectPasteBoardDatas", "setExtendObjectPasteBoardDatas", 9, {}},
                    {"setCommonObjectPasteBoardDatas", "setCommonObjectPasteBoardDatas", 9, {}},
                    {"js_getSDKInfo", "getSDKInfo", 1, {}},
                    {"js_openH5JYToShare:", "openH5JY", 5, {1}},
                    {"js_openURL:", "openURL", 5, {1}},
                    {"js_isLargeDataLengthLegal:", "isLargeDataLengthLegal", 1, {1}},
                    {"js_appCanOpenURL:", "appCanOpenURL", 1, {2}}});
    registerObject(env, openApiTarget(), "openapi",
                   {{"JS_saveDictionary:", "saveDictionary", 1, {2}},
                    {"JS_isSupportPastboard:", "isSupportPastboard", 4, {2}},
                    {"JS_getAppName:", "getAppName", 1, {2}},
                    {"JS_saveDictionaryByGeneralPastboardWithSchema:", "saveDictionaryByGeneralPastboardWithSchema", 1,
                     {2}},
                    {"JS_openURL:", "openURL", 1, {2}},
                    {"js_getSystemOSVersion", "getSystemOSVersion", 5, {}},
                    {"JS_getBundleIdentifier", "getBundleIdentifier", 1, {}},
                    {"JS_getJSVersion", "getJSVersion", 1, {}}});
    // Several script names here differ entirely from their selectors: "startJY4Connect" calls
    // js_talStart and "reportJY" calls js_talSetAccount. To trace a call made by the page, look
    // for its name in the second column, then find that row's selector in dataReportTarget.
    registerObject(env, dataReportTarget(), "sdk_reportUtils",
                   {{"js_talStart:", "startJY4Connect", 9, {1}},
                    {"js_talSetEnable:", "talSetEnable", 9, {4}},
                    {"js_talReportApi:arrayStr:", "trackCustomEvent", 9, {1, 1}},
                    {"js_talSetAccount:", "reportJY", 9, {1}},
                    {"js_reportData", "reportData", 4, {}},
                    {"js_reportDataWithTime", "reportDataWithTime", 4, {}},
                    {"js_trackCustomKVEvent:props:", "trackCustomKVEvent", 9, {1, 2}},
                    {"js_trackCustomBeginKVEvent:props:", "trackCustomBeginKVEventt", 9, {1, 2}}});
    // This is a second target from JSJYApi, separate from the one behind "nativeApi", so a
    // selector listed here must be added to dataMgrTarget and not to classTarget.
    registerObject(env, JSJYApi::dataMgrTarget(), "KestrelDataMgr",
                   {{"removeKeyFromDataMgr:", "removeKeyFromDataMgr", 4, {1}},
                    {"removeObjectFromDataMgr:", "removeObjectFromDataMgr", 4, {1}},
                    {"removeAllObject", "removeAllObject", 4, {}},
                    {"objSize:", "objSize", 5, {1}},
                    {"addObjectInPastboard:", "addObjectInPastboard", 1, {1}}});
}

// The hidden page may load every request, whatever its address or navigation type. The optional
// always holds a value, so the decision is made here for each request.
std::optional<bool> KestrelOAuth::shouldStartLoad(platform::WebView&, const platform::URLRequest&,
                                                  platform::WebViewNavigationType) {
    return true;
}

void KestrelOAuth::didFinishLoad(platform::WebView&) {
    // Registration has to come before the init script, because that script runs at once and may
    // call the native objects. If jsRegister rebuilds the page or finds no bridge, the init script
    // is still evaluated afterwards.
    jsRegister();
    // The app id is placed inside a single-quoted script literal, so it is escaped for that quote
    // character, in the same way as the callback names in localHttpCallback.
    evaluateInKestrelPage("kestrel.kauth.init('" + platform::escapeScriptString(appId_, '\'') + "');");
}
