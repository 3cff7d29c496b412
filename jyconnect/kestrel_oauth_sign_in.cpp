// The session's sign-in: starting it in the page, the routes the page chooses (the web sign-in kit, the JY and Plaza
// apps), the kit's results, the open-id fetch, the login-status check, the dialog sign-in and the network watch that
// runs during a web sign-in.

#include "jyconnect/kestrel_oauth.h"
#include "jyconnect/screens/ks_login_view_kit.h"

#include "jyconnect/Common/config_manager.h"
#include "jyconnect/Common/ks_api_tool.h"
#include "jyconnect/Common/ksosdk_reachability.h"
#include "jyconnect/ks_osdk_js_bridge.h"

#include "JYApi/kestrel_api.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/endpoints.h"
#include "platform/ui/alert_view.h"
#include "platform/web/script_text.h"
#include "platform/web/web_url.h"

// Runs the session's sign-in. Starting one normally runs a login script in the page, and the
// page's choice arrives in one of the WithParams methods, which lead to the web sign-in kit or to
// the JY or Plaza app; authorize with permissions alone asks for the login status first. A web
// sign-in gets a serial number under which its delegate is kept weakly in loginDict_, so that the
// kit's result or the open-id fetch after it finds whom to answer. A network watch is started
// before the kit opens and stopped when the kit reports its result.
std::string kestrelOpenApiURL(const std::string& path);

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) list += (list.empty() ? "" : ",") + name;
    return list;
}

// Reads an entry that may come as text or as a number, so the callers need not care which. A
// missing entry or one of another type gives no value.
std::optional<std::string> textEntry(const platform::Dictionary& d, const char* key) {
    const auto& v = d.get(key);
    if (const auto* s = v.stringIf()) return *s;
    if (v.isNumber()) return platform::describe(v);
    return std::nullopt;
}

// The host the network watch asks about: the JY web service's (endpoint "networkWatchHost", a URL or a host name).
std::string networkWatchHost() {
    const auto address = platform::endpointAddress("networkWatchHost");
    if (address.find("://") == std::string::npos) return address;
    const auto parts = platform::web::parseURL(address);
    std::string host = parts.authority.value_or("");
    if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
    return host;
}

}  // namespace

// ---- starting a sign-in ----

int& KestrelOAuth::authorizeCount() {
    // One counter serves all sessions of the process. It is returned by reference because
    // authorizeWithPermissions both raises and resets it.
    static int count = 0;
    return count;
}

bool KestrelOAuth::authorize(const std::vector<std::string>& permissions, bool inSafari) {
    return authorize(permissions, std::nullopt, inSafari);
}

bool KestrelOAuth::authorize(const std::vector<std::string>& permissions, const std::optional<std::string>& localAppId,
                             bool inSafari) {
    localAppId_ = localAppId;
    permissions_ = permissions;
    userNick_.reset();
    // The flag changes nothing; the log shows it.
    platform::logEvent("jyconnect", "authorize " + joined(permissions) + (inSafari ? " inSafari=YES" : " inSafari=NO"));
    return authorizeWithPermissions(permissions_, std::nullopt, weak_from_this(), false);
}

// Starts the login script in the page. The delegate may replace the list of permissions first;
// without a delegate or a replacement the given list is used. True means the script was run, and
// the outcome comes later through the delegate calls.
bool KestrelOAuth::authorizeWithPermissions(const std::vector<std::string>& permissions,
                                            const std::optional<platform::Dictionary>& extraParams,
                                            std::weak_ptr<KestrelLoginDelegate> delegate, bool) {
    std::vector<std::string> names = permissions;
    if (auto d = delegate.lock()) {
        if (auto replaced = d->getAuthorizedPermissions(names, extraParams)) names = std::move(*replaced);
    }
    // A page built without the package's scripts because the package could not be read is built again first.
    if (pageUnread_) {
        // jsRegister may leave the page unread again. The init script is therefore run just when
        // pageUnread_ has been cleared, while the login below is tried in either case.
        jsRegister();
        if (!pageUnread_)
            evaluateInKestrelPage("kestrel.kauth.init('" + platform::escapeScriptString(appId_, '\'') + "');");
    }
    // Every tenth start of the process (from the eleventh on) rebuilds the page first, on systems 5 and later.
    if (OpenApi::js_getSystemOSVersion() >= 5) {
        // The first start raises the count from 0 to 1 and the tenth to 10. The eleventh finds 10,
        // rebuilds, resets to 0 and leaves 1, so the next rebuild falls on the twenty-first. The
        // init must follow the rebuild and precede the login.
        auto& count = authorizeCount();
        if (count == 10) {
            platform::logEvent("jyconnect", "page rebuilt");
            initWithJsSDK();
            jsRegister();
            evaluateInKestrelPage("kestrel.kauth.init('" + platform::escapeScriptString(appId_, '\'') + "');");
            count = 0;
        }
        ++count;
    }
    // The names go in as one text such as "a,b". Escaping for the single quote keeps a name that
    // contains one from ending the script string.
    evaluateInKestrelPage(platform::format("kestrel.kauth.login('%s')",
                                           platform::escapeScriptString(joined(names), '\'').c_str()));
    return true;
}

bool KestrelOAuth::incrAuthWithPermissions(const std::vector<std::string>& permissions) {
    evaluateInKestrelPage(platform::format("kestrel.kauth.inAuth('%s')",
                                           platform::escapeScriptString(joined(permissions), '\'').c_str()));
    return true;
}

// Runs the same login script as authorizeWithPermissions, but without asking a delegate about the
// permissions, without the page rebuild and without changing permissions_.
bool KestrelOAuth::reauthorizeWithPermissions(const std::vector<std::string>& permissions) {
    evaluateInKestrelPage(platform::format("kestrel.kauth.login('%s')",
                                           platform::escapeScriptString(joined(permissions), '\'').c_str()));
    return true;
}

// ---- the routes the page chooses ----

std::string KestrelOAuth::authorizeInappWithParams(const platform::Dictionary& params) {
    // Just the exact text "Plaza" puts the Plaza app first. A missing entry compares unequal to
    // it, so JY is first by default.
    const bool jyFirst = textEntry(params, "firstCallapp") != std::optional<std::string>("Plaza");
    return OpenApi::authorizeWithPermission(permissions_, jyFirst) ? "1" : "0";
}

// Turns the page's parameters into a web sign-in with the session as its delegate. Empty names are
// dropped, so "a,,b" asks for a and b. The answer is "true" or "false", unlike the "1" or "0" of
// authorizeInappWithParams.
std::string KestrelOAuth::authorizeInWebviewKitWithParams(const platform::Dictionary& params) {
    std::vector<std::string> names;
    for (auto& name : platform::split(textEntry(params, "permission").value_or(""), ",")) {
        if (!name.empty()) names.push_back(std::move(name));
    }
    std::optional<platform::Dictionary> extra;
    const auto isAdd = textEntry(params, "isAdd");
    const auto token = textEntry(params, "accessToken");
    // The two entries belong together: if either is missing, no extra parameters are passed at
    // all.
    if (isAdd && token) extra = platform::Dictionary{{"isadd", *isAdd}, {"access_token", *token}};
    const bool opened = authorizeWithKestrelAppAuthInappId(textEntry(params, "appid").value_or(""), names,
                                                           textEntry(params, "appScheme").value_or(""),
                                                           textEntry(params, "redirecURI"), extra, weak_from_this());
    return opened ? "true" : "false";
}

std::string KestrelOAuth::authorizeInJYWithParams(const platform::Dictionary& params) {
    return OpenApi::sendCommandToJYWith(params);
}

std::string KestrelOAuth::authorizeInPlazaWithParams(const platform::Dictionary& params) {
    return OpenApi::sendCommandToPlazaWith(params);
}

// ---- the web sign-in ----

bool KestrelOAuth::authorizeWithKestrelAppAuthInSafari(bool inSafari, const std::vector<std::string>& permissions,
                                                       std::weak_ptr<KestrelLoginDelegate> delegate) {
    return authorizeWithKestrelAppAuthInSafari(inSafari, permissions, std::nullopt, std::move(delegate));
}

bool KestrelOAuth::authorizeWithKestrelAppAuthInSafari(bool, const std::vector<std::string>& permissions,
                                                       const std::optional<platform::Dictionary>& extraParams,
                                                       std::weak_ptr<KestrelLoginDelegate> delegate) {
    // With app id 100 the scheme is "kestrel100", the same form that webViewKitShouldStartLoad
    // compares against. The inSafari flag has no name here and changes nothing.
    return authorizeWithKestrelAppAuthInappId(appId_, permissions, "kestrel" + appId_, redirectURI_, extraParams,
                                              std::move(delegate));
}

// The common way into the web sign-in. It goes through the declared scheme, the network, the kit
// and the opening in that order, and the first that fails returns false. Once the watch has been
// started successfully, each later failure stops it again, since no result would come to do so.
bool KestrelOAuth::authorizeWithKestrelAppAuthInappId(const std::string& appId,
                                                      const std::vector<std::string>& permissions,
                                                      const std::string& scheme,
                                                      const std::optional<std::string>& redirectURI,
                                                      const std::optional<platform::Dictionary>& extraParams,
                                                      std::weak_ptr<KestrelLoginDelegate> delegate) {
    if (!KsApiTool::isRegistSchemeInfoPlistFile(scheme)) {
        platform::logEvent("jyconnect", "web sign-in refused: the scheme \"" + scheme + "\" is not declared");
        alert("配置错误", "应用工程配置错误，scheme没有配置，请参考SDK使用文档", "我知道啦");
        return false;
    }
    // The watch can also fail with a reachable host, when its notifier does not start. Nobody has
    // been told in that case, so the delegate is told here even if it is the session itself.
    if (!StartNotifyNetWork()) {
        auto d = delegate.lock();
        // With no network the watch has told the session's delegate already; the session as the sign-in's
        // delegate would only tell it a second time.
        const bool toldByWatch = reachHost_ && reachHost_->currentReachabilityStatus() == 0;
        if (d && !(toldByWatch && d.get() == static_cast<KestrelLoginDelegate*>(this))) d->kestrelDidNotNetWork();
        return false;
    }
    // An existing kit is used again, so what it holds from the last sign-in is cleared before the
    // new app id, redirect address and permissions go in.
    if (loginViewKit_) {
        loginViewKit_->clearData();
        loginViewKit_->setAuthorData(appId, redirectURI, permissions);
    } else {
        loginViewKit_ = makeKSLoginViewKit(appId, redirectURI, permissions,
                                           std::weak_ptr<KSLoginViewDelegate>(shared_from_this()));
    }
    if (!loginViewKit_) {
        StopNotifyNetWork();
        return false;
    }
    // The serial ties the kit's result to this sign-in and is the key into loginDict_. It has to
    // be a number other than 0 in text, as getOpenId refuses others.
    const auto serial = platform::format("%d", APIBase::getApiBaseSeq());
    loginViewKit_->setSerial(serial);
    loginViewKit_->setNewloginDelegate(delegate);
    loginViewKit_->setExtraParams(extraParams);
    const bool opened = loginViewKit_->openWithExtraParams(extraParams);
    platform::logEvent("jyconnect", "web sign-in " + serial + (opened ? " opened" : " not opened"));
    if (!opened) {
        // Nothing will end this sign-in: the watch stops here.
        StopNotifyNetWork();
        return false;
    }
    // The entry is made once the window has opened, so a failed opening leaves none behind. The
    // map holds the delegate weakly and does not keep it alive.
    if (!delegate.expired()) loginDict_[serial] = std::move(delegate);
    return true;
}

// Takes the kit's success. The watch stops first, even for a result that is then ignored because
// its serial is unknown, its kit is no longer the session's or its delegate is gone. Without an
// open id the entry stays for getOpenIdResponse, which gives the answer.
void KestrelOAuth::loginViewKitDidSucceedLogin(KSLoginViewKit& kit, const std::optional<std::string>& serial) {
    StopNotifyNetWork();
    if (!serial || &kit != loginViewKit_.get()) return;
    const auto it = loginDict_.find(*serial);
    if (it == loginDict_.end()) return;
    auto delegate = it->second.lock();
    if (!delegate) return;
    // Token and expiry date are stored before the open id is looked at, because getOpenId needs a
    // valid session to ask for it.
    setAccessToken(kit.accessToken());
    setExpirationDate(kit.expirationDate());
    if (const auto openId = kit.openId(); openId && !openId->empty()) {
        setOpenId(openId);
        platform::logEvent("jyconnect", "web sign-in " + *serial + " succeeded");
        delegate->kestrelDidLogin();
        return;
    }
    platform::logEvent("jyconnect", "web sign-in " + *serial + " succeeded without open id");
    if (!getOpenId(*serial)) {
        // The open id cannot be fetched: the sign-in still ends with an answer.
        loginDict_.erase(*serial);
        delegate->kestrelDidNotLogin(false);
    }
}

// Takes the kit's failure or cancel. The entry is removed before the delegate is called, so one
// sign-in is not answered twice. No error means the user cancelled, and kestrelDidNotLogin then
// gets true.
void KestrelOAuth::loginViewKit(KSLoginViewKit& kit, const std::optional<platform::Error>& error,
                                const std::optional<std::string>& serial) {
    StopNotifyNetWork();
    if (!serial) return;
    const auto it = loginDict_.find(*serial);
    if (it == loginDict_.end()) return;
    auto delegate = it->second.lock();
    loginDict_.erase(it);
    if (!delegate || &kit != loginViewKit_.get()) return;
    platform::logEvent("jyconnect", "web sign-in " + *serial + " failed: " +
                                        (error ? std::to_string(error->code) + ": " + error->message
                                               : std::string("cancelled")));
    // Error code -1009 is reported as a missing network, with the alert on top, and not as a
    // failed sign-in.
    if (error && error->code == -1009) {
        delegate->kestrelDidNotNetWork();
        showNetworkAlert();
        return;
    }
    delegate->kestrelDidNotLogin(!error.has_value());
}

bool KestrelOAuth::oldCanhandleOpenURL(const std::string& url) const {
    return loginViewKit_ && loginViewKit_->canHandleOpenURL(url);
}

bool KestrelOAuth::CanHandleOpenURL(const std::string& url) {
    return KestrelApiInterface::canOpenURL(url, nullptr) || OpenApi::canHandleOpenURL(url);
}

int KestrelOAuth::sendRespMessageToKestrelApp(const std::shared_ptr<KestrelApiResp>& response) {
    return KestrelApiInterface::sendRespMessageToKestrelApp(response);
}

std::optional<std::string> KestrelOAuth::getKestrelAppInstallUrl(std::int32_t platformNumber) {
    return KestrelApiInterface::getKestrelAppInstallUrl(platformNumber);
}

// ---- the open-id fetch ----

bool KestrelOAuth::getOpenId(const std::string& serial) {
    // A serial that is not a number counts as 0 and is refused. False means no request was made,
    // and loginViewKitDidSucceedLogin then ends the sign-in itself.
    if (!isSessionValid() || platform::intValue(serial) == 0) return false;
    KestrelParams params;
    params.set("format", "json");
    params.set("oauth_consumer_key", appId_);
    auto call = APIBase::initWithTarget(
        weak_from_this(),
        [serial](APIBaseTarget& target, const APIResponsePtr& response) {
            static_cast<KestrelOAuth&>(target).getOpenIdResponse(response, serial);
        },
        "GET");
    // The call is stored before it is opened, so getOpenIdResponse can find and remove it however
    // soon the answer comes.
    apiRequests_[platform::format("%d", call->seq())] = call;
    call->openUrl(kestrelOpenApiURL("oauth2.0/m_me"), accessToken(), isOpenIdValid() ? openId() : std::nullopt, appId_,
                  std::move(params));
    platform::logEvent("jyconnect", "open id asked for web sign-in " + serial);
    return true;
}

// Finishes a sign-in that came without an open id. The parsed answer is preferred; otherwise
// callbackJSON reads the message text. A missing, empty or non-text "openid" ends as a failed
// sign-in and not as a cancel. If no delegate waits under the serial any more, the open id is not
// stored.
void KestrelOAuth::getOpenIdResponse(const APIResponsePtr& response, const std::string& serial) {
    if (response) deleteAPIRequestBySeq(platform::format("%d", response->seq));
    const auto it = loginDict_.find(serial);
    if (it == loginDict_.end()) return;
    auto delegate = it->second.lock();
    loginDict_.erase(it);
    if (!delegate) return;
    std::optional<platform::Dictionary> json;
    if (response && response->jsonResponse) {
        json = response->jsonResponse;
    } else if (response && response->message) {
        if (auto value = callbackJSON(*response->message); value && value->dictionaryIf()) json = *value->dictionaryIf();
    }
    const auto* openid = json ? json->get("openid").stringIf() : nullptr;
    if (!openid || openid->empty()) {
        platform::logEvent("jyconnect", "web sign-in " + serial + ": no open id");
        delegate->kestrelDidNotLogin(false);
        return;
    }
    // The page holds the open id too, so the sign-in it hears of is whole.
    setOpenId(*openid);
    delegate->kestrelDidLogin();
}

// ---- the login-status check and the dialog sign-in ----

bool KestrelOAuth::authorize(const std::vector<std::string>& permissions) {
    // The permissions are kept because the status answer comes later, and userLoginStatisResponse
    // needs them if it has to start a real sign-in.
    permissions_ = permissions;
    return userLoginStatis();
}

bool KestrelOAuth::userLoginStatis() {
    localAppId_.reset();
    userNick_.reset();
    KestrelParams params;
    params.set("oauth_consumer_key", appId_);
    const auto token = isSessionValid() ? accessToken() : std::nullopt;
    const auto id = isOpenIdValid() ? openId() : std::nullopt;
    if (const auto encrypted = localEncrytedToken()) params.set("encrytoken", *encrypted);
    // One status check runs at a time. The old call loses its target before it is cancelled, so
    // the cancelling cannot bring an answer to this session.
    if (loginStatisCall_) {
        loginStatisCall_->setTarget({});
        loginStatisCall_->cancel();
    }
    loginStatisCall_ = APIBase::initWithTarget(
        weak_from_this(),
        [](APIBaseTarget& target, const APIResponsePtr& response) {
            static_cast<KestrelOAuth&>(target).userLoginStatisResponse(response);
        },
        "GET");
    loginStatisCall_->openUrl(kestrelOpenApiURL("user/user_login_statis"), token, id, appId_, std::move(params));
    platform::logEvent("jyconnect", "login status asked");
    return true;
}

void KestrelOAuth::userLoginStatisResponse(const APIResponsePtr& response) {
    loginStatisCall_.reset();
    std::string text = response && response->message ? *response->message : std::string();
    // Strips the script wrapper: "_Callback({"ret":0});" becomes "{"ret":0}". Each round shortens
    // the text, so the search ends, and a text without the wrapper passes through unchanged.
    for (const char* wrapper : {"_Callback(", ");"}) {
        const std::string w = wrapper;
        for (std::size_t at; (at = text.find(w)) != std::string::npos;) text.erase(at, w.size());
    }
    const auto json = JSONValue(text);
    const auto* dictionary = json ? json->dictionaryIf() : nullptr;
    if (!dictionary) {
        platform::logEvent("jyconnect", "login status: no answer");
        return;
    }
    const auto ret = platform::describe(dictionary->get("ret"));
    platform::logEvent("jyconnect", "login status ret " + ret);
    // A ret of 0 counts as signed in without any window. Another value, or none, goes on to the
    // sign-in through the page with the permissions kept earlier.
    if (ret == "0") {
        kestrelDidLogin();
    } else {
        authorize(permissions_, true);
    }
}

// Takes over a token obtained elsewhere and then requests "m_me" with it. The session is the
// request's delegate, held weakly, so the result comes back to it.
void KestrelOAuth::kestrelDialogLogin(const std::string& token, const platform::Date& expirationDate) {
    setAccessToken(token);
    setExpirationDate(expirationDate);
    KestrelParams params;
    params.set("access_token", token);
    requestWithGraphPath("m_me", std::move(params), "GET", std::weak_ptr<KestrelRequestDelegate>(shared_from_this()));
}

// ---- outcomes ----

void KestrelOAuth::kestrelDidNotNetWork() {
    platform::logEvent("jyconnect", "kestrelDidNotNetWork");
    auto d = delegate();
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelDidNotNetWork)) d->kestrelDidNotNetWork();
}

void KestrelOAuth::kestrelDidUpdate() {
    auto d = delegate();
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelDidUpdate)) d->kestrelDidUpdate(*this);
}

void KestrelOAuth::kestrelFailedUpdate(int reason) {
    auto d = delegate();
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelFailedUpdate)) d->kestrelFailedUpdate(*this, reason);
}

// ---- the network watch ----

bool KestrelOAuth::StartNotifyNetWork() {
    // An earlier watch is stopped first, so timers and observers do not pile up. The host is asked
    // once before anything is set up: if it is unreachable, the session's delegate is told and no
    // timer or observer is left behind.
    StopNotifyNetWork();
    reachHost_ = KSOSDKReachability::reachabilityWithHostName(networkWatchHost());
    if (!reachHost_ || reachHost_->currentReachabilityStatus() == 0) {
        platform::logEvent("jyconnect", "network watch: no network");
        kestrelDidNotNetWork();
        return false;
    }
    std::weak_ptr<KestrelOAuth> weak = weak_from_this();
    watchTimer_ = platform::RunLoop::main().addTimer(
        1.0,
        [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->onTimer();
        },
        1.0);
    // Passing reachHost_ as the sender limits the observer to changes of this watch's host, not
    // those of other reachability objects.
    watchObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        this, kKSOSDKReachabilityChangedNotification, reachHost_.get(), [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->reachabilityChanged();
        });
    return reachHost_->startNotifier();
}

// May be called at any time, also twice or with no watch running. reachHost_ itself is kept,
// because authorizeWithKestrelAppAuthInappId still reads its status after a failed start.
void KestrelOAuth::StopNotifyNetWork() {
    if (watchTimer_) {
        watchTimer_->invalidate();
        watchTimer_.reset();
    }
    if (watchObserver_) {
        platform::NotificationCenter::defaultCenter().removeObserver(*watchObserver_);
        watchObserver_.reset();
    }
    if (reachHost_) reachHost_->stopNotifier();
}

// Acts just on the loss of the host. The watch stops after the first loss and the alert is shown,
// but the sign-in window stays open.
void KestrelOAuth::reachabilityChanged() {
    if (!reachHost_ || reachHost_->currentReachabilityStatus() != 0) return;
    StopNotifyNetWork();
    showNetworkAlert();
}

// Unlike reachabilityChanged this leaves the watch running, so an alert the user dismisses comes
// back at a later tick while the host is still unreachable.
void KestrelOAuth::onTimer() {
    if (reachHost_ && reachHost_->currentReachabilityStatus() == 0) showNetworkAlert();
}

void KestrelOAuth::showNetworkAlert() {
    // One alert at a time: the watch asks every second while the host stays unreachable.
    if (auto shown = networkAlert_.lock(); shown && shown->isVisible()) return;
    // The view is remembered weakly, so the session does not keep an alert alive; one that is gone
    // counts as not shown.
    networkAlert_ = alert("网络错误", "网络连接不可用。", "我知道啦");
}
