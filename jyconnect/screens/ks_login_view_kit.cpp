/*
 * Runs a sign-in in the app's own web window or hands it to an external browser, and turns the
 * answer into an access token, an open id and an expiry date for the login delegate. The window
 * road builds the authorize URL, watches the navigations for the redirect and closes; the window's
 * end event then tells the delegate. The browser road files a token key under a serial in
 * loginDict_, and the callback URL must bring that serial back. Both share isUseSafari_: while it
 * is set, window events tell the delegate nothing. A separate hidden web view puts a key into the
 * Plaza site's local storage.
 */
#include "jyconnect/screens/ks_login_view_kit.h"

#include "jyconnect/Common/config_manager.h"
#include "jyconnect/Common/kestrel_request.h"
#include "jyconnect/Common/ks_api_tool.h"
#include "jyconnect/Common/ksosdk_json.h"
#include "jyconnect/kestrel_oauth.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/script_text.h"
#include "platform/web/web_url.h"

#include <cctype>

// ---- URL text helpers ----

namespace URLExtend {

std::string trim(const std::string& text) { return platform::trimWhitespace(text); }

// Unescapes first, so a value that is already escaped is not escaped twice: "a%20b" becomes "a b"
// and then "a%20b" again, not "a%2520b". Text that cannot be unescaped is escaped as it stands.
std::string stringByEncodeUrl(const std::string& text) {
    const std::string plain = platform::percentUnescape(text).value_or(text);
    static const std::string unescaped = std::string(platform::kAsciiLettersAndDigits) + "-._~";
    return platform::percentEscape(plain, unescaped);
}

// The session's URL reader is the same category operation.
platform::Dictionary dictionaryByParseUrlFromSeparator(const std::string& text, const std::string& separator) {
    return OpenApi::dictionaryByParseUrlFromSeparator(text, separator);
}

}  // namespace URLExtend

// Accepts names joined by single dots, so the text can stand as a function name in a script and
// nothing else. `start` is true where a name must begin: "a.b1" passes, while "1a", ".a", "a..b"
// and "a." fail. Brackets, quotes and spaces fail too.
bool isPlainDottedIdentifier(const std::string& text) {
    if (text.empty()) return false;
    bool start = true;
    for (const char c : text) {
        // The cast to unsigned char is required: isalpha and isdigit are undefined for the
        // negative values a plain char can hold.
        const bool letter = std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
        const bool digit = std::isdigit(static_cast<unsigned char>(c));
        if (c == '.') {
            if (start) return false;
            start = true;
        } else if (letter || (digit && !start)) {
            start = false;
        } else {
            return false;
        }
    }
    // Still waiting for a name here means that the text ended in a dot.
    return !start;
}

// ---- the kit ----

namespace {

// The platform clock counts from another epoch than Unix time, so the offset is added before a
// value goes to the server or to Date::fromUnix.
double unixNow() { return platform::Clock::current() + platform::Date::kUnixOffset; }

std::string afterScheme(const std::string& uri) {
    const auto at = uri.find("://");
    return at == std::string::npos ? uri : uri.substr(at + 3);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

KSLoginViewKit::KSLoginViewKit(std::string appId, std::optional<std::string> redirectURI,
                               std::vector<std::string> permissions, std::weak_ptr<KSLoginViewDelegate> loginDelegate)
    : appId_(std::move(appId)),
      redirectURI_(std::move(redirectURI)),
      permissions_(std::move(permissions)),
      loginDelegate_(std::move(loginDelegate)) {}

// Handed out as a weak pointer so that the kit does not own itself through its own window. The kit
// must already be held by a shared_ptr, since shared_from_this throws otherwise; do not call this
// from the constructor.
std::weak_ptr<KSWebViewKitDelegate> KSLoginViewKit::self() {
    return std::static_pointer_cast<KSLoginViewKit>(shared_from_this());
}

// Accepts a configured base with or without the final slash and with or without the directory:
// "h", "h/" and "h/oauth2.0" all give "h/oauth2.0/m_authorize". The size test comes first because
// the subtraction after it would wrap around for a base shorter than `dir`.
std::string KSLoginViewKit::authorizeURL() {
    std::string base = jyconnectEndpoint("openApiBase");
    if (base.empty() || base.back() != '/') base += '/';
    const std::string dir = "oauth2.0/";
    if (base.size() < dir.size() || base.compare(base.size() - dir.size(), dir.size(), dir) != 0) base += dir;
    return base + "m_authorize";
}

std::string KSLoginViewKit::defaultRedirectURI() const { return jyconnectEndpoint("loginRedirectURI"); }

// Drops only the result of a sign-in; what is needed to start another one stays.
void KSLoginViewKit::cleanUp() {
    accessToken_.reset();
    openId_.reset();
    expirationDate_.reset();
}

// Also drops the request's settings, but appId_ and loginDelegate_ stay. redirectURI_ is reset,
// not emptied, because only an unset one makes the next open take the default.
void KSLoginViewKit::clearData() {
    cleanUp();
    errorUrl_.reset();
    newloginDelegate_.reset();
    permissions_.clear();
    redirectURI_.reset();
}

void KSLoginViewKit::setAuthorData(const std::string& appId, const std::optional<std::string>& redirectURI,
                                   const std::vector<std::string>& permissions) {
    appId_ = appId;
    redirectURI_ = redirectURI;
    permissions_ = permissions;
}

bool KSLoginViewKit::openWithAppId(std::string appId, std::optional<std::string> redirectURI,
                                   std::vector<std::string> permissions,
                                   std::weak_ptr<KSLoginViewDelegate> loginDelegate) {
    setAuthorData(appId, redirectURI, permissions);
    loginDelegate_ = std::move(loginDelegate);
    return open();
}

// The sign-in page without extra parameters (the kit as its window's owner, as every load of the kit sets).
bool KSLoginViewKit::open() { return openWithExtraParams(std::nullopt); }

// Later sets replace earlier ones, so the order decides who wins: `extra` overrides the fixed
// values and the SDK info, and the kit's own permissions override a "scope" in `extra`. With no
// permissions, the scope from `extra` stays.
platform::Dictionary KSLoginViewKit::parameters(bool browser, const std::string& tokenKey,
                                                const std::optional<platform::Dictionary>& extra) const {
    platform::Dictionary params;
    params.set("response_type", "token");
    params.set("client_id", appId_);
    // The web window cannot load this scheme; webViewKitShouldStartLoad looks for the same text to
    // see that the sign-in has ended. Change both together.
    params.set("redirect_uri", "auth://" + redirectURI_.value_or(""));
    params.set("display", "mobile");
    params.set("state", "test");
    params.set("switch", "1");
    if (browser) {
        params.set("browser", "1");
        // Milliseconds since the Unix epoch: 1000.5 seconds is sent as "1000500". The cast must
        // match %llu, because a double passed there would be undefined.
        params.set("b_time", platform::format("%llu", static_cast<unsigned long long>(unixNow() * 1000)));
        params.set("token_key", tokenKey);
        params.set("serial", serial_.value_or(""));
    }
    for (const auto& [key, value] : KsApiTool::SDKInfo()) params.set(key, value);
    if (extra) {
        for (const auto& [key, value] : *extra) params.set(key, value);
    }
    if (!permissions_.empty()) {
        std::string scope;
        for (const auto& p : permissions_) scope += (scope.empty() ? "" : ",") + p;
        params.set("scope", scope);
    }
    return params;
}

// Loads the sign-in page in the kit's window. Returns false only when there is no app id; true
// means that the load was asked for, not that the sign-in succeeded.
bool KSLoginViewKit::openWithExtraParams(const std::optional<platform::Dictionary>& extraParams) {
    // The window has the sign-in again, so its end and its network errors must reach the delegate.
    isUseSafari_ = false;
    if (appId_.empty()) {
        isBrowserError_ = false;
        return false;
    }
    if (!redirectURI_) redirectURI_ = defaultRedirectURI();
    redirectURI_ = afterScheme(*redirectURI_);
    auto params = parameters(false, {}, extraParams);
    const bool fallBack = isBrowserError_;
    // Tells the page that the browser hand-off failed. The flag is set by
    // webViewKitShouldStartLoad and cleared below, so it marks one load only.
    if (fallBack) params.set("browser_error", "1");
    loadURL(generateUrlString(authorizeURL(), params), "");
    if (fallBack) isBrowserError_ = false;
    return true;
}

// Reuses the window when there is one and opens a new one otherwise. Either way the kit passes
// itself as the owner, which is how the window events below reach it.
void KSLoginViewKit::loadURL(std::string url, std::string title) {
    if (webViewController()) {
        KSWebViewKit::loadURL(std::move(url), std::move(title), self());
    } else {
        setRequest(std::move(url), std::move(title), self());
        KSWebViewKit::open();
    }
}

void KSLoginViewKit::openWithUrl(std::string url, std::string title) {
    // A token left from an earlier sign-in would make webViewKitDidFinishedWithError report
    // success for this page.
    cleanUp();
    setRequest(std::move(url), std::move(title), self());
    KSWebViewKit::open();
}

bool KSLoginViewKit::openWithSafari() { return openWithSafariAndExtraParams(std::nullopt); }

bool KSLoginViewKit::isNewJYBrowserInstall() { return platform::Application::shared().canOpenURL("mjybrowser://"); }
bool KSLoginViewKit::isOldJYBrowserInstall() { return platform::Application::shared().canOpenURL("mttbrowser://"); }

std::string KSLoginViewKit::getOwnBaseUrl() const { return "kestrel" + appId_ + "://" + redirectURI_.value_or(""); }

// Hands the sign-in to a browser outside the app. True means that a browser opened; the answer
// arrives later through handleOpenURL.
bool KSLoginViewKit::openWithSafariAndExtraParams(const std::optional<platform::Dictionary>& extraParams) {
    // Only this hand-off counts: an earlier one never makes a browser that does not open read as opened.
    isUseSafari_ = false;
    if (appId_.empty()) return false;
    if (!redirectURI_) redirectURI_ = defaultRedirectURI();
    const std::string key = KsApiTool::random16Str();
    if (!serial_) return false;
    // The callback is matched by this serial, and its token is decoded with this key. Another
    // hand-off under the same serial replaces the key, so only the latest one can be decoded.
    loginDict_[*serial_] = LoginEntry{key, newloginDelegate_};
    redirectURI_ = afterScheme(*redirectURI_);
    auto params = parameters(true, key, extraParams);
    auto& app = platform::Application::shared();
    // Without the app's own scheme in its Info.plist the browser could not bring the answer back,
    // so the hand-off is not tried.
    if (!KsApiTool::isRegistSchemeInfoPlistFile("kestrel" + appId_) || !app.isMultitaskingSupported()) return false;
    params.set("redirect_uri", getOwnBaseUrl());
    const std::string url = KestrelRequest::serializeURL(authorizeURL(), KestrelParams(params));
    if (isNewJYBrowserInstall()) isUseSafari_ = app.openURL("mjybrowser://url=" + url);
    if (isOldJYBrowserInstall() && KsApiTool::systemVersion() >= 6.0f) {
        isUseSafari_ = app.openURL("mttbrowser://url=" + url);
    }
    if (isUseSafari_) return true;
    // No special browser took the request, so the plain URL goes to whatever the system opens it
    // with.
    if (!app.canOpenURL(url)) return false;
    isUseSafari_ = app.openURL(url);
    return isUseSafari_;
}

// Joins the parameters as "base?a=x%20y&b=1". Only values are escaped; keys go in as they are, so
// they must be URL-safe, and `base` must not carry a query of its own. Without parameters no "?"
// is added.
std::string KSLoginViewKit::generateUrlString(const std::string& base,
                                              const std::optional<platform::Dictionary>& params) {
    if (!params || params->empty()) return base;
    std::string url = base + "?";
    bool first = true;
    for (const auto& [key, value] : *params) {
        if (!first) url += "&";
        first = false;
        url += key + "=" + URLExtend::stringByEncodeUrl(value.toString());
    }
    return url;
}

// rfind with position 0 tests for a prefix only. Two forms count: the fixed callback host and the
// redirect address that the browser hand-off sent.
bool KSLoginViewKit::canHandleOpenURL(const std::string& url) {
    const std::string callback = "kestrel" + appId_ + "://" + kCallbackHost;
    return url.rfind(callback, 0) == 0 || url.rfind(getOwnBaseUrl(), 0) == 0;
}

// The session's query reader: a value keeps everything after the first "=", so a token's Base64 padding survives.
std::optional<platform::Dictionary> KSLoginViewKit::parseURLParams(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return KestrelOAuth::parseURLParams(text);
}

// The script runs before the close because it needs the page that is still in the window. The
// window closes even when there is no page to run it in.
void KSLoginViewKit::doJsFun(const std::string& script) {
    if (webViewController() && webViewController()->webview()) {
        webViewController()->webview()->stringByEvaluatingJavaScriptFromString(script);
    }
    doClose();
}

void KSLoginViewKit::tellSuccess(const std::optional<std::string>& serial) {
    if (auto d = loginDelegate()) d->loginViewKitDidSucceedLogin(*this, serial);
}

// An empty error is how a cancel by the user is told; see the callers.
void KSLoginViewKit::tellFailure(const std::optional<platform::Error>& error, const std::optional<std::string>& serial) {
    if (auto d = loginDelegate()) d->loginViewKit(*this, error, serial);
}

// Takes the answer of a browser sign-in. False means that the URL was not taken: wrong address,
// nothing pending, no parameters or an unknown serial. True only means that it was handled, which
// includes a reported failure.
bool KSLoginViewKit::handleOpenURL(const std::string& url) {
    if (!canHandleOpenURL(url) || loginDict_.empty()) return false;
    const auto parts = platform::web::parseURL(url);
    // The fragment wins when there is one; the query is read only without it.
    const auto params = parseURLParams(parts.fragment ? *parts.fragment : parts.query.value_or(""));
    if (!params || params->empty()) return false;

    // Only a callback of a pending browser sign-in is taken, and only then may its script run.
    const auto* serial = params->get("serial").stringIf();
    const auto entry = serial ? loginDict_.find(*serial) : loginDict_.end();
    if (entry == loginDict_.end()) {
        platform::logEvent("jyconnect", "sign-in callback refused: unknown serial");
        return false;
    }
    // The key is copied out before the erase, which destroys the entry. Erasing makes a serial
    // good for one answer: the same URL a second time is refused.
    const std::string key = entry->second.tokenKey;
    loginDict_.erase(entry);

    const auto* cb = params->get("cb").stringIf();
    // `cb` comes from the URL and is pasted into a script, so only a plain dotted name is let
    // through. The parameters follow as JSON, giving a call such as app.done({...}).
    if (cb && isPlainDottedIdentifier(*cb)) {
        KSOSDKLXJSON json;
        std::string text = json.stringWithObject(platform::Value(*params)).value_or("{}");
        // Line and paragraph separators end a line in older script engines: keep them escaped.
        for (const auto& [raw, escaped] : {std::pair<std::string, std::string>{"\u2028", "\\u2028"}, {"\u2029", "\\u2029"}}) {
            // The search goes on behind the inserted text, so replaced text is not scanned again.
            for (auto at = text.find(raw); at != std::string::npos; at = text.find(raw, at + escaped.size())) {
                text.replace(at, raw.size(), escaped);
            }
        }
        // Weak, so the waiting block does not keep the kit alive; if the kit is gone by then,
        // nothing runs.
        std::weak_ptr<KSWebViewKit> weak = weak_from_this();
        const std::string script = *cb + "(" + text + ")";
        platform::performOnMain([weak, script] {
            if (auto kit = std::static_pointer_cast<KSLoginViewKit>(weak.lock())) kit->doJsFun(script);
        });
    } else {
        if (cb) platform::logEvent("jyconnect", "sign-in callback script refused: " + *cb);
        doClose();
    }

    const auto* token = params->get("access_token").stringIf();
    if (token) {
        // The browser's token arrives encoded with the key sent as token_key. The window road in
        // webViewKitShouldStartLoad takes its token as it is.
        accessToken_ = KsApiTool::decodeAccessToken(*token, key);
        if (const auto* openid = params->get("openid").stringIf()) openId_ = *openid;
        const auto* expires = params->get("expires_in").stringIf();
        // "7200" sets the expiry two hours from now; a missing, zero or unreadable number leaves
        // expirationDate_ as it was.
        if (expires && platform::intValue(*expires) != 0) {
            expirationDate_ = platform::Date::fromUnix(unixNow() + platform::intValue(*expires));
        }
        if (accessToken_ && !accessToken_->empty() && expirationDate_) tellSuccess(*serial);
        return true;
    }
    const auto* error = params->get("error").stringIf();
    // The server asks for a browser, so a new hand-off starts. It files a new entry under the
    // serial, since the old one was erased above.
    if (error && *error == "service_disabled_use_browser") {
        // Without an error code, "access_denied" or no error at all counts as a cancel. Everything
        // else is reported as a failure with a blank error.
        openWithSafari();
    } else if (params->get("error_code").isNull() && (!error || *error == "access_denied")) {
        tellFailure(std::nullopt, *serial);
    } else {
        tellFailure(platform::Error{}, *serial);
    }
    return true;
}

// ---- window events ----

void KSLoginViewKit::webViewKitDidFinishedWithError(KSWebViewKit&, const std::optional<platform::Error>& error) {
    // The delegate may let go of its last reference to the kit while it is being told; this one
    // keeps the kit alive until the method ends.
    auto keep = shared_from_this();
    if (accessToken_ && !accessToken_->empty() && expirationDate_) {
        // In a browser sign-in handleOpenURL reports the success, so here the flag is only cleared
        // and the delegate is not told twice.
        if (isUseSafari_) {
            isUseSafari_ = false;
        } else {
            tellSuccess(serial_);
        }
    } else if (!isUseSafari_) {
        // Read and cleared before the delegate is called, so a sign-in started from there does not
        // begin as cancelled.
        const bool cancelled = isUserCancel_;
        isUserCancel_ = false;
        tellFailure(cancelled ? std::nullopt : error, serial_);
    }
    doClose();
}

void KSLoginViewKit::webViewKitDidLoadWithNetworkError(KSWebViewKit&, const platform::Error& error) {
    // While a browser has the sign-in, trouble in the window behind it does not decide the
    // outcome.
    if (!isUseSafari_) tellFailure(error, serial_);
}

std::optional<bool> KSLoginViewKit::webViewKitShouldStartLoad(KSWebViewKit&, const platform::URLRequest& request,
                                                              platform::WebViewNavigationType) {
    // Stops a page that keeps coming back to itself. Counted are loads of the request URL and the
    // fallbacks below, and each recognised outcome sets the count to 0. The test is "greater
    // than", so kMaxCountedLoads + 1 counted loads pass and the next is refused.
    if (loginCount_ > kMaxCountedLoads) {
        loginCount_ = 0;
        platform::logEvent("jyconnect", "sign-in page loop cut");
        return false;
    }
    const std::string& url = request.url;
    if (url.empty()) return false;
    if (url == requestUrl()) {
        ++loginCount_;
        return true;
    }
    // The redirect ends the sign-in. It is never loaded; its values are taken from the fragment,
    // or from the query when the fragment gives none. They must be stored before doClose, because
    // the window's end event decides between success and failure by them.
    if (contains(url, "auth://" + redirectURI_.value_or(""))) {
        if (contains(url, "access_token")) {
            auto params = URLExtend::dictionaryByParseUrlFromSeparator(url, "#");
            if (params.empty()) params = URLExtend::dictionaryByParseUrlFromSeparator(url, "?");
            if (const auto* token = params.get("access_token").stringIf()) accessToken_ = *token;
            if (const auto* openid = params.get("openid").stringIf()) openId_ = *openid;
            const auto* expires = params.get("expires_in").stringIf();
            expirationDate_ = platform::Date::fromUnix(unixNow() + (expires ? platform::intValue(*expires) : 0));
        }
        doClose();
        loginCount_ = 0;
        return false;
    }
    if (contains(url, "kestrel" + appId_ + "://" + kCallbackHost + "/")) {
        handleOpenURL(url);
        loginCount_ = 0;
        return false;
    }
    if (url == "kestrel" + appId_ + "://cancel") {
        // Both flags must be set before doClose: with isUseSafari_ still on, the end event would
        // stay silent, and without isUserCancel_ it would pass on an error instead of a cancel.
        isUseSafari_ = false;
        isUserCancel_ = true;
        loginCount_ = 0;
        doClose();
        return false;
    }
    // Ordinary pages load. What follows handles only the page's request to move to a browser.
    if (!contains(url, "auth://browser")) return true;

    const auto params = URLExtend::dictionaryByParseUrlFromSeparator(url, "?");
    if (contains(url, "redir")) {
        const auto* redir = params.get("redir").stringIf();
        errorUrl_ = redir ? std::optional(*redir) : std::nullopt;
    }
    if (openWithSafariAndExtraParams(extraParams_)) {
        loginCount_ = 0;
        return true;
    }
    // No browser opened, and the page allows the web view instead: the sign-in page is loaded
    // again with browser_error=1. This load is refused because the new one takes its place.
    if (const auto* fall = params.get("fall_to_wv").stringIf(); fall && *fall == "1") {
        isBrowserError_ = true;
        ++loginCount_;
        openWithExtraParams(extraParams_);
        return false;
    }
    if (!errorUrl_) return true;
    // The last resort is the error page that the request named in "redir". It is counted, so an
    // error page that leads back here cannot go round forever.
    loadURL(*errorUrl_, "错误");
    ++loginCount_;
    return false;
}

// ---- token-key page ----

namespace {
// Allocated once and not destroyed at exit, so late users never meet a dead static. It returns a
// reference so that clear() can empty the same pointer.
std::shared_ptr<KSWebViewLoadJs>& loadJsInstance() {
    static auto* instance = new std::shared_ptr<KSWebViewLoadJs>;
    return *instance;
}
}  // namespace

std::shared_ptr<KSWebViewLoadJs> KSWebViewLoadJs::getInstance() {
    auto& instance = loadJsInstance();
    if (!instance) instance = std::make_shared<KSWebViewLoadJs>();
    return instance;
}

void KSWebViewLoadJs::clear() { loadJsInstance().reset(); }

KSWebViewLoadJs::~KSWebViewLoadJs() { dropWebView(); }

// The delegate goes first, so the view cannot call back while it is being taken down.
void KSWebViewLoadJs::dropWebView() {
    if (!webView_) return;
    webView_->setDelegate({});
    webView_->removeFromSuperview();
    webView_.reset();
}

// Loads the Plaza site in a view of zero size so that the key can be stored there. A missing or
// empty value changes nothing, and an earlier view stays. The three values are set before the load
// because the delegate methods read them. The object must be held by a shared_ptr, as getInstance
// does, or weak_from_this gives no delegate.
void KSWebViewLoadJs::loadJS(const std::optional<std::string>& appId, const std::optional<std::string>& openId,
                             const std::optional<std::string>& key) {
    if (!appId || !openId || !key || appId->empty() || openId->empty() || key->empty()) return;
    appId_ = *appId;
    openId_ = *openId;
    key_ = *key;
    dropWebView();
    webView_ = platform::WebView::make({0, 0, 0, 0});
    webView_->setDelegate(weak_from_this());
    webView_->loadRequest(platform::URLRequest(plazaStaticServerRoot()));
    if (auto window = platform::Application::shared().keyWindow()) {
        if (const auto& root = window->rootViewController()) root->view()->addSubview(webView_);
    }
}

// For open id "O", app id "7" and key "k" the script stores encodeURIComponent('k') under 'O_7'.
// Each value is escaped for its single quotes, so a quote in it cannot end the literal. The inner
// try lets the store go on when the browser refuses document.domain; the outer one covers storage
// that throws.
std::string KSWebViewLoadJs::storageScript(const std::string& host, const std::string& openId,
                                           const std::string& appId, const std::string& key) {
    const auto literal = [](const std::string& text) { return "'" + platform::escapeScriptString(text, '\'') + "'"; };
    return "try { if (window.localStorage) { try { document.domain = " + literal(host) +
           "; } catch (e) {} localStorage.setItem(" + literal(openId + "_" + appId) + ", encodeURIComponent(" +
           literal(key) + ")); } } catch (e) {}";
}

// Tries the store as soon as a load to the Plaza host starts, and lets every load go on.
// didFinishLoad repeats it, and the same key and value make the second run harmless.
std::optional<bool> KSWebViewLoadJs::shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                                     platform::WebViewNavigationType) {
    const std::string host = platform::web::urlHost(plazaStaticServerRoot());
    if (platform::web::urlHost(request.url) == host) {
        webView.stringByEvaluatingJavaScriptFromString(storageScript(host, openId_, appId_, key_));
    }
    return true;
}

void KSWebViewLoadJs::didFinishLoad(platform::WebView& webView) {
    // The store runs again in the loaded page of the Plaza site, whose storage the site reads.
    const std::string host = platform::web::urlHost(plazaStaticServerRoot());
    // The host is checked on the page that really loaded, so a redirect to another site does not
    // receive the key.
    if (platform::web::urlHost(webView.page() ? webView.page()->url() : std::string()) == host) {
        webView.stringByEvaluatingJavaScriptFromString(storageScript(host, openId_, appId_, key_));
    }
    // One finished page is enough, so later events are cut off. webView_ still holds the view
    // until the next loadJS or the destructor drops it.
    webView.setDelegate({});
    webView.removeFromSuperview();
}

// There is no retry; the next loadJS starts over with a new view.
void KSWebViewLoadJs::didFailLoad(platform::WebView& webView, const platform::WebLoadError&) {
    webView.setDelegate({});
    webView.removeFromSuperview();
}
