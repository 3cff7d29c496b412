#pragma once
// The SDK web window: a window of its own that slides in over the application with a navigation bar (bar image,
// "关闭") and a web view.
//
// KSWebViewKit is the window kit: window, slides, the page bridge and the bar buttons. KSWebViewController is the page
// screen (web view, spinner, loading), KSWebNavigationController the navigation controller with the bar image, KSUiKit
// the session's holder of one kit, CommonSDK the JSON entry the session uses for Open API replies.
//
// The page bridge: a navigation to "KSWebViewKit://<operation with ':' written '-'>/<arg1>/<arg2>" (scheme in any
// case) runs one of the seven text operations of the kit with the percent-decoded path components as arguments and
// never loads. Any other operation name is refused.
//
// While the window is shown, every other window that was on screen slides off to the right; the kit records exactly
// those and brings back exactly those when it closes (windows opened meanwhile stay where they are).
//
// Main thread only. Make kits with std::make_shared: the window's callbacks hold weak references to the kit.

#include "jyconnect/screens/window_slide.h"
#include "jyconnect/session_kits.h"

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ActivityIndicatorView;
}

class CommonSDK {
public:
    // The array or dictionary of the JSON text; nothing for no text or on any parse error.
    static std::optional<platform::Value> JSONValue(const std::optional<std::string>& text);
};

// The page screen's owner (the kit). Every operation is optional.
class KSWebViewController;
class KSWebViewControllerDelegate {
public:
    virtual ~KSWebViewControllerDelegate() = default;
    virtual void webViewControllerDidCloseWithLastError(KSWebViewController& screen,
                                                        const std::optional<platform::Error>& error) {
        (void)screen, (void)error;
    }
    virtual void webViewControllerDidFailLoadWithError(KSWebViewController& screen, const platform::Error& error) {
        (void)screen, (void)error;
    }
    virtual std::optional<bool> webViewControllerShouldStartLoad(KSWebViewController& screen,
                                                                 const platform::URLRequest& request,
                                                                 platform::WebViewNavigationType type) {
        (void)screen, (void)request, (void)type;
        return std::nullopt;
    }
    virtual std::optional<bool> webViewControllerShouldAutorotate(KSWebViewController& screen,
                                                                  platform::InterfaceOrientation orientation) {
        (void)screen, (void)orientation;
        return std::nullopt;
    }
};

// Whether a URL names the resource bundle's local page: host "localhost" (or a file URL without host) and the last
// path component "local.html".
bool isKSLocalPageURL(const std::string& url);
// The root of the Plaza static web server (unsecured scheme, ends in "/"): endpoint "plazaStaticServer".
std::string plazaStaticServerRoot();

class KSWebViewController : public platform::ViewController, public platform::WebViewDelegate {
public:
    static constexpr double kLoadTimeout = 30;
    KSWebViewController(std::string url, std::string title, std::weak_ptr<KSWebViewControllerDelegate> delegate);
    ~KSWebViewController() override;
    std::string className() const override { return "KSWebViewController"; }

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void loadURL();
    void stopLoad();
    void doClose();
    // Portrait, upside down and both landscapes (the orientation mask 30); the screen may turn to any orientation its
    // delegate allows (yes without a delegate or an answer). Nothing here turns a screen: these are the answers.
    int supportedInterfaceOrientations() const { return 30; }
    bool shouldAutorotate() const { return true; }
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation);

    // platform::WebViewDelegate
    std::optional<bool> shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                        platform::WebViewNavigationType navigationType) override;
    void didStartLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const platform::WebLoadError& error) override;

    const std::shared_ptr<platform::WebView>& webview() const { return webview_; }
    const std::shared_ptr<platform::ActivityIndicatorView>& activityIndicatorView() const { return spinner_; }
    const std::optional<std::string>& webTitle() const { return webTitle_; }
    void setWebTitle(std::optional<std::string> title) { webTitle_ = std::move(title); }
    const std::string& requestURLStr() const { return requestURLStr_; }
    void setRequestURLStr(std::string url) { requestURLStr_ = std::move(url); }
    const std::optional<platform::Error>& error() const { return error_; }
    void setError(std::optional<platform::Error> error) { error_ = std::move(error); }
    std::shared_ptr<KSWebViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KSWebViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    bool finished() const { return finished_; }
    int nloadCount() const { return nloadCount_; }
    // A data buffer the screen holds; nothing fills it (the page loads through the web view).
    const platform::Bytes& theData() const { return theData_; }

private:
    int nloadCount_ = 0;
    std::shared_ptr<platform::WebView> webview_;
    std::shared_ptr<platform::ActivityIndicatorView> spinner_;
    std::optional<std::string> webTitle_;
    std::string requestURLStr_;
    std::optional<platform::Error> error_;
    std::weak_ptr<KSWebViewControllerDelegate> delegate_;
    bool finished_ = false;
    platform::Bytes theData_;
};

class KSWebNavigationController : public platform::NavigationController {
public:
    explicit KSWebNavigationController(std::shared_ptr<platform::ViewController> root)
        : platform::NavigationController(std::move(root)) {}
    std::string className() const override { return "KSWebNavigationController"; }
    void viewDidLoad() override;
    int supportedInterfaceOrientations() const { return 30; }
    bool shouldAutorotate() const { return true; }
    // The bar image's file: "NavigationBar" of the Info.plist "kestrelSDKResource" dictionary, else the resource
    // bundle's "kestrelSDKNavigationBar.png"; nothing when the entry is not a text or the file is missing.
    static std::optional<std::filesystem::path> barImagePath();
};

class KSWebViewKit : public KSWebViewControllerDelegate, public std::enable_shared_from_this<KSWebViewKit> {
public:
    static constexpr double kMoveIntoFrameSeconds = 0.2;  // the animation "moveIntoFrame"
    static constexpr double kMoveOutOfFrameSeconds = 0.3;  // the animation "moveOutOfFrame"

    KSWebViewKit() = default;
    KSWebViewKit(std::string url, std::string title, std::weak_ptr<KSWebViewKitDelegate> delegate);
    ~KSWebViewKit() override;

    // Shows the window (from shown, the previous window is dropped first). Always true.
    virtual bool open();
    void openWithUrl(std::string url, std::string title, std::weak_ptr<KSWebViewKitDelegate> delegate);
    // A page screen for the caller to present itself; no window.
    std::shared_ptr<KSWebViewController> getViewControllerWithUrl(std::string url, std::string title,
                                                                  std::weak_ptr<KSWebViewKitDelegate> delegate);
    // Loads the URL in the open page screen, or opens the window.
    void loadURL(std::string url, std::string title, std::weak_ptr<KSWebViewKitDelegate> delegate);

    // The page's bar and window operations (reachable through the page bridge).
    std::shared_ptr<platform::BarButtonItem> createNavigationBarButton(const std::optional<std::string>& title,
                                                                       const std::optional<std::string>& bindingJS);
    void setLeftNavigationBarButton(const std::optional<std::string>& title,
                                    const std::optional<std::string>& bindingJS);
    void setRightNavigationBarButton(const std::optional<std::string>& title,
                                     const std::optional<std::string>& bindingJS);
    void setNavigationTitle(const std::optional<std::string>& title);
    void setNavigationBarHidden(const std::optional<std::string>& hidden, const std::optional<std::string>& animated);
    void onClickBarButton(const std::optional<std::string>& bindingJS);
    void onClickClose();
    void doClose();
    void doCloseWithNotAnimation();

    // The end of a window animation: the window closes when the one named "moveOutOfFrame" has finished.
    void animationFinished(const std::string& animationID, bool finished);

    // The page bridge: true when the URL is a bridge call (it then never loads); runs the operation it names.
    bool runBridgeURL(const std::string& url);

    // KSWebViewControllerDelegate
    void webViewControllerDidCloseWithLastError(KSWebViewController& screen,
                                                const std::optional<platform::Error>& error) override;
    void webViewControllerDidFailLoadWithError(KSWebViewController& screen, const platform::Error& error) override;
    std::optional<bool> webViewControllerShouldStartLoad(KSWebViewController& screen,
                                                         const platform::URLRequest& request,
                                                         platform::WebViewNavigationType type) override;
    // The owner's answer; yes without one.
    std::optional<bool> webViewControllerShouldAutorotate(KSWebViewController& screen,
                                                          platform::InterfaceOrientation orientation) override;

    const std::string& requestUrl() const { return requestUrl_; }
    const std::string& webTitle() const { return webTitle_; }
    std::shared_ptr<KSWebViewKitDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KSWebViewKitDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<KSWebViewController>& webViewController() const { return webViewController_; }
    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const std::vector<std::shared_ptr<platform::Window>>& windowsArray() const { return windowsArray_; }
    const std::shared_ptr<platform::Window>& keywindow() const { return keywindow_; }
    bool isClosing() const { return isClosing_; }
    bool isStatusBarHidden() const { return isStatusBarHidden_; }

protected:
    void setRequest(std::string url, std::string title, std::weak_ptr<KSWebViewKitDelegate> delegate);

private:
    void closeWith(bool animated);
    void MoveOtherWindowOutOfFrame();
    void MoveOhterWindowIntoFrame(bool animated);
    void MoveWindowOutOfFrame(bool animated);
    void MoveWindowIntoFrame();
    void closeWindow();

    std::shared_ptr<KSWebViewController> webViewController_;
    bool isStatusBarHidden_ = false;
    bool isClosing_ = false;
    std::string requestUrl_;
    std::string webTitle_;
    std::weak_ptr<KSWebViewKitDelegate> delegate_;
    std::shared_ptr<platform::Window> window_;
    std::vector<std::shared_ptr<platform::Window>> windowsArray_;
    SdkWindowSlide slide_;
    std::shared_ptr<platform::Window> keywindow_;
};

// The session's holder of one window kit. Its operations are virtual so that tests can stand in for it.
class KSUiKit {
public:
    explicit KSUiKit(std::string appId = {}) : appId_(std::move(appId)) {}
    virtual ~KSUiKit() = default;
    // Shows the page: on the kit held (openWithUrl) or on a new one (open). Always true.
    virtual bool popWebViewWnd(const std::string& url, const std::string& title,
                               std::weak_ptr<KSWebViewKitDelegate> delegate);
    // Closes and drops any kit held and gives a page screen of a new one for the caller to present.
    virtual std::shared_ptr<KSWebViewController> getWebViewController(const std::string& url, const std::string& title,
                                                                      std::weak_ptr<KSWebViewKitDelegate> delegate);
    // Closes the window of the kit held.
    virtual void doClose();

    const std::shared_ptr<KSWebViewKit>& webViewKit() const { return webViewKit_; }
    void setWebViewKit(std::shared_ptr<KSWebViewKit> kit) { webViewKit_ = std::move(kit); }
    const std::string& appId() const { return appId_; }
    void setAppId(std::string appId) { appId_ = std::move(appId); }

private:
    std::shared_ptr<KSWebViewKit> webViewKit_;
    std::string appId_;
};
