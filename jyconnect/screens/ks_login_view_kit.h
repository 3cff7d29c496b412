#pragma once
// The web sign-in: KSLoginViewKit shows the Open API's token page ("oauth2.0/m_authorize" on the configured
// "openApiBase") in the SDK web window, watches every navigation of the page, takes token, open id and expiry out of
// the final redirect to "auth://<redirect URI>" and tells its owner (KSLoginViewDelegate). The page may hand the
// sign-in to a browser ("mjybrowser://", "mttbrowser://", else the platform's browser) with a one-time token key; the
// token comes back by the application's callback URL and is deciphered with that key (KsApiTool).
//
// A callback URL is taken only when its serial names a pending browser sign-in with a token key; only then may its
// "cb" run, and only when it is a plain dotted identifier, called with the JSON text of the callback's parameters.
//
// KSWebViewLoadJs writes the session's token key into the Plaza static site's local storage from a hidden web view;
// key, open id and app id enter the script only as escaped string literals.
//
// Main thread only. Make kits with std::make_shared.

#include "jyconnect/screens/ks_web_view_kit.h"

#include "platform/core/value.h"
#include "platform/web/web_view.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KestrelLoginDelegate;

// The URL text helpers of the kit.
namespace URLExtend {
// Without leading and trailing white space and line breaks.
std::string trim(const std::string& text);
// Percent escapes removed, then the text percent-escaped in UTF-8, "!*'();:@&=+$,/?%#[]" included.
std::string stringByEncodeUrl(const std::string& text);
// The query dictionary of the text after the first separator: pieces at "&", each at "="; exactly two parts with a
// non-empty key, both percent-decoded; later keys win. Empty without the separator.
platform::Dictionary dictionaryByParseUrlFromSeparator(const std::string& text, const std::string& separator);
}  // namespace URLExtend

// Whether the text is a plain dotted identifier ("a", "a.b_c.$d"): what a callback may name as its script function.
bool isPlainDottedIdentifier(const std::string& text);

class KSLoginViewKit : public KSWebViewKit, public KSWebViewKitDelegate {
public:
    static constexpr unsigned kMaxCountedLoads = 20;

    KSLoginViewKit() = default;
    KSLoginViewKit(std::string appId, std::optional<std::string> redirectURI, std::vector<std::string> permissions,
                   std::weak_ptr<KSLoginViewDelegate> loginDelegate);

    // The authorize URL: the Open API base's "oauth2.0/" followed by "m_authorize".
    static std::string authorizeURL();
    // The sign-in service's callback host (after "kestrel<app id>://").
    static constexpr const char* kCallbackHost = "jyconnect.login";

    void cleanUp();
    bool openWithAppId(std::string appId, std::optional<std::string> redirectURI, std::vector<std::string> permissions,
                       std::weak_ptr<KSLoginViewDelegate> loginDelegate);
    // The in-app sign-in without extra parameters (openWithExtraParams); false without an app id.
    bool open() override;
    // In-app sign-in: false without an app id.
    virtual bool openWithExtraParams(const std::optional<platform::Dictionary>& extraParams);
    void loadURL(std::string url, std::string title);
    bool openWithSafari();
    // Browser sign-in: true when a browser was opened.
    bool openWithSafariAndExtraParams(const std::optional<platform::Dictionary>& extraParams);
    static bool isNewJYBrowserInstall();
    static bool isOldJYBrowserInstall();
    std::string getOwnBaseUrl() const;
    void openWithUrl(std::string url, std::string title);
    static std::string generateUrlString(const std::string& base, const std::optional<platform::Dictionary>& params);
    virtual bool canHandleOpenURL(const std::string& url);
    virtual bool handleOpenURL(const std::string& url);
    void doJsFun(const std::string& script);
    static std::optional<platform::Dictionary> parseURLParams(const std::string& text);
    virtual void setAuthorData(const std::string& appId, const std::optional<std::string>& redirectURI,
                               const std::vector<std::string>& permissions);
    virtual void clearData();

    // KSWebViewKitDelegate (the kit is its own window's owner)
    void webViewKitDidFinishedWithError(KSWebViewKit& kit, const std::optional<platform::Error>& error) override;
    void webViewKitDidLoadWithContentError(KSWebViewKit&, const platform::Error&) override {}
    void webViewKitDidLoadWithNetworkError(KSWebViewKit& kit, const platform::Error& error) override;
    std::optional<bool> webViewKitShouldStartLoad(KSWebViewKit& kit, const platform::URLRequest& request,
                                                  platform::WebViewNavigationType navigationType) override;
    std::optional<bool> webViewKitShouldAutorotate(KSWebViewKit&, platform::InterfaceOrientation) override {
        return true;
    }

    virtual std::optional<std::string> accessToken() const { return accessToken_; }
    virtual std::optional<std::string> openId() const { return openId_; }
    virtual std::optional<platform::Date> expirationDate() const { return expirationDate_; }
    const std::string& appId() const { return appId_; }
    void setAppId(std::string appId) { appId_ = std::move(appId); }
    const std::optional<std::string>& redirectURI() const { return redirectURI_; }
    void setRedirectURI(std::optional<std::string> uri) { redirectURI_ = std::move(uri); }
    const std::vector<std::string>& permissions() const { return permissions_; }
    void setPermissions(std::vector<std::string> permissions) { permissions_ = std::move(permissions); }
    std::shared_ptr<KSLoginViewDelegate> loginDelegate() const { return loginDelegate_.lock(); }
    void setLoginDelegate(std::weak_ptr<KSLoginViewDelegate> delegate) { loginDelegate_ = std::move(delegate); }
    const std::optional<platform::Dictionary>& extraParams() const { return extraParams_; }
    virtual void setExtraParams(const std::optional<platform::Dictionary>& params) { extraParams_ = params; }
    const std::optional<std::string>& errorUrl() const { return errorUrl_; }
    std::shared_ptr<KestrelLoginDelegate> newloginDelegate() const { return newloginDelegate_.lock(); }
    virtual void setNewloginDelegate(std::weak_ptr<KestrelLoginDelegate> delegate) {
        newloginDelegate_ = std::move(delegate);
    }
    const std::optional<std::string>& serial() const { return serial_; }
    virtual void setSerial(const std::optional<std::string>& serial) { serial_ = serial; }
    // The pending browser sign-ins: serial to token key (and the application's login delegate).
    struct LoginEntry {
        std::string tokenKey;
        std::weak_ptr<KestrelLoginDelegate> newLoginDel;
    };
    const std::map<std::string, LoginEntry>& loginDict() const { return loginDict_; }
    bool isUseSafari() const { return isUseSafari_; }
    bool isBrowserError() const { return isBrowserError_; }
    bool isUserCancel() const { return isUserCancel_; }
    unsigned loginCount() const { return loginCount_; }

private:
    std::weak_ptr<KSWebViewKitDelegate> self();
    std::string defaultRedirectURI() const;
    platform::Dictionary parameters(bool browser, const std::string& tokenKey,
                                    const std::optional<platform::Dictionary>& extra) const;
    void tellSuccess(const std::optional<std::string>& serial);
    void tellFailure(const std::optional<platform::Error>& error, const std::optional<std::string>& serial);

    bool isUseSafari_ = false;
    bool isBrowserError_ = false;
    bool isUserCancel_ = false;
    unsigned loginCount_ = 0;
    std::optional<std::string> accessToken_;
    std::optional<std::string> openId_;
    std::optional<platform::Date> expirationDate_;
    std::string appId_;
    std::optional<std::string> redirectURI_;
    std::vector<std::string> permissions_;
    std::weak_ptr<KSLoginViewDelegate> loginDelegate_;
    std::optional<platform::Dictionary> extraParams_;
    std::optional<std::string> errorUrl_;
    std::weak_ptr<KestrelLoginDelegate> newloginDelegate_;
    std::optional<std::string> serial_;
    std::map<std::string, LoginEntry> loginDict_;
};

class KSWebViewLoadJs : public platform::WebViewDelegate, public std::enable_shared_from_this<KSWebViewLoadJs> {
public:
    static std::shared_ptr<KSWebViewLoadJs> getInstance();
    static void clear();
    ~KSWebViewLoadJs() override;

    // Loads the Plaza static site's root in a hidden web view that stores the key; nothing unless all three are given.
    void loadJS(const std::optional<std::string>& appId, const std::optional<std::string>& openId,
                const std::optional<std::string>& key);
    // The script that stores the key under "<open id>_<app id>" for the host (every value an escaped literal).
    static std::string storageScript(const std::string& host, const std::string& openId, const std::string& appId,
                                     const std::string& key);

    std::optional<bool> shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                        platform::WebViewNavigationType navigationType) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const platform::WebLoadError& error) override;

    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }

private:
    void dropWebView();
    std::string key_, openId_, appId_;
    std::shared_ptr<platform::WebView> webView_;
};
