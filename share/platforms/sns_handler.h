#pragma once
// The share handler base (`RAVazivuSnsHandler`) and the companion of each platform descriptor
// (`RAVazivuSnsPlatformInternal`).
//
// The handler base keeps the application key and the application information for the platform handlers, asks the
// service for that information, finds the application's URL schemes in its Info.plist, hands a click to the handler
// object of a platform (the compose-sheet handlers), counts and records shares, builds the share-UI result for a UI
// delegate and cuts texts to a byte length.
//
// The companion runs a descriptor's click flow (sign in when the platform needs it, then the share screen, or the
// platform's handler) and its sign-in flow (the service's OAuth screen); while a sign-in is under way it stands in as
// the controller service's UI delegate and passes on what it does not handle itself to the delegate it replaced. A
// sign-in result reaches the login completion 0.5 s after the OAuth screen reports it, on the main run loop. A screen
// the controller service has no object for is never pushed or presented: the flow logs "show share edit view fail!".
// Everything here runs on the main thread.

#include "platform/core/string_encoding.h"
#include "platform/core/value.h"
#include "platform/graphics/image.h"
#include "share/client/entities.h"
#include "share/client/response_entity.h"
#include "share/platforms/controller_service.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class NavigationController;
class ViewController;
}  // namespace platform
class RAVazivuData;
class RAVazivuSnsPlatform;
class RAVazivuToaster;

// An object that completes a sign-in or share in another app and hears that app's answering URL. No class of the
// application is one; a companion given one (setSocialLoginDelegate) signs in through it when the platform's app is
// installed and the application's URL scheme is in place.
class RAVazivuSnsHandlerDelegate {
public:
    virtual ~RAVazivuSnsHandlerDelegate() = default;
    virtual bool handleOpenURL(const std::string& url) = 0;
    // App sign-in: whether the platform's app is installed, whether the application's URL scheme for the answer is in
    // place, and the sign-in itself (its completion takes the result).
    virtual bool isClientInstall(const std::string& snsName) { (void)snsName; return false; }
    virtual bool checkUrlSchema() { return false; }
    virtual void loginWithController(const std::shared_ptr<platform::ViewController>& controller,
                                     RAVazivuCompletion completion, const std::string& snsName) {
        (void)controller, (void)completion, (void)snsName;
    }
};

// The handler object of a platform: does the platform's share when the platform is clicked (the compose-sheet
// handlers are the ones of this system).
class RAVazivuPlatformHandler {
public:
    virtual ~RAVazivuPlatformHandler() = default;
    virtual void clickHandlerWithSnsName(const std::string& key,
                                         const std::shared_ptr<platform::ViewController>& controller,
                                         const std::shared_ptr<RAVazivuControllerService>& service) = 0;
};

class RAVazivuSnsHandler {
public:
    static RAVazivuSnsHandler& shareInstance();

    const std::string& appkey() const { return appkey_; }
    void setAppkey(std::string key) { appkey_ = std::move(key); }
    const std::string& jyAppId() const { return jyAppId_; }
    void setJyAppId(std::string id) { jyAppId_ = std::move(id); }
    std::shared_ptr<RAVazivuSnsHandlerDelegate> currentSnsHandler() const { return currentSnsHandler_.lock(); }
    void setCurrentSnsHandler(std::weak_ptr<RAVazivuSnsHandlerDelegate> handler) {
        currentSnsHandler_ = std::move(handler);
    }
    // Passes the URL to the waiting outside-app handler (then forgets it); NO without one.
    bool handleOpenURL(const std::string& url);

    // Asks the service for the application information (action 16, through the user manager).
    void requestAppInfo(RAVazivuCompletion completion);
    // Keeps the information, also in the disk cache under "appInfo"; nothing ignores it.
    void setAppInfo(const std::optional<platform::Dictionary>& info);
    // The information kept: taken from the disk cache while none is kept; when there is still none, an empty
    // dictionary is kept and answered.
    platform::Dictionary appInfo();

    // A toast the handler base owns (nothing in the application gives it one) and removeMaskView takes off the screen.
    const std::shared_ptr<RAVazivuToaster>& toast() const { return toast_; }
    void setToast(std::shared_ptr<RAVazivuToaster> toast) { toast_ = std::move(toast); }
    // Removes the toast from the screen (removeToast); nothing without one.
    void removeMaskView();

    // ---- URL schemes of the application (CFBundleURLTypes of the main bundle's Info.plist) ----
    // Whenever one of the three finds nothing it writes the URL-scheme notice to the console (not when the property
    // list itself is missing for the name search).
    static bool searchForURLSchemeWithURLName(const std::string& name);
    static bool searchForURLSchemeWithPrefix(const std::string& prefix);
    static std::optional<std::string> getUrlSchemeWithPrefix(const std::string& prefix);
    // "<scheme>://" of the first scheme of a URL type that begins with the prefix; the last URL type with such a
    // scheme wins. Nothing when none does.
    static std::optional<std::string> searchForURLSchemeWithPrefix(const std::string& prefix,
                                                                   const platform::Array& urlTypes);
    // The console notice written when a scheme is missing.
    static const std::string& urlSchemeNotice();

    // Records a completed share at the service: the default data service's internal share with the one key,
    // "content" (the text, empty when none) and "sourceOpType" "3".
    void postOpWithText(const std::optional<std::string>& text, const std::string& snsName);
    // Counts operation "3" for the key.
    static void postOpWithSnsName(const std::string& snsName);

    // The picture of a share to the platform: the picture of an image URL resource (the platform data's in the
    // current bar entity, else the social data's when the platform's has no type), from the image cache or
    // downloaded (rzSharePictureForURL); without one, or when the download gives no picture, the platform data's
    // share image, else the social data's.
    static RAVazivuShareImage getShareImage(const std::shared_ptr<RAVazivuData>& data, const std::string& key);

    // Hands a platform's outcome to the UI delegate (when it answers didFinishGetRAVazivuDataInViewController): the
    // share-UI result with the code and message, response type 5, view-controller type 3, data {key: ""}.
    static void handleUIDelegate(const std::shared_ptr<RAVazivuUIDelegate>& delegate, const std::string& key,
                                 int code, const std::string& message,
                                 const std::optional<platform::Error>& error = std::nullopt);
    // Tells the service's UI delegate which platform was chosen (didSelectSocialPlatform, when it answers it).
    static void handleClickHandler(const std::shared_ptr<RAVazivuControllerService>& service,
                                   const std::string& key);
    // The same, then counts operation "3" for the key from that source.
    static void handleClickHandler(const std::shared_ptr<RAVazivuControllerService>& service, const std::string& key,
                                   const std::optional<std::string>& sourceOpType);
    // The handler object of a platform key: the mail handler for "email" and "sms", the social-sheet handler for
    // "facebook" and "twitter". The Natter ("ntsession", "nttimeline") and JY ("jy") handler classes are not part of
    // this system, so those keys, like any other, have none.
    static std::shared_ptr<RAVazivuPlatformHandler> getSocialSnsHandler(const std::string& key);
    // Hands a click to the platform's handler object (getSocialSnsHandler); without one nothing happens.
    static void clickHandlerWithSnsName(const std::string& key,
                                        const std::shared_ptr<platform::ViewController>& controller,
                                        const std::shared_ptr<RAVazivuControllerService>& service);

    // The picture unchanged when both its pixel sides are smaller than the target's; otherwise scaled by the smaller
    // of the two side ratios, at scale 1.
    static platform::ImagePtr scaleImage(const platform::ImagePtr& image, platform::Size target);
    // The JPEG bytes (quality 0.8) of scaleImage; nothing without a picture.
    static std::optional<platform::Bytes> scaleAndComplessImage(const platform::ImagePtr& image, platform::Size target);

    // The start of the text that takes at most `byteLength` bytes in the encoding, never splitting a character; the
    // text itself for 0, when it is short enough or when the encoding cannot hold it; nothing for the empty text.
    static std::optional<std::string> subString(const std::string& text, platform::StringEncoding encoding,
                                                std::size_t byteLength);

    // Uploads a signed-in account: a progress box on the application's first window while the service takes the
    // account (source "4"); on 200 the account is stored, the accounts refreshed, and the completion gets response
    // type 9, view-controller type 7 and data {key: {usid, accessToken, username}} from the refreshed accounts (a
    // value the accounts lack is left out); on anything else it gets 5051 "post sns info fail!" and the sign-in error
    // alert shows.
    void upLoadSnsAccount(const RAVazivuAccountEntityPtr& account, RAVazivuCompletion completion);

    // Forgets the key and information (tests).
    void reset();

private:
    RAVazivuSnsHandler() = default;
    std::string appkey_;
    std::string jyAppId_;
    std::optional<platform::Dictionary> appInfo_;
    std::weak_ptr<RAVazivuSnsHandlerDelegate> currentSnsHandler_;
    std::shared_ptr<RAVazivuToaster> toast_;
};

// Delay between the OAuth screen's report and the login completion.
inline constexpr double kRAVazivuLoginCompletionDelay = 0.5;

// The companion of a descriptor: runs its click and sign-in flow.
class RAVazivuSnsPlatformInternal : public RAVazivuUIDelegate,
                                    public std::enable_shared_from_this<RAVazivuSnsPlatformInternal> {
public:
    explicit RAVazivuSnsPlatformInternal(std::weak_ptr<RAVazivuSnsPlatform> platform);

    // The descriptor it belongs to (not retained).
    std::shared_ptr<RAVazivuSnsPlatform> snsPlatform() const { return platform_.lock(); }
    void setSnsPlatform(const std::shared_ptr<RAVazivuSnsPlatform>& platform) { platform_ = platform; }
    const std::string& platformName() const { return platformName_; }
    const std::string& shareStatus() const { return shareStatus_; }
    void setShareStatus(std::string status) { shareStatus_ = std::move(status); }
    const RAVazivuCompletion& loginCompletion() const { return loginCompletion_; }
    void setLoginCompletion(RAVazivuCompletion completion) { loginCompletion_ = std::move(completion); }
    const std::shared_ptr<RAVazivuUIDelegate>& socialUIDelegate() const { return socialUIDelegate_; }
    // The app sign-in handler (empty unless set).
    const std::shared_ptr<RAVazivuSnsHandlerDelegate>& socialLoginDelegate() const { return socialLoginDelegate_; }
    void setSocialLoginDelegate(std::shared_ptr<RAVazivuSnsHandlerDelegate> handler) {
        socialLoginDelegate_ = std::move(handler);
    }
    void setSocialUIDelegate(std::shared_ptr<RAVazivuUIDelegate> delegate) { socialUIDelegate_ = std::move(delegate); }
    // The registry's share type of the platform.
    int shareToType() const;

    // The click flow: the UI delegate hears of the choice and "3" is counted; a platform that needs a sign-in shares
    // at once when signed in, else signs in first; any other platform goes to its handler object.
    virtual void snsClickHandlerWithController(const std::shared_ptr<platform::ViewController>& controller,
                                               const std::shared_ptr<RAVazivuControllerService>& service,
                                               bool present, const std::optional<std::string>& sourceOpType);
    // The sign-in flow: counts "4" and stands in as the service's UI delegate; then signs in through the app sign-in
    // handler when one is set, the platform's app is installed and the URL scheme is in place (the handler becomes
    // the handler base's currentSnsHandler), else shows the service's OAuth screen (presented, or pushed on the
    // controller's navigation controller).
    virtual void snsLoginHandlerrWithController(const std::shared_ptr<platform::ViewController>& controller,
                                                const std::shared_ptr<RAVazivuControllerService>& service,
                                                bool present, RAVazivuCompletion completion,
                                                const std::optional<std::string>& sourceOpType);
    // Calls the stored login completion once and drops it; one that throws is logged and stays stored.
    void performLoginCompletion(const RAVazivuResponseEntity& response);

    bool respondsToDidFinishGetRAVazivuDataInViewController() const override { return true; }
    // A share screen's result (view-controller type 3) goes on to the replaced UI delegate; any other result reaches
    // the login completion 0.5 s later.
    void didFinishGetRAVazivuDataInViewController(const RAVazivuResponseEntity& response) override;
    bool respondsToDidCloseUIViewController() const override { return true; }
    void didCloseUIViewController(int type) override;
    bool respondsToCloseOauthWebViewController() const override { return true; }
    // YES when it took over: a share waited for this sign-in, so its share screen goes on the OAuth screen's
    // navigation controller.
    bool closeOauthWebViewController(const std::shared_ptr<platform::NavigationController>& navigation,
                                     const std::shared_ptr<RAVazivuControllerService>& service) override;

private:
    // Opens the share screen of the platform for the service (the share-editor step of both flows).
    void openShareEditor(const std::shared_ptr<platform::ViewController>& controller,
                         const std::shared_ptr<RAVazivuControllerService>& service, bool present,
                         const std::string& sourceOpType);
    void webOauthLogin(const std::shared_ptr<platform::ViewController>& controller,
                       const std::shared_ptr<RAVazivuControllerService>& service, bool present,
                       RAVazivuCompletion completion);

    std::weak_ptr<RAVazivuSnsPlatform> platform_;
    std::string platformName_;
    RAVazivuCompletion loginCompletion_;
    std::string shareStatus_ = "0";
    std::shared_ptr<RAVazivuUIDelegate> socialUIDelegate_;
    std::shared_ptr<RAVazivuSnsHandlerDelegate> socialLoginDelegate_;
};
