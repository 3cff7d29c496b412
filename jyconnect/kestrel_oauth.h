#pragma once
// The JY-connect session class. Its class operation HandleOpenURL is the application's one entry for URLs that other
// apps open in it: both open-URL entry points of the application delegate hand every URL here and return the answer
// unchanged.
//
// HandleOpenURL tries, in this order: the Plaza and JY message exchange (KestrelApiInterface: a URL of the exchange
// gets the exchange's answer, with the latest session's delegate), the URL handlers in the order they were added
// (addOpenURLHandler; the first that takes the URL answers true), a reply of the JY or Plaza app to a hand-off (the
// callback scheme with the host "plapp": OpenApi::processMessage's answer) and last the latest session's page. A URL
// none of them takes is answered false. JY's own messages (JYApiInterface::handleOpenURL) are not among the steps:
// they reach JY messaging only through a handler that routes them.

#include "JYApi/kestrel_api.h"
#include "jyconnect/CGIParamsWrap/ks_api_request.h"
#include "jyconnect/Common/api_base.h"
#include "jyconnect/Common/api_response.h"
#include "jyconnect/Common/kestrel_request.h"
#include "jyconnect/screens/ks_web_view_kit.h"
#include "jyconnect/screens/set_head_image.h"
#include "jyconnect/session_kits.h"

#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/web_view.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class AlertView;
class ViewController;
}

class KestrelOAuth;
class KSOSDKReachability;
class KestrelApiResp;
class JsUpdateManager;
class KestrelJSTarget;

// A request or a response of the Plaza message exchange (JYApi/kestrel_api.h), as it reaches the session's delegate.
using KestrelBaseReq = KestrelApiReq;
using KestrelBaseResp = KestrelApiResp;

// The session's delegate: the sign-in outcomes (the login part), the API results and the Plaza exchange (the API
// part). All on the main thread, and all optional. A delegate that implements one of the operations without a result
// says so in respondsTo(); the two operations with a result answer nothing (std::nullopt) when not implemented, and
// true when they handled the message.
class KestrelSessionDelegate {
public:
    enum class Operation {
        kestrelDidLogin,
        kestrelDidNotLogin,
        kestrelDidNotNetWork,
        kestrelDidLogout,
        setUserHeadpicResponse,
        kestrelOAuthDoCloseViewController,
        kestrelDidUpdate,
        kestrelFailedUpdate,
        // The Open API results (each receives an APIResponse through apiResponse()).
        getUserInfoResponse,
        getListAlbumResponse,
        getListPhotoResponse,
        checkPageFansResponse,
        addShareResponse,
        addOneBlogResponse,
        addAlbumResponse,
        uploadPicResponse,
        addTopicResponse,
        getVipInfoResponse,
        getVipRichInfoResponse,
        matchNickTipsResponse,
        getIntimateFriendsResponse,
        sendStoryResponse,
        responseDidReceivedForMessage,
        kestrelOAuthDidSendBodyData,
        cgiRequestDidResponse,
    };

    // The response operation named like "addShareResponse:" (the names the page passes back), or nothing for any
    // other name. setUserHeadpicResponse: is one of them.
    static std::optional<Operation> responseOperationNamed(const std::string& name);

    virtual ~KestrelSessionDelegate() = default;

    // Whether the delegate implements an operation without a result (the base implements none).
    virtual bool respondsTo(Operation operation) const {
        (void)operation;
        return false;
    }

    // Sign-in finished.
    virtual void kestrelDidLogin() {}
    // Sign-in failed; `cancelled` when the user cancelled it.
    virtual void kestrelDidNotLogin(bool cancelled) { (void)cancelled; }
    // Sign-in found no network.
    virtual void kestrelDidNotNetWork() {}
    virtual void kestrelDidLogout() {}
    // The result of a head-picture upload (nullptr: no response).
    virtual void setUserHeadpicResponse(const APIResponse* response) { (void)response; }
    // The session asks its delegate to close a controller it had it present.
    virtual void kestrelOAuthDoCloseViewController(KestrelOAuth& session, platform::ViewController& controller) {
        (void)session, (void)controller;
    }
    // The session was updated (sign-in data changed) or failed to update.
    virtual void kestrelDidUpdate(KestrelOAuth& session) { (void)session; }
    virtual void kestrelFailedUpdate(KestrelOAuth& session, int reason) { (void)session, (void)reason; }
    // Asked when the server says a call needs more permissions; nothing when not implemented.
    virtual std::optional<bool> kestrelNeedPerformIncrAuth(KestrelOAuth& session,
                                                           const std::vector<std::string>& permissions) {
        (void)session, (void)permissions;
        return std::nullopt;
    }
    virtual std::optional<bool> kestrelNeedPerformReAuth(KestrelOAuth& session) {
        (void)session;
        return std::nullopt;
    }
    // One Open API result: `operation` names which (getUserInfoResponse ... sendStoryResponse); the session calls it
    // only when respondsTo(operation).
    virtual void apiResponse(Operation operation, const APIResponsePtr& response) { (void)operation, (void)response; }
    // A local page's answer without a more specific operation: the result and the message (the page's host).
    virtual void responseDidReceived(const APIResponsePtr& response, const std::string& message) {
        (void)response, (void)message;
    }
    // Upload progress of a call, with the call's user data.
    virtual void kestrelOAuthDidSendBodyData(KestrelOAuth& session, std::int64_t written, std::int64_t total,
                                             std::int64_t expected, const KestrelUserData& userData) {
        (void)session, (void)written, (void)total, (void)expected, (void)userData;
    }
    // A request-dictionary result delivered by the page (with the user dictionary's "onCGIRequestDidResponse:"
    // entry).
    virtual void cgiRequestDidResponse(const std::optional<KestrelParams>& request, const APIResponsePtr& response) {
        (void)request, (void)response;
    }
    // A Plaza request or response that reached the application.
    virtual std::optional<bool> onKestrelReq(const std::shared_ptr<KestrelBaseReq>& request) {
        (void)request;
        return std::nullopt;
    }
    virtual std::optional<bool> onKestrelResp(const std::shared_ptr<KestrelBaseResp>& response) {
        (void)response;
        return std::nullopt;
    }
};

class KestrelOAuth : public APIBaseTarget,
                     public APIBaseDelegate,
                     public KestrelRequestDelegate,
                     public KSWebViewKitDelegate,
                     public KSLoginViewDelegate,
                     public KestrelLoginDelegate,
                     public setHeadImageDelegate,
                     public platform::WebViewDelegate,
                     public std::enable_shared_from_this<KestrelOAuth> {
public:
    // The JY app id of the application; its callback URL scheme is "kestrel" followed by it.
    static constexpr const char* kAppId = "101947263";

    using OpenURLHandler = std::function<bool(const std::string& url)>;

    // Routes an incoming URL (the order above); answers whether it was handled. Main thread.
    static bool HandleOpenURL(const std::string& url);

    // Whether an incoming URL would be taken: the Plaza exchange's question (no delegate), else OpenApi's.
    static bool CanHandleOpenURL(const std::string& url);
    // The sign-in kit's answer; NO without a kit.
    bool oldCanhandleOpenURL(const std::string& url) const;
    // Forwards to the Plaza exchange.
    static int sendRespMessageToKestrelApp(const std::shared_ptr<KestrelApiResp>& response);
    static std::optional<std::string> getKestrelAppInstallUrl(std::int32_t platformNumber);
    // The paths of "kestrel.js", "local.js" and "config.js" in the resource bundle "KestrelOpenApi_IOS_Bundle"; a
    // missing file is left out.
    static std::vector<std::filesystem::path> getBundleJsPaths();

    // Adds a handler at the end of the chain (`name` shows in the log).
    static void addOpenURLHandler(std::string name, OpenURLHandler handler);
    // Removes every handler (tests).
    static void removeOpenURLHandlers();

    // A new session for the app id with its delegate (not retained); logs "session <app id>" (category
    // "jyconnect"). The session registers itself as the latest session (incoming URLs, sign-in replies) and gives the
    // policy configuration its app id. An empty app id makes a session like any other (its callback scheme is the bare
    // "kestrel").
    static std::shared_ptr<KestrelOAuth> initWithAppId(const std::string& appId,
                                                       std::weak_ptr<KestrelSessionDelegate> delegate);
    // Undoes only this session's registrations.
    ~KestrelOAuth() override;
    KestrelOAuth() = default;

    const std::string& appId() const { return appId_; }

    // ---- the hidden page ----
    // Builds the page: a new hidden web view, the bridge created from the installed script package (its files
    // evaluated, "init.js" first), then SendCmd. When the process could not read the installed package (out of
    // descriptors, say: it stays where it is), the page goes without scripts and is built again at its next use
    // (jsRegister, a sign-in), until the package can be read.
    void initWithJsSDK();
    // Registers the script objects ("oauth", "openUi", "openApi", "log", "nativeApi", "openapi", "sdk_reportUtils",
    // "KestrelDataMgr") with the bridge's run environment, building the page again first when its last build could
    // not read the package. "nativeApi" and "KestrelDataMgr" are the JY messaging natives (jyconnect/js_jy_api.h).
    void jsRegister();
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::shared_ptr<JsUpdateManager>& jsUpdateManager() const { return jsUpdateManager_; }
    // The run environment's delegate: every other navigation of the hidden page loads; a finished load registers
    // the objects and initialises the scripts again.
    std::optional<bool> shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                        platform::WebViewNavigationType navigationType) override;
    void didFinishLoad(platform::WebView& webView) override;
    std::shared_ptr<KestrelSessionDelegate> delegate() const { return delegate_.lock(); }
    // Keeps the delegate and registers the session and the delegate as the latest ones.
    void setSessionDelegate(std::weak_ptr<KestrelSessionDelegate> delegate);

    // Starts a sign-in with the permissions (`inSafari` has no effect) and answers YES: the page's
    // "kestrel.kauth.login('%@')" with the names joined by ",".
    bool authorize(const std::vector<std::string>& permissions, bool inSafari);
    bool authorize(const std::vector<std::string>& permissions, const std::optional<std::string>& localAppId,
                   bool inSafari);
    // Asks the server first whether the stored sign-in is still good (userLoginStatis); signs in only when not.
    bool authorize(const std::vector<std::string>& permissions);
    // The script sign-in with the kept permissions (a delegate's getAuthorizedPermissions may replace them).
    bool authorizeWithPermissions(const std::vector<std::string>& permissions,
                                  const std::optional<platform::Dictionary>& extraParams,
                                  std::weak_ptr<KestrelLoginDelegate> delegate, bool inSafari);
    // "kestrel.kauth.inAuth('%@')" and "kestrel.kauth.login('%@')" with the names joined by ","; YES.
    bool incrAuthWithPermissions(const std::vector<std::string>& permissions);
    bool reauthorizeWithPermissions(const std::vector<std::string>& permissions);
    // Script routes: the native app sign-in (always "0": not offered), the web sign-in ("true" only when the kit
    // opened) and the sign-in requests described by the caller ("true"/"false").
    std::string authorizeInappWithParams(const platform::Dictionary& params);
    std::string authorizeInWebviewKitWithParams(const platform::Dictionary& params);
    std::string authorizeInJYWithParams(const platform::Dictionary& params);
    std::string authorizeInPlazaWithParams(const platform::Dictionary& params);
    // The web sign-in in the sign-in kit; NO when the scheme is not the application's (configuration alert), when
    // the network is missing, or when the kit did not open.
    bool authorizeWithKestrelAppAuthInappId(const std::string& appId, const std::vector<std::string>& permissions,
                                            const std::string& scheme, const std::optional<std::string>& redirectURI,
                                            const std::optional<platform::Dictionary>& extraParams,
                                            std::weak_ptr<KestrelLoginDelegate> delegate);
    bool authorizeWithKestrelAppAuthInSafari(bool inSafari, const std::vector<std::string>& permissions,
                                             const std::optional<platform::Dictionary>& extraParams,
                                             std::weak_ptr<KestrelLoginDelegate> delegate);
    bool authorizeWithKestrelAppAuthInSafari(bool inSafari, const std::vector<std::string>& permissions,
                                             std::weak_ptr<KestrelLoginDelegate> delegate);
    // Sets token and expiry and asks "m_me" for the open id; the answer completes the sign-in (requestDidLoad).
    void kestrelDialogLogin(const std::string& token, const platform::Date& expirationDate);
    // The open-id fetch after a web sign-in that brought no open id; NO without a valid session or for serial 0.
    bool getOpenId(const std::string& serial);
    void getOpenIdResponse(const APIResponsePtr& response, const std::string& serial);
    // The login-status check: asks "user/user_login_statis"; "ret" 0 is a sign-in, anything else signs in again.
    bool userLoginStatis();
    void userLoginStatisResponse(const APIResponsePtr& response);
    // The sign-in kit's results (KSLoginViewDelegate).
    void loginViewKitDidSucceedLogin(KSLoginViewKit& kit, const std::optional<std::string>& serial) override;
    void loginViewKit(KSLoginViewKit& kit, const std::optional<platform::Error>& error,
                      const std::optional<std::string>& serial) override;
    const std::shared_ptr<KSLoginViewKit>& loginViewKit() const { return loginViewKit_; }
    // Web sign-ins in progress: serial -> whom to tell.
    const std::map<std::string, std::weak_ptr<KestrelLoginDelegate>>& loginDict() const { return loginDict_; }
    const std::vector<std::string>& permissions() const { return permissions_; }
    const std::optional<std::string>& localAppId() const { return localAppId_; }

    // ---- the network watch during a web sign-in ----
    // Watches the JY web host (endpoint "networkWatchHost"); NO (and kestrelDidNotNetWork to the session delegate)
    // when it is unreachable now.
    bool StartNotifyNetWork();
    void StopNotifyNetWork();
    void reachabilityChanged();
    void onTimer();
    const std::shared_ptr<KSOSDKReachability>& reachHost() const { return reachHost_; }
    // Forgets the sign-in (token, open id and expiry written to the page as nothing; no permissions) and tells
    // kestrelDidLogout to the session delegate when it implements it, otherwise to `other` when that does.
    void logout(const std::shared_ptr<KestrelSessionDelegate>& other = nullptr);
    // The process's sign-in starts since the last page rebuild (systems 5 and later); tests may reset it.
    static int& authorizeCount();

    // ---- identity: the page holds it ----
    std::optional<std::string> accessToken() const;
    void setAccessToken(const std::optional<std::string>& token);
    std::optional<std::string> openId() const;
    void setOpenId(const std::optional<std::string>& openId);
    // Without a bridge: the date 0 seconds after 1970.
    platform::Date expirationDate() const;
    void setExpirationDate(const std::optional<platform::Date>& date);
    bool isSessionValid() const;
    bool isOpenIdValid() const;
    const std::optional<std::string>& encryToken() const { return encryToken_; }
    // The lower-case-t spelling of the encrypted token's getter answers nothing, whatever the session holds.
    std::optional<std::string> encrytoken() const { return std::nullopt; }
    // Keeps the encrypted token and writes it, as the token key, into the Plaza site's storage (KSWebViewLoadJs).
    void setEncryToken(const std::optional<std::string>& token);
    std::optional<std::string> localEncrytedToken() const;
    std::optional<std::string> convertAppId(const std::optional<std::string>& appId) const;
    std::optional<std::string> convertAppIdJs(const platform::Dictionary& params) const;
    // When the dictionary's "appid" converts: the app id to JY messaging and the app registered with JY under its
    // mobile-JY form (JYApi/jy_api_datastore.h).
    void registJYAPIWithJYAppId(const platform::Dictionary& params);

    // ---- sign-in outcomes (the session's own login-delegate operations) ----
    // Tells the page ("kestrel.result.loginComplete" with the expiry in milliseconds), then the session delegate.
    void kestrelDidLogin() override;
    void kestrelDidNotLogin(bool cancelled) override;
    void kestrelDidNotNetWork() override;
    void kestrelDidUpdate();
    void kestrelFailedUpdate(int reason);
    // Script natives of reply URLs ("urlStr", "+" as space, escapes removed): "YES" or "NO".
    std::string jsCallHandleOpenUrlByOpenApi(const platform::Dictionary& params);
    std::string jsCallHandleOpenURLByOAuth(const platform::Dictionary& params);

    // ---- incoming URLs ----
    // The page decides: "kestrel.localresult.handleAuthorizeResult('%@')" with urlencode of the URL; YES exactly when
    // the page answers "YES".
    bool handleOpenURL(const std::string& url);
    static std::string urlencode(const std::string& text);
    // Splits at "&" and each part at its first "="; the value keeps everything after that "=" (percent escapes
    // removed); a part without "=", or whose value's escapes do not decode as UTF-8, is skipped.
    static platform::Dictionary parseURLParams(const std::string& query);
    // The web window's query splitter: parts that split into exactly two pieces.
    static platform::Dictionary queryDictionaryFromURL(const std::string& url);
    static std::optional<std::string> stringByKSOSDKReplacingHtmlEscapes(const std::optional<std::string>& text);
    std::string getOwnBaseUrl() const;
    // The redirect URI of browser sign-ins (the application sets none): it ends the base URL above and is handed to
    // the web sign-in of the application's own app id.
    const std::optional<std::string>& redirectURI() const { return redirectURI_; }
    void setRedirectURI(std::optional<std::string> redirectURI) { redirectURI_ = std::move(redirectURI); }

    // ---- user information ----
    bool getUserInfo();
    bool getUserInfoNotShow();
    void httpJsResponseCallbackUserInfo(const platform::Dictionary& params);
    std::string httpJsResponseNotShowCallbackUserInfo(const platform::Dictionary& params);
    void getUserInfoNotUserResponse(const APIResponsePtr& response);
    const std::optional<std::string>& userNick() const { return userNick_; }

    // ---- script category calls ----
    bool jsCall(const std::string& function, const std::string& category, const std::string& callback);
    bool getListAlbum();
    bool getListPhotoWithParams(const KestrelParams& params);
    bool addShareWithParams(const KestrelParams& params);
    bool uploadPicWithParams(const KestrelParams& params);
    bool addAlbumWithParams(const KestrelParams& params);
    bool addOneBlogWithParams(const KestrelParams& params);
    bool checkPageFansWithParams(const KestrelParams& params);
    bool sendAPIJS(const KestrelParams& params, const std::string& key);
    bool addTopicWithParams(const KestrelParams& params);
    bool getVipInfo();
    bool getVipRichInfo();
    bool matchNickTips(const KestrelParams& params);
    bool getIntimateFriends(const KestrelParams& params);

    // ---- script HTTP natives ----
    // "url" is a full URL or a path under the Open API server of the "openApiBase" setting.
    void httpGet(const platform::Dictionary& params);
    void httpPost(const platform::Dictionary& params);
    void localHttpCallback(const APIResponsePtr& response);
    void httpJsResponseCallback(const platform::Dictionary& params);
    void httpJsResponseCallbackType2(const platform::Dictionary& params);
    std::string httpJsResponseCallbackType3(const platform::Dictionary& params);

    // ---- graph-path and method requests ----
    std::shared_ptr<KestrelRequest> requestWithGraphPath(const std::string& path,
                                                         std::weak_ptr<KestrelRequestDelegate> delegate);
    // A GET of the graph path with the parameters.
    std::shared_ptr<KestrelRequest> requestWithGraphPath(const std::string& path, KestrelParams params,
                                                         std::weak_ptr<KestrelRequestDelegate> delegate);
    std::shared_ptr<KestrelRequest> requestWithGraphPath(const std::string& path, KestrelParams params,
                                                         const std::string& httpMethod,
                                                         std::weak_ptr<KestrelRequestDelegate> delegate);
    std::shared_ptr<KestrelRequest> requestWithParams(KestrelParams params,
                                                      std::weak_ptr<KestrelRequestDelegate> delegate);
    std::shared_ptr<KestrelRequest> requestWithMethodName(const std::string& method, KestrelParams params,
                                                          const std::string& httpMethod,
                                                          std::weak_ptr<KestrelRequestDelegate> delegate);
    std::shared_ptr<KestrelRequest> openUrl(const std::string& url, KestrelParams params, const std::string& httpMethod,
                                            std::weak_ptr<KestrelRequestDelegate> delegate);

    // ---- request-dictionary calls ----
    std::shared_ptr<KSAPIRequest> cgiRequestWithURL(const std::string& url, const std::string& method,
                                                    const KestrelParams& params,
                                                    std::weak_ptr<KSAPIRequestDelegate> callback);
    bool sendAPIRequest(const std::shared_ptr<KSAPIRequest>& request, std::weak_ptr<KSAPIRequestDelegate> callback);
    void onCGIRequestDidResponse(const APIResponsePtr& response);
    void cancelWithRequestKey(const std::optional<std::string>& key);
    void deleteAPIRequestBySeq(const std::string& key) override;
    // Cancels the running call whose user data is that very handle; NO when none.
    bool cancel(const KestrelUserData& userData);
    const std::map<std::string, std::shared_ptr<APIBase>>& apiRequests() const { return apiRequests_; }

    // ---- head picture, story and requests ----
    bool setUserHeadpic(const std::shared_ptr<KSAPIRequest>& request);
    bool setUserHeadpic(const std::shared_ptr<KSAPIRequest>& request,
                        std::shared_ptr<platform::ViewController>* viewController);
    int didFinishedSetUserLocalPic(const platform::ImagePtr& image, const std::optional<std::string>& fileName);
    void setUserHeadpicResponse(const APIResponsePtr& response);
    bool didCancelled(int reason) override;
    // setHeadImageDelegate: the crop screen's picture starts the upload.
    int didFinishedSetUserLocalPic(platform::ViewController& screen, const platform::ImagePtr& image,
                                   const std::string& fileName) override {
        (void)screen;
        return didFinishedSetUserLocalPic(image, std::optional<std::string>(fileName));
    }
    bool respondsToDidFinishedSetUserLocalPic() const override { return true; }
    bool respondsToDidCancelled() const override { return true; }
    void onTimerCloseKsWindow();
    bool sendStory(const KestrelParams& params, const std::optional<platform::Array>& friendList);
    std::string sendStoryImple(const platform::Dictionary& params);
    bool checkSendStoryParam(const KestrelParams& params);
    bool sendAppInvitationWithDescription(const std::optional<std::string>& desc,
                                          const std::optional<std::string>& imageURL,
                                          const std::optional<std::string>& source);
    bool sendChallenge(const std::optional<std::string>& receiver, const std::optional<std::string>& type,
                       const std::optional<std::string>& imageURL, const std::optional<std::string>& message,
                       const std::optional<std::string>& source);
    bool sendGiftRequest(const std::optional<std::string>& receiver, const std::optional<std::string>& exclude,
                         const std::optional<std::string>& specified, bool only,
                         const std::optional<std::string>& type, const std::optional<std::string>& title,
                         const std::optional<std::string>& message, const std::optional<std::string>& imageURL,
                         const std::optional<std::string>& source);
    // NO without a URL; otherwise makes the script window when missing and opens it with the URL and the title
    // through the main queue, without waiting.
    bool openNativeWebView(const std::optional<std::string>& url, const std::optional<std::string>& title);
    // Opens the script window with the dictionary's "url" and "title" (an empty title when there is none).
    void openNativeWebViewInMainthread(const platform::Dictionary& window);
    void closeNativeWebView();
    // The local request page's URL with the parameters (nothing when "local.html" is not in the bundle).
    static std::optional<std::string> localPageURL(const KestrelParams& params);
    // Tests: the folder that stands for the resource bundle "KestrelOpenApi_IOS_Bundle" (nothing: the bundle's).
    static void setResourceBundleForTesting(std::optional<std::filesystem::path> folder);
    // The last Plaza command the session built and handed to the Plaza app (command name and parameters).
    const std::optional<std::pair<std::string, KestrelParams>>& lastPlazaCommand() const { return lastPlazaCommand_; }

    // KSWebViewKitDelegate
    std::optional<bool> webViewKitShouldStartLoad(KSWebViewKit& kit, const platform::URLRequest& request,
                                                  platform::WebViewNavigationType navigationType) override;
    void webViewKitDidLoadWithNetworkError(KSWebViewKit& kit, const platform::Error& error) override;
    // The session's windows may turn to every orientation.
    std::optional<bool> webViewKitShouldAutorotate(KSWebViewKit& kit, platform::InterfaceOrientation orientation) override {
        (void)kit, (void)orientation;
        return true;
    }

    // ---- sign-in delegate operations of the session ----
    bool kestrelNeedPerformIncrAuth(const std::vector<std::string>& permissions) override;
    bool kestrelNeedPerformReAuth();

    // The session's own graph answer (the "m_me" request after a dialog sign-in): a JSON dictionary with keys keeps
    // its "openid" and tells the delegate kestrelDidLogin, anything else kestrelDidNotLogin(NO).
    bool respondsToDidLoad() const override { return true; }
    void requestDidLoad(KestrelRequest& request, const platform::Value& result, const platform::Bytes& data) override;
    // The JSON value of a text (the parser's objectWithString), nothing for nothing.
    static std::optional<platform::Value> JSONValue(const std::optional<std::string>& text);
    // The JSON value of a reply that may come wrapped as "callback( ... );" (without its first ten and last three
    // characters then).
    static std::optional<platform::Value> callbackJSON(std::string text);

    // APIBaseTarget / APIBaseDelegate
    bool isKestrelOAuth() const override { return true; }
    void apiBaseDidSendBodyData(APIBase& call, std::int64_t written, std::int64_t total,
                                std::int64_t expected) override;

    const std::shared_ptr<KSUiKit>& ksUiKit() const { return ksUiKit_; }
    const std::shared_ptr<KSUiKit>& ksJSUiKit() const { return ksJSUiKit_; }
    const std::shared_ptr<SetUserHeaderImageUiKit>& setUserHeaderImageKit() const { return setUserHeaderImageKit_; }

private:
    bool categoryCall(const std::string& function, const std::string& category, const std::string& callback,
                      const KestrelParams* params);
    void startScriptHttp(const platform::Dictionary& params, const std::string& method, KestrelParams callParams);
    APIResponsePtr takeStoredResponse(const platform::Dictionary& params);
    void deliverResponse(const std::string& callbackName, const APIResponsePtr& response, bool convert);
    void showLocalPage(const KestrelParams& params, const std::string& title);
    // The common entries of a request's local page ("iface" first) and of its Plaza command.
    void localPageCommon(KestrelParams& params, const std::string& iface) const;
    void plazaCommon(KestrelParams& params) const;
    // Keeps the Plaza command as the last one built and hands it to the Plaza app.
    void handToPlaza(const std::string& command, const KestrelParams& params);
    std::shared_ptr<platform::AlertView> alert(const std::string& title, const std::string& message,
                                               const std::string& button);
    // The "网络错误" alert, unless one is still on screen.
    void showNetworkAlert();
    std::string tokenOrEmpty() const;
    std::string openIdOrEmpty() const;

    std::map<std::string, std::shared_ptr<APIBase>> apiRequests_;
    std::optional<std::string> accessToken_;
    std::optional<platform::Date> expirationDate_;
    std::weak_ptr<KestrelSessionDelegate> delegate_;
    std::optional<std::string> openId_;
    std::optional<std::string> redirectURI_;
    std::vector<std::string> permissions_;
    std::shared_ptr<KestrelRequest> request_;
    std::optional<std::string> userNick_;
    bool userGetUserInfo_ = false;
    std::map<std::string, std::string> callbacks_;
    platform::TimerPtr timer_;
    std::string appId_;
    std::shared_ptr<KSUiKit> ksUiKit_;
    std::shared_ptr<SetUserHeaderImageUiKit> setUserHeaderImageKit_;
    std::optional<std::string> encryToken_;
    std::shared_ptr<KSUiKit> ksJSUiKit_;
    std::optional<std::pair<std::string, KestrelParams>> lastPlazaCommand_;
    std::shared_ptr<JsUpdateManager> jsUpdateManager_;
    std::shared_ptr<platform::WebView> webView_;
    bool pageUnread_ = false;  // the page was built without scripts: the package could not be read (initWithJsSDK)
    // The page's native targets the session owns (the bridge's run environment holds them weakly).
    std::vector<std::shared_ptr<KestrelJSTarget>> jsTargets_;
    std::optional<std::string> localAppId_;
    std::shared_ptr<KSLoginViewKit> loginViewKit_;
    std::map<std::string, std::weak_ptr<KestrelLoginDelegate>> loginDict_;
    std::shared_ptr<KSOSDKReachability> reachHost_;
    // The network watch's own one-second timer (the crop window's close timer is timer_).
    platform::TimerPtr watchTimer_;
    std::optional<platform::ObserverToken> watchObserver_;
    std::weak_ptr<platform::AlertView> networkAlert_;
    std::shared_ptr<APIBase> loginStatisCall_;
};

// The session's registrations with the JY and Plaza app exchange, and the app version probes.
class OpenApi {
public:
    // "kestrel" + app id.
    static bool registerApp(const std::string& appId);
    static bool registerApp(const std::string& appId, std::weak_ptr<KestrelSessionDelegate> delegate,
                            std::weak_ptr<KestrelOAuth> oldApi);
    // Clears the registrations when they are the given session's (a newer session's stay).
    static void clearParam(const KestrelOAuth* session);
    static const std::string& registeredAppScheme();
    static std::shared_ptr<KestrelOAuth> registeredOldApi();
    static std::shared_ptr<KestrelSessionDelegate> registeredDelegate();
    static std::shared_ptr<KestrelOAuth> loginDelegate();
    static void setLoginDelegate(std::weak_ptr<KestrelOAuth> session);
    // 5..1 by the first Plaza probe URL that can be opened, 0 when none.
    static int plazaVersion();
    // 3..1 by the first JY probe URL that can be opened, 0 when none.
    static int jyVersion();
    // The session's app probes, by the version numbers (the system version read as a float).
    static bool iphoneJYInstalled() { return jyVersion() != 0; }
    static bool iphoneJYSupportSSOLogin();
    static bool iphonePlazaInstalled() { return plazaVersion() != 0; }
    static bool iphonePlazaSupportSSOLogin();
    // The system's major version (7 for "7.1").
    static int js_getSystemOSVersion();
    // Script helper: "true" as soon as one of the dictionary's values, as a URL, can be opened; else "false".
    static std::string isAppVersion(const platform::Dictionary& params);
    // Script helper: the "urlStr" as a URL: "NO" when it is no URL; a URL of the Plaza and JY message exchange is
    // handed to it with the registered session delegate, "NO"; any other URL "YES" (the page may handle it).
    static std::string handleOpenUrlJudge(const platform::Dictionary& params);
    // Script helper: the installed script package's version text.
    static std::string JS_getJSVersion();
    static std::string JS_getBundleIdentifier();

    // ---- sign-in hand-off through pasteboards ----
    static constexpr const char* kDataType = "plappDataType";
    // Where the last save wrote: a named pasteboard's name or a general-pasteboard type; replies are read there.
    static const std::optional<std::string>& lastPasteboardName();
    // A keyed archive of the dictionary under "plappDataType" on a new uniquely named, non-persistent pasteboard;
    // its name (nothing when the archive cannot be written).
    static std::optional<std::string> saveDictionary(const platform::Dictionary& data);
    // The archive on the general pasteboard under "com.kestrel." + the scheme (the registered one when empty).
    static std::optional<std::string> saveDictionaryByGeneralPastboardWithSchema(const platform::Dictionary& data,
                                                                              const std::string& scheme);
    static std::optional<platform::Dictionary> getDictionaryFromPasteBoard(const std::string& name);
    // Reads and then clears that type on the general pasteboard.
    static std::optional<platform::Dictionary> getDictionaryFromGeneralPasteBoard(const std::string& type);
    // The script's request dictionary ("scope", "app_id", "client_id", "app_name", "response_type", "jsVersion",
    // "bundleId" and the SDK information) saved on a new named pasteboard; the pasteboard's name.
    static std::string JS_saveDictionary(const platform::Dictionary& params);
    static std::string JS_saveDictionaryByGeneralPastboardWithSchema(const platform::Dictionary& params);
    static bool JS_isSupportPastboard(const platform::Dictionary& params);
    static std::string JS_getAppName(const platform::Dictionary& params);
    // Opens the percent-escaped "url"; "true" or "false".
    static std::string JS_openURL(const platform::Dictionary& params);
    // The query after the first separator: parts of exactly two pieces with a key, both unescaped; later keys win.
    static platform::Dictionary dictionaryByParseUrlFromSeparator(const std::string& text, const std::string& separator);
    // A reply URL of the callback scheme ("kestrel<app id>://plapp/<any>/<command>"); NO for another scheme.
    static bool processMessage(const std::string& url);
    // The same for a URL the page passes back, delivered to the handler session.
    static bool processMessageCallByOAuth(const std::string& url, const std::shared_ptr<KestrelOAuth>& handler);
    // The native sign-in through the apps is not offered: always NO.
    static bool authorizeWithPermission(const std::vector<std::string>& permissions, bool firstCall) {
        (void)permissions, (void)firstCall;
        return false;
    }

    // ---- the JY and Plaza roads ----
    // YES when the scheme is registered and the host is "plapp"; otherwise the registered session's
    // oldCanhandleOpenURL; NO without one.
    static bool canHandleOpenURL(const std::string& url);
    // "mplazaopensdk://plapp" or "mplazaopensdkapi://plapp" opens.
    static bool isPlazaInstalled();
    // "mjyopensdkapiV2://" and "mplazaopensdkapiV2://" open.
    static bool isSupportGeneralPastboard();
    static bool isPlazaSupportGeneralPastboard();
    static bool canParseURL(const std::string& url);
    static bool canParseApplicationUrlStr(const std::string& text);
    static std::string getPlazaInstallUrl() { return ""; }
    static std::string getSupportingMaxApiVersion() { return "10.0"; }
    static std::string getApiVersion() { return "1.1"; }
    // The archive on the general pasteboard under "com.kestrel." + the registered scheme.
    static std::optional<std::string> saveDictionaryByGeneralPastboard(const platform::Dictionary& data);
    // The sign-in request to the JY app (command 0 only; JY version 2 or later; the callback scheme declared).
    static bool openJYWithCommand(int command, const std::optional<std::string>& pasteboardName,
                                  const platform::Dictionary& data);
    // A command to the Plaza app (Plaza version 3 or later; the callback scheme declared).
    static bool openPlazaWithCommand(unsigned command, const std::optional<std::string>& pasteboardName,
                                     const platform::Dictionary& data);
    static bool openPlazaWithCommandStr(const std::string& command, const std::optional<std::string>& pasteboardName,
                                        const platform::Dictionary& data);
    static bool sendCommandToPlaza(const std::string& command, const platform::Dictionary& params);
    static bool shareWithPlazaWithData(const platform::Dictionary& data);
    // Sign-in requests the caller describes ("permission", "appid", "ResponseType", "appScheme" and the app's
    // scheme and host): "true" when the app was opened, else "false".
    static std::string sendCommandToJYWith(const platform::Dictionary& params);
    static std::string sendCommandToPlazaWith(const platform::Dictionary& params);
    // The native sign-in request to the JY app, then the Plaza app (the other way round without `firstCall`); on
    // success the login delegate becomes `delegate`.
    static bool niceAuthorizeWithPermission(const std::vector<std::string>& permissions,
                                            std::weak_ptr<KestrelOAuth> delegate, bool firstCall,
                                            const std::string& appId);
    // Opens the Plaza app's launch URL when Plaza is installed.
    static bool openPlaza();
};
