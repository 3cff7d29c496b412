/*
 * Routes URLs that other apps open in the application, and keeps the sign-in state of a JY-connect
 * session. The latest session, its delegate and its callback scheme sit in one process-wide record
 * of weak references, which setSessionDelegate fills and the session's destructor clears.
 * HandleOpenURL reads that record to choose between the message exchange, the added handlers, app
 * replies and the session's page. Token, open id and expiry live in the hidden script page:
 * setters write them there and getters ask the page again at each call. A session must therefore
 * be made through initWithAppId, which registers it and builds the page before identity is used.
 */
#include "jyconnect/kestrel_oauth.h"

#include "JYApi/jy_api_datastore.h"
#include "jyconnect/screens/ks_login_view_kit.h"

#include "jyconnect/Common/config_manager.h"
#include "jyconnect/Common/ks_api_tool.h"
#include "jyconnect/Common/ksosdk_json.h"
#include "jyconnect/jsUpdate/js_update_manager.h"
#include "jyconnect/ks_osdk_js_bridge.h"

#include "JYApi/kestrel_api.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/web/script_text.h"
#include "platform/web/web_url.h"
#include "platform/crypto/crypto.h"
#include "platform/runloop/clock.h"
#include "platform/system/apps.h"
#include "platform/ui/device.h"

#include <cmath>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The handler is shared so that the copy of the list made by HandleOpenURL keeps it alive, even
// when the list is cleared while the handler runs.
struct Route {
    std::string name;
    std::shared_ptr<KestrelOAuth::OpenURLHandler> handler;
};

// The mutex guards the list only while it is changed or copied; it is not held during a handler's
// call.
struct Routes {
    std::mutex mutex;
    std::vector<Route> list;
};

// Created at first use and not deleted, so it can still be used while other static objects are
// destroyed at exit.
Routes& routes() {
    static Routes* state = new Routes;
    return *state;
}

}  // namespace

namespace {

// The Plaza exchange's delegate over the latest session's delegate. Only a delegate that answers NO declines a
// request (the Plaza app is answered -1); one without the operation is not asked, so nothing is sent back.
class PlazaExchangeDelegate : public KestrelApiInterfaceDelegate {
public:
    explicit PlazaExchangeDelegate(std::shared_ptr<KestrelSessionDelegate> delegate) : delegate_(std::move(delegate)) {}
    bool onKestrelReq(const std::shared_ptr<KestrelApiReq>& request) override {
        // The two defaults differ on purpose of the protocol: a request without an answer counts
        // as accepted (true), while a response without an answer counts as not handled (false,
        // below).
        return !delegate_ || delegate_->onKestrelReq(request).value_or(true);
    }
    bool onKestrelResp(const std::shared_ptr<KestrelApiResp>& response) override {
        return delegate_ && delegate_->onKestrelResp(response).value_or(false);
    }

private:
    std::shared_ptr<KestrelSessionDelegate> delegate_;
};

}  // namespace

std::string OpenApi::handleOpenUrlJudge(const platform::Dictionary& params) {
    const auto* url = params.get("urlStr").stringIf();
    if (!url || platform::web::parseURL(*url).scheme.empty()) return "NO";
    if (!KestrelApiInterface::canOpenURL(*url)) return "YES";
    // With no session delegate nobody can take a request: the exchange reads and answers nothing.
    const auto session = registeredDelegate();
    PlazaExchangeDelegate delegate(session);
    const bool handled = KestrelApiInterface::handleOpenURL(*url, session ? &delegate : nullptr);
    platform::logEvent("jyconnect", "handleOpenUrlJudge " + *url + (handled ? " -> exchange YES" : " -> exchange NO"));
    // The answer is NO whether or not the exchange took the URL; `handled` only reaches the log.
    // YES is kept for URLs outside the exchange, which returned above.
    return "NO";
}

bool KestrelOAuth::HandleOpenURL(const std::string& url) {
    // First the Plaza and JY message exchange.
    if (KestrelApiInterface::canOpenURL(url)) {
        // Both strong pointers last until the return, so neither the session nor its delegate can
        // be destroyed while the exchange calls back.
        auto session = OpenApi::registeredOldApi();
        const auto taker = session ? session->delegate() : nullptr;
        PlazaExchangeDelegate delegate(taker);
        const bool handled = KestrelApiInterface::handleOpenURL(url, taker ? &delegate : nullptr);
        platform::logEvent("jyconnect", "HandleOpenURL " + url + (handled ? " -> YES (exchange)" : " -> NO (exchange)"));
        // A URL of the exchange ends here even when it was declined: the handlers and the page do
        // not see it.
        return handled;
    }
    std::vector<Route> chain;
    {
        // The inner block releases the lock before any handler runs. std::mutex is not recursive,
        // so a handler that called addOpenURLHandler with the lock held would block on itself.
        auto& state = routes();
        std::lock_guard lock(state.mutex);
        chain = state.list;  // a handler may add or remove handlers
    }
    // The pass works on the copy: a handler added meanwhile is first asked for the next URL, and
    // one removed meanwhile is still asked in this pass.
    for (const auto& route : chain) {
        if ((*route.handler)(url)) {
            platform::logEvent("jyconnect", "HandleOpenURL " + url + " -> YES (" + route.name + ")");
            return true;
        }
    }
    // A reply of the JY or Plaza app to a hand-off.
    if (const auto parts = platform::web::parseURL(url);
        parts.scheme == OpenApi::registeredAppScheme() && parts.authority == std::optional<std::string>("plapp")) {
        const bool handled = OpenApi::processMessage(url);
        platform::logEvent("jyconnect", "HandleOpenURL " + url + (handled ? " -> YES (reply)" : " -> NO (reply)"));
        return handled;
    }
    // Last, the latest session's page.
    if (auto session = OpenApi::registeredOldApi(); session && session->handleOpenURL(url)) {
        platform::logEvent("jyconnect", "HandleOpenURL " + url + " -> YES (scripts)");
        return true;
    }
    platform::logEvent("jyconnect", "HandleOpenURL " + url + " -> NO");
    return false;
}

void KestrelOAuth::addOpenURLHandler(std::string name, OpenURLHandler handler) {
    // Calling an empty std::function throws, so an empty handler is dropped here and HandleOpenURL
    // can call each entry unchecked. Names are not compared: two handlers with one name both stay.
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

std::optional<KestrelSessionDelegate::Operation> KestrelSessionDelegate::responseOperationNamed(const std::string& name) {
    // Names match exactly, colon included: "addShareResponse" without it finds nothing. Operations
    // missing from the table, such as kestrelDidLogin, cannot be reached by name, so a new
    // response operation needs an entry here as well as in the enum.
    static const std::pair<const char*, Operation> table[] = {
        {"getUserInfoResponse:", Operation::getUserInfoResponse},
        {"getListAlbumResponse:", Operation::getListAlbumResponse},
        {"getListPhotoResponse:", Operation::getListPhotoResponse},
        {"checkPageFansResponse:", Operation::checkPageFansResponse},
        {"addShareResponse:", Operation::addShareResponse},
        {"addOneBlogResponse:", Operation::addOneBlogResponse},
        {"addAlbumResponse:", Operation::addAlbumResponse},
        {"uploadPicResponse:", Operation::uploadPicResponse},
        {"addTopicResponse:", Operation::addTopicResponse},
        {"getVipInfoResponse:", Operation::getVipInfoResponse},
        {"getVipRichInfoResponse:", Operation::getVipRichInfoResponse},
        {"matchNickTipsResponse:", Operation::matchNickTipsResponse},
        {"getIntimateFriendsResponse:", Operation::getIntimateFriendsResponse},
        {"setUserHeadpicResponse:", Operation::setUserHeadpicResponse},
        {"sendStoryResponse:", Operation::sendStoryResponse},
    };
    for (const auto& [n, op] : table) {
        if (name == n) return op;
    }
    return std::nullopt;
}

// ---- OpenApi: registrations and probes ----

namespace {

// The references are weak, so being registered does not keep a session or delegate alive. Whoever
// reads them has to expect null.
struct OpenApiState {
    std::string registeredAppScheme;
    std::weak_ptr<KestrelOAuth> registeredOldApi;
    // The address of the registered session, for comparison only and not to be dereferenced. It is
    // needed because a weak pointer no longer locks once the session's destructor runs, which is
    // when clearParam has to recognise it.
    const KestrelOAuth* registeredOldApiIdentity = nullptr;
    std::weak_ptr<KestrelSessionDelegate> registeredDelegate;
    std::weak_ptr<KestrelOAuth> loginDelegate;
    const KestrelOAuth* loginDelegateIdentity = nullptr;
};

OpenApiState& openApi() {
    static auto* s = new OpenApiState;
    return *s;
}

// Counts down from `first` along the list, newest URL first, and answers at the first one that
// opens. With five URLs and first = 5, a hit on the second gives 4 and on the last gives 1.
// `first` has to equal the list's length; a smaller one would let a late hit give 0, which means
// none.
int probe(const std::vector<const char*>& urls, int first) {
    int version = first;
    for (const char* url : urls) {
        if (platform::AppRegistry::shared().canOpenURL(url)) return version;
        --version;
    }
    return 0;
}

}  // namespace

bool OpenApi::registerApp(const std::string& appId) {
    openApi().registeredAppScheme = "kestrel" + appId;
    return true;
}

bool OpenApi::registerApp(const std::string& appId, std::weak_ptr<KestrelSessionDelegate> delegate,
                          std::weak_ptr<KestrelOAuth> oldApi) {
    auto& s = openApi();
    // Must come before the move on the next line: a moved-from weak pointer is empty and would
    // leave a null identity, which clearParam could not match to the session.
    s.registeredOldApiIdentity = oldApi.lock().get();
    s.registeredOldApi = std::move(oldApi);
    s.registeredDelegate = std::move(delegate);
    return registerApp(appId);
}

void OpenApi::clearParam(const KestrelOAuth* session) {
    auto& s = openApi();
    // Each registration is compared by itself, because the latest session and the login delegate
    // can be different sessions. The app scheme stays, as it is not tied to a session's lifetime.
    if (s.registeredOldApiIdentity == session) {
        s.registeredOldApi.reset();
        s.registeredOldApiIdentity = nullptr;
        // The delegate was registered together with the session, so it goes with it.
        s.registeredDelegate.reset();
    }
    if (s.loginDelegateIdentity == session) {
        s.loginDelegate.reset();
        s.loginDelegateIdentity = nullptr;
    }
}

const std::string& OpenApi::registeredAppScheme() { return openApi().registeredAppScheme; }
// The caller gets a strong reference that holds the session for as long as it is used, or null
// when the session is gone.
std::shared_ptr<KestrelOAuth> OpenApi::registeredOldApi() { return openApi().registeredOldApi.lock(); }
std::shared_ptr<KestrelSessionDelegate> OpenApi::registeredDelegate() { return openApi().registeredDelegate.lock(); }
std::shared_ptr<KestrelOAuth> OpenApi::loginDelegate() { return openApi().loginDelegate.lock(); }
void OpenApi::setLoginDelegate(std::weak_ptr<KestrelOAuth> session) {
    auto& s = openApi();
    // Taken before the move for the same reason as in registerApp.
    s.loginDelegateIdentity = session.lock().get();
    s.loginDelegate = std::move(session);
}

int OpenApi::plazaVersion() {
    return probe({"mplazaopensdkapiV2://plapp", "mplazaopensdkapi19://plapp", "mplazaopensdkapi://plapp",
                  "mplazaopensdk://plapp", "mplaza://plapp"},
                 5);
}

int OpenApi::jyVersion() { return probe({"mjyopensdkapiV2://jyapp", "mjyOpensdkSSoLogin://jyapp", "mjy://jyapp"}, 3); }

bool OpenApi::iphoneJYSupportSSOLogin() {
    // From system 7.0 on only version 3 will do, that is the first JY probe URL must open; below
    // 7.0 version 2 is enough.
    return platform::Device::current().systemVersionFloat() < 7.0f ? jyVersion() > 1 : jyVersion() > 2;
}

bool OpenApi::iphonePlazaSupportSSOLogin() {
    // From system 7.0 on the first Plaza probe URL must open (version 5); below 7.0 any of the
    // first three is enough (version 3 or more).
    return platform::Device::current().systemVersionFloat() < 7.0f ? plazaVersion() > 2 : plazaVersion() > 4;
}

int OpenApi::js_getSystemOSVersion() { return platform::intValue(platform::Device::current().systemVersion()); }

// ---- the session ----

std::shared_ptr<KestrelOAuth> KestrelOAuth::initWithAppId(const std::string& appId,
                                                          std::weak_ptr<KestrelSessionDelegate> delegate) {
    auto session = std::make_shared<KestrelOAuth>();
    // Has to be set before setSessionDelegate, which builds the callback scheme from it.
    session->appId_ = appId;
    session->setSessionDelegate(std::move(delegate));
    OpenApi::setLoginDelegate(session);
    // The policy request names the app. The manager is made now, so that a policy saved by an earlier launch has
    // switched the reporter before the package starts it.
    ConfigManager::setSessionAppid(appId);
    (void)ConfigManager::GetInstance();
    platform::logEvent("jyconnect", "session " + appId);
    // The script package: installed (or the shipped one installed) and evaluated in the hidden page, then kept
    // current by the manager's timer.
    session->jsUpdateManager_ = JsUpdateManager::create();
    // Needs the update manager from the line above, since the page is built from the installed
    // script package.
    session->initWithJsSDK();
    auto& versions = session->jsUpdateManager_->versionController();
    // The interval and delay come from the version controller and have to be set before
    // startTimer.
    session->jsUpdateManager_->setTimer(static_cast<std::uint64_t>(versions.getFinalFrequency()),
                                        versions.getTimerDelay());
    session->jsUpdateManager_->startTimer("107");
    if (OpenApi::js_getSystemOSVersion() > 4) {
        // The native objects are registered before the init script runs, so that scripts calling
        // them from there find them.
        session->jsRegister();
        // The id is placed inside a single-quoted script literal, so it is escaped for that quote;
        // an apostrophe would otherwise end the literal early.
        const std::string init = "kestrel.kauth.init('" + platform::escapeScriptString(appId, '\'') + "');";
        platform::logEvent("jyconnect", init);
        evaluateInKestrelPage(init);
    }
    return session;
}

void KestrelOAuth::setEncryToken(const std::optional<std::string>& token) {
    encryToken_ = token;
    // Passes the open id kept by setOpenId, not the page's current one, so for a new sign-in the
    // open id has to be set first.
    KSWebViewLoadJs::getInstance()->loadJS(appId_, openId_, token);
}

KestrelOAuth::~KestrelOAuth() {
    KSWebViewLoadJs::clear();
    // Matches by address, so a newer session that has already registered keeps its entries.
    OpenApi::clearParam(this);
    for (auto& [key, call] : apiRequests_) {
        // A call can outlive the session when something else still holds it. Cutting target and
        // delegate first keeps a late answer from reaching a destroyed session.
        call->setTarget({});
        call->setDelegate({});
    }
    apiRequests_.clear();
    if (timer_) timer_->invalidate();
    StopNotifyNetWork();
    if (webView_) webView_->setDelegate({});
    // The page's calls to "oauth" find no object from now on, also on a newer session's bridge.
    if (auto bridge = KSOSDKJSBridge::shareInstance(); bridge && bridge->JSRunEnv()) {
        bridge->JSRunEnv()->removeRegistObjForKey("oauth");
    }
}

void KestrelOAuth::setSessionDelegate(std::weak_ptr<KestrelSessionDelegate> delegate) {
    // Copies the delegate, because the next line moves from the parameter.
    delegate_ = delegate;
    // weak_from_this is empty until a shared pointer owns the session, so this cannot be called
    // from a constructor: it would register no session.
    OpenApi::registerApp(appId_, std::move(delegate), weak_from_this());
}

// ---- identity ----

std::optional<std::string> KestrelOAuth::accessToken() const { return evaluateInKestrelPage("kestrel.oauth.accessToken"); }

void KestrelOAuth::setAccessToken(const std::optional<std::string>& token) {
    accessToken_ = token;
    // No token is written as the empty literal '', so a later read gives an empty text rather than
    // nothing. That is why isSessionValid tests for both.
    const std::string text = token ? platform::escapeScriptString(*token, '\'') : std::string();
    evaluateInKestrelPage("kestrel.oauth.accessToken = '" + text + "';");
}

std::optional<std::string> KestrelOAuth::openId() const { return evaluateInKestrelPage("kestrel.oauth.openId"); }

void KestrelOAuth::setOpenId(const std::optional<std::string>& openId) {
    openId_ = openId;
    // Only a real open id is passed to JY messaging; logout clears the page's value without
    // registering an empty one.
    if (openId) JYApi::registerJYConnectOpenId(*openId);
    const std::string text = openId ? platform::escapeScriptString(*openId, '\'') : std::string();
    evaluateInKestrelPage("kestrel.oauth.openId = '" + text + "'");
}

platform::Date KestrelOAuth::expirationDate() const {
    const auto text = evaluateInKestrelPage("kestrel.oauth.expirationDate");
    // The page keeps milliseconds: "1700000000000" becomes 1700000000 seconds. A missing answer
    // counts as 0, the start of 1970, and so as expired.
    const double ms = text ? platform::doubleValue(*text) : 0;
    return platform::Date::fromUnix(ms / 1000);
}

void KestrelOAuth::setExpirationDate(const std::optional<platform::Date>& date) {
    expirationDate_ = date;
    // %f writes the number without an exponent, for instance 1700000000000.000000, and 0.000000
    // when there is no date.
    evaluateInKestrelPage(platform::format("kestrel.oauth.expirationDate = %f", date ? date->unix() * 1000 : 0.0));
}

// The page answers the empty text for a value it does not hold, so an empty token or open id is none.
bool KestrelOAuth::isSessionValid() const {
    const auto token = accessToken();
    if (!token || token->empty()) return false;
    // The comparison is strict: a token that expires at this very moment is no longer valid.
    return expirationDate().sinceReference > platform::Clock::current();
}

bool KestrelOAuth::isOpenIdValid() const {
    const auto id = openId();
    // Tests only that an open id is there; the expiry plays no part.
    return id && !id->empty();
}

std::string KestrelOAuth::tokenOrEmpty() const { return accessToken().value_or(""); }
std::string KestrelOAuth::openIdOrEmpty() const { return openId().value_or(""); }

std::optional<std::string> KestrelOAuth::localEncrytedToken() const {
    // "%%%%" puts two plain percent signs before the token, app id and open id, which follow one
    // another without separators. The order and the "(null)" text for a missing value are part of
    // the digest: changing either gives another result for the same session.
    const auto text = platform::format("velorin&rwt&mudqe***73058%%%%%s%s%splaxe5.9",
                                       accessToken().value_or("(null)").c_str(), appId_.c_str(),
                                       openId().value_or("(null)").c_str());
    return platform::md5Hex(text);
}

std::optional<std::string> KestrelOAuth::convertAppId(const std::optional<std::string>& appId) const {
    KXAppidConvert convert;
    if (!convert.InitWithAppId(appId)) return std::nullopt;
    return convert.GetConnectionAppId();
}

std::optional<std::string> KestrelOAuth::convertAppIdJs(const platform::Dictionary& params) const {
    const auto* appid = params.get("appid").stringIf();
    // A missing or non-text "appid" goes to convertAppId as nothing.
    return convertAppId(appid ? std::optional(*appid) : std::nullopt);
}

void KestrelOAuth::registJYAPIWithJYAppId(const platform::Dictionary& params) {
    const auto* appid = params.get("appid").stringIf();
    KXAppidConvert convert;
    // Stops before any registration, so an app id that does not convert leaves JY messaging
    // unchanged.
    if (!appid || !convert.InitWithAppId(*appid)) return;
    const auto mjy = convert.GetMJYAppId();
    JYApi::registerJYConnectAppId(*appid);
    // The mobile form may be missing although the id converted; then only the app id above is
    // registered.
    if (mjy) JYApi::registerPluginWithId(*mjy);
    platform::logEvent("jyconnect", "registered with JY messaging as " + mjy.value_or("(null)"));
}

// ---- incoming URLs ----

bool KestrelOAuth::handleOpenURL(const std::string& url) {
    // urlencode turns an apostrophe into %27 and a backslash into %5C, so the URL cannot break out
    // of the quoted script argument and needs no further escaping.
    const auto answer = evaluateInKestrelPage(
        platform::format("kestrel.localresult.handleAuthorizeResult('%s')", urlencode(url).c_str()));
    return answer && *answer == "YES";
}

std::string KestrelOAuth::urlencode(const std::string& text) {
    std::string out;
    // Works on UTF-8 bytes. The unsigned type matters: isalnum is undefined for negative values,
    // and a signed byte would print as more than two hex digits. "a b/é" becomes "a+b%2F%C3%A9".
    for (unsigned char c : text) {
        if (c == ' ') {
            out += '+';
        } else if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += platform::format("%%%02X", c);
        }
    }
    return out;
}

platform::Dictionary KestrelOAuth::parseURLParams(const std::string& query) {
    platform::Dictionary out;
    for (const auto& part : platform::split(query, "&")) {
        const auto eq = part.find('=');
        if (eq == std::string::npos) continue;
        // A value whose escapes do not decode (or a key that is not text) has no entry.
        const auto value = platform::percentUnescape(part.substr(eq + 1));
        // The key is used as written; only the value has its escapes removed.
        const auto key = part.substr(0, eq);
        if (value && platform::isValidUtf8(key)) out.set(key, *value);
    }
    return out;
}

platform::Dictionary KestrelOAuth::queryDictionaryFromURL(const std::string& url) {
    platform::Dictionary out;
    const auto q = url.find('?');
    if (q == std::string::npos) return out;
    std::string query = url.substr(q + 1);
    // The fragment is cut off before splitting: "x?a=1#b=2" gives only "a".
    if (const auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
    for (const auto& part : platform::split(query, "&")) {
        const auto pieces = platform::split(part, "=");
        // Stricter than parseURLParams: "a=1=2" makes three pieces and is dropped here, while
        // parseURLParams keeps "1=2" as the value of "a".
        if (pieces.size() != 2) continue;
        const auto value = platform::percentUnescape(pieces[1]);
        if (value && platform::isValidUtf8(pieces[0])) out.set(pieces[0], *value);
    }
    return out;
}

std::optional<std::string> KestrelOAuth::stringByKSOSDKReplacingHtmlEscapes(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string s = *text;
    auto replaceAll = [&s](const std::string& from, const std::string& to) {
        std::string out;
        std::size_t pos = 0;
        // The search continues behind each hit in the source text, so inserted text is not
        // searched again in the same pass and the loop always advances.
        for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
            out += s.substr(pos, hit - pos) + to;
        }
        s = out + s.substr(pos);
    };
    // This pair, a backslash and the letter n, has to come before the next one. "&#92;n" therefore
    // ends as a backslash and an n; in the other order it would become a line break.
    replaceAll("\\n", "\n");
    replaceAll("&#92;", "\\");
    replaceAll("&#39;", "'");
    replaceAll("&quot;", "\"");
    replaceAll("&lt;", "<");
    replaceAll("&gt;", ">");
    return s;
}

std::string KestrelOAuth::getOwnBaseUrl() const {
    return platform::format("kestrel%s://%s", appId_.c_str(), redirectURI_.value_or("(null)").c_str());
}

// ---- sign-in outcomes ----

void KestrelOAuth::logout(const std::shared_ptr<KestrelSessionDelegate>& other) {
    // The identity is cleared before anyone is told, so a delegate that asks the session from its
    // callback already finds it signed out.
    setAccessToken(std::nullopt);
    setOpenId(std::nullopt);
    setExpirationDate(std::nullopt);
    permissions_.clear();
    platform::logEvent("jyconnect", "logout");
    // At most one receiver is told: `other` gets the message only when the session's own delegate
    // is gone or does not implement it.
    auto d = delegate();
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelDidLogout)) {
        d->kestrelDidLogout();
    } else if (other && other->respondsTo(KestrelSessionDelegate::Operation::kestrelDidLogout)) {
        other->kestrelDidLogout();
    }
}

void KestrelOAuth::kestrelDidLogin() {
    if (auto bridge = KSOSDKJSBridge::shareInstance()) {
        // Token, open id and expiry are read back from the page, so they have to be stored there
        // before this is called. The factor 1000 turns the date back into the page's milliseconds.
        bridge->setAccessToken(accessToken().value_or(""), openId().value_or(""), expirationDate().unix() * 1000);
    }
    platform::logEvent("jyconnect", "kestrelDidLogin");
    // The strong copy keeps the delegate alive during its callback, even if its owner lets go of
    // it there.
    auto d = delegate();
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelDidLogin)) d->kestrelDidLogin();
}

void KestrelOAuth::kestrelDidNotLogin(bool cancelled) {
    platform::logEvent("jyconnect", cancelled ? "kestrelDidNotLogin YES" : "kestrelDidNotLogin NO");
    auto d = delegate();
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelDidNotLogin)) d->kestrelDidNotLogin(cancelled);
}

namespace {
std::string replyURLFromScript(const platform::Dictionary& params) {
    const auto* text = params.get("urlStr").stringIf();
    std::string url = text ? *text : "";
    // Plus signs become spaces before the escapes are removed, so that an escaped plus survives:
    // "a+b%2Bc" gives "a b+c". Text whose escapes do not decode is returned with only the plus
    // signs replaced, and a missing "urlStr" gives an empty text.
    for (auto& c : url) {
        if (c == '+') c = ' ';
    }
    return platform::percentUnescape(url).value_or(url);
}
}  // namespace

std::string KestrelOAuth::jsCallHandleOpenUrlByOpenApi(const platform::Dictionary& params) {
    // shared_from_this throws when no shared pointer owns the session, so the session must have
    // been made as initWithAppId does.
    return OpenApi::processMessageCallByOAuth(replyURLFromScript(params), shared_from_this()) ? "YES" : "NO";
}

std::string KestrelOAuth::jsCallHandleOpenURLByOAuth(const platform::Dictionary& params) {
    const auto url = replyURLFromScript(params);
    // A browser sign-in's result taken by the kit answers NO, as the page expects.
    if (loginViewKit_ && loginViewKit_->handleOpenURL(url)) return "NO";
    // The Plaza and JY message exchange with the session delegate, as HandleOpenURL does; without a delegate nobody
    // takes a message and it stays where it lies.
    const auto taker = delegate();
    // Built on this session's own delegate, whereas handleOpenUrlJudge uses the latest registered
    // one; the two differ once a newer session exists.
    PlazaExchangeDelegate exchange(taker);
    return KestrelApiInterface::handleOpenURL(url, taker ? &exchange : nullptr) ? "YES" : "NO";
}

// ---- sign-in questions ----

bool KestrelOAuth::kestrelNeedPerformIncrAuth(const std::vector<std::string>& permissions) {
    // With no permissions named there is nothing to put to the delegate, so the answer is yes
    // without asking.
    if (permissions.empty()) return true;
    auto d = delegate();
    // Operation has no entry for this question, so a delegate is asked only when it reports
    // kestrelDidUpdate. One that reports it but leaves the question unimplemented answers nothing,
    // and the default yes below applies.
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelDidUpdate)) {
        if (auto answer = d->kestrelNeedPerformIncrAuth(*this, permissions)) return *answer;
    }
    return true;
}

bool KestrelOAuth::kestrelNeedPerformReAuth() {
    auto d = delegate();
    // Same gate and same default as kestrelNeedPerformIncrAuth: only an explicit false from the
    // delegate stops the new sign-in.
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelDidUpdate)) {
        if (auto answer = d->kestrelNeedPerformReAuth(*this)) return *answer;
    }
    return true;
}
