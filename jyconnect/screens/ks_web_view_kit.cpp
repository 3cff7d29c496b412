/*
 * Shows a web page in a window of its own, which slides in from the left edge of the screen while
 * the other windows move away, and slides back out on closing. The kit owns the window and the
 * page screen; the screen owns the web view and reports to the kit through a weak delegate, and
 * the kit passes the events on to its own weak delegate. A navigation is first tried as a page
 * bridge call and then put to the owner, and no answer means yes. Kits and page screens must be
 * held by shared pointers, because they hand out references to themselves. KSUiKit keeps one kit
 * at a time and reuses or replaces it.
 */
#include "jyconnect/screens/ks_web_view_kit.h"

#include "jyconnect/Common/config_manager.h"
#include "jyconnect/Common/ks_api_tool.h"
#include "jyconnect/Common/ksosdk_json.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/graphics/image.h"
#include "platform/net/url_error.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/web/web_url.h"

#include <algorithm>
#include <filesystem>
#include <map>

// ---- CommonSDK ----

std::optional<platform::Value> CommonSDK::JSONValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    KSOSDKLXJSONParser parser;
    auto value = parser.objectWithString(*text);
    // A bare number, string or boolean counts as no value, so callers that get a value can rely on
    // an array or a dictionary.
    if (!value || (!value->isArray() && !value->isDictionary())) return std::nullopt;
    return value;
}

// ---- the local page ----

namespace {

// "/a/local.html" gives "local.html", a text without a slash comes back whole, and one that ends
// in a slash gives an empty text.
std::string lastPathComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool isKSLocalPageURL(const std::string& url) {
    const auto parts = platform::web::parseURL(url);
    const std::string host = parts.authority.value_or("");
    const bool local = host == "localhost" || (platform::equalsIgnoringCase(parts.scheme, "file") && host.empty());
    return local && lastPathComponent(parts.path) == "local.html";
}

std::string plazaStaticServerRoot() {
    std::string root = jyconnectEndpoint("plazaStaticServer");
    // The test for empty comes first because back() on an empty string is undefined. The result
    // ends in "/" in either case, so callers can append to it directly.
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

// ---- page screen ----

KSWebViewController::KSWebViewController(std::string url, std::string title,
                                         std::weak_ptr<KSWebViewControllerDelegate> delegate)
    : requestURLStr_(std::move(url)), delegate_(std::move(delegate)) {
    // An empty title leaves webTitle_ unset, and that is what lets didFinishLoad take the title
    // from the document.
    if (!title.empty()) webTitle_ = std::move(title);
}

KSWebViewController::~KSWebViewController() {
    // The view hierarchy shares the web view and may keep it longer than this screen, so its
    // events are cut off here.
    if (webview_) webview_->setDelegate({});
}

void KSWebViewController::viewDidLoad() {
    nloadCount_ = 0;
    const auto bounds = view()->bounds();
    webview_ = platform::WebView::make(bounds);
    webview_->setAutoresizingMask(63);
    // The delegate is set before loadURL below, so that the first navigation already passes
    // through shouldStartLoad. shared_from_this needs a screen that is owned by a shared pointer.
    webview_->setDelegate(std::static_pointer_cast<KSWebViewController>(shared_from_this()));
    view()->addSubview(webview_);
    spinner_ = platform::ActivityIndicatorView::make(platform::ActivityIndicatorViewStyle::Gray);
    spinner_->setAutoresizingMask(63);
    spinner_->setCenter(webview_->center());
    // Added after the web view so that the spinner lies above it.
    view()->addSubview(spinner_);
    loadURL();
}

void KSWebViewController::loadURL() {
    // Before viewDidLoad there is no web view and the call does nothing. A URL stored by then is
    // not lost, since viewDidLoad ends by loading whatever requestURLStr_ holds.
    if (!webview_) return;
    if (isKSLocalPageURL(requestURLStr_)) {
        const auto path = platform::web::filePathFromURL(requestURLStr_);
        // A URL that yields no file path is turned into a failed read, so both failures take the
        // same way out: a log entry and no load. The read is bounded by kMaxPageFileLength.
        auto bytes = path ? platform::readFile(*path, platform::kMaxPageFileLength) : platform::Result<platform::Bytes>(platform::Error{});
        if (!bytes) {
            platform::logEvent("jyconnect", "local page unreadable: " + requestURLStr_);
            return;
        }
        const auto query = platform::web::parseURL(requestURLStr_).query;
        // The bytes come from disk, but the page gets the Plaza static root as its base URL, so
        // its relative references resolve there. The query is carried over for the page's scripts:
        // "local.html?a=1" gets the root followed by "?a=1", and a URL without a query gets a bare
        // "?".
        webview_->loadData(*bytes, "text/html", "utf-8", plazaStaticServerRoot() + "?" + query.value_or(""));
        return;
    }
    webview_->loadRequest(platform::URLRequest(requestURLStr_, platform::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                                               kLoadTimeout));
}

void KSWebViewController::stopLoad() {
    if (webview_) webview_->stopLoading();
}

// Reports the close and then drops the delegate, so the viewDidDisappear that follows finds none
// and the close is not reported twice. The local pointer keeps the delegate alive during the call.
void KSWebViewController::doClose() {
    nloadCount_ = 0;
    finished_ = true;
    if (auto d = delegate()) d->webViewControllerDidCloseWithLastError(*this, error_);
    delegate_.reset();
}

// Covers a screen that goes away without doClose, for example one that its caller has shown in its
// own navigation. After doClose the delegate is already gone and nothing is reported here.
void KSWebViewController::viewDidDisappear(bool animated) {
    if (auto d = delegate()) d->webViewControllerDidCloseWithLastError(*this, error_);
    delegate_.reset();
    platform::ViewController::viewDidDisappear(animated);
}

std::optional<bool> KSWebViewController::shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                                         platform::WebViewNavigationType navigationType) {
    auto d = delegate();
    if (!d) return true;
    // A delegate without an opinion returns an empty optional, which allows the load just as a
    // missing delegate does.
    return d->webViewControllerShouldStartLoad(*this, request, navigationType).value_or(true);
}

bool KSWebViewController::shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) {
    auto d = delegate();
    if (!d) return true;
    return d->webViewControllerShouldAutorotate(*this, orientation).value_or(true);
}

void KSWebViewController::didStartLoad(platform::WebView&) {
    if (spinner_) spinner_->startAnimating();
}

void KSWebViewController::didFinishLoad(platform::WebView& webView) {
    if (spinner_) spinner_->stopAnimating();
    // The document's title is taken once: the assignment fills webTitle_, so later pages in the
    // same screen keep the first title. Setting the title back to an empty optional, as
    // KSWebViewKit::loadURL does for an empty title, makes the next finished page supply it again.
    if (!webTitle_) {
        webTitle_ = webView.stringByEvaluatingJavaScriptFromString("document.title");
        navigationItem().title = *webTitle_;
        if (auto* nav = navigationController()) nav->updateNavigationBar();
    }
}

void KSWebViewController::didFailLoad(platform::WebView&, const platform::WebLoadError& error) {
    if (spinner_) spinner_->stopAnimating();
    // Kept beyond this report, because the close hands it to the delegate as the last error.
    error_ = error.error;
    if (auto d = delegate()) d->webViewControllerDidFailLoadWithError(*this, error.error);
}

// ---- navigation controller with the bar image ----

std::optional<std::filesystem::path> KSWebNavigationController::barImagePath() {
    // This name stands unless the application's definitions have a "NavigationBar" entry. An entry
    // that is not text means no image at all, not a return to this default.
    std::string name = "KestrelOpenApi_IOS_Bundle.bundle/kestrelSDKNavigationBar.png";
    if (const auto resource = KsApiTool::getAppDefinePath()) {
        const auto& entry = resource->get("NavigationBar");
        if (!entry.isNull()) {
            const auto* text = entry.stringIf();
            if (!text) return std::nullopt;
            name = *text;
        }
    }
    std::optional<std::filesystem::path> path;
    // A name with ".bundle" in it is a path relative to the main bundle, as the default is; other
    // names are looked up as resources of the main bundle.
    if (name.find(".bundle") != std::string::npos) {
        path = platform::Bundle::main().path() / name;
    } else {
        path = platform::Bundle::main().pathForResource(name);
    }
    // With the error code, a path that can't be examined counts as no file and throws nothing.
    std::error_code ec;
    if (!path || !std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
    return path;
}

void KSWebNavigationController::viewDidLoad() {
    platform::NavigationController::viewDidLoad();
    const auto path = barImagePath();
    if (!path) return;
    auto image = platform::Image::fromFile(*path);
    if (!image) return;
    // The image stretches over the whole bar (its caps are the bar's own size).
    setNavigationBarBackgroundImage(*image);
}

// ---- the kit ----

KSWebViewKit::KSWebViewKit(std::string url, std::string title, std::weak_ptr<KSWebViewKitDelegate> delegate)
    : requestUrl_(std::move(url)), webTitle_(std::move(title)), delegate_(std::move(delegate)) {}

KSWebViewKit::~KSWebViewKit() {
    // The owner is dropped first, so nothing that closeWindow sets off can reach it from a kit
    // that is being destroyed.
    delegate_.reset();
    closeWindow();
    if (webViewController_) webViewController_->setDelegate({});
    webViewController_.reset();
    windowsArray_.clear();
}

void KSWebViewKit::setRequest(std::string url, std::string title, std::weak_ptr<KSWebViewKitDelegate> delegate) {
    requestUrl_ = std::move(url);
    webTitle_ = std::move(title);
    delegate_ = std::move(delegate);
}

// Closes what the kit still shows, then builds window, page screen and navigation anew, so one kit
// has at most one window. It needs a kit owned by a shared pointer; otherwise the weak references
// below are empty and the screen has no one to report to.
bool KSWebViewKit::open() {
    closeWindow();
    auto& app = platform::Application::shared();
    // Read after closeWindow, which gives the key status back to the earlier window, and before
    // makeKeyAndVisible, which takes it away again. closeWindow returns to this window later.
    keywindow_ = app.keyWindow();

    const auto bounds = platform::Screen::main().bounds();
    auto frame = bounds;
    // The window starts one screen width to the left: on a screen 320 wide it stands at -320, and
    // MoveWindowIntoFrame brings it to 0.
    frame.origin.x -= bounds.width();
    window_ = platform::Window::make(frame);
    window_->setWindowLevel(platform::kWindowLevelNormal);
    window_->makeKeyAndVisible();
    MoveWindowIntoFrame();

    // The screen and the close button get a weak reference, because the kit owns the screen and
    // the screen owns the button; a strong one would close the circle and keep all three alive.
    std::weak_ptr<KSWebViewKit> weak = weak_from_this();
    webViewController_ = std::make_shared<KSWebViewController>(requestUrl_, webTitle_, weak);
    webViewController_->navigationItem().title = webTitle_;
    webViewController_->navigationItem().leftBarButtonItem =
        platform::BarButtonItem::withTitle("关闭", platform::BarButtonItemStyle::Bordered, [weak](auto&) {
            if (auto self = weak.lock()) self->onClickClose();
        });
    auto navigation = std::make_shared<KSWebNavigationController>(webViewController_);
    window_->setRootViewController(navigation);
    // A local page fills the window without a bar, and so without the close button. It can bring
    // the bar back or close the window through the bridge operations.
    if (isKSLocalPageURL(requestUrl_)) navigation->setNavigationBarHidden(true, false);

    windowsArray_.push_back(window_);
    MoveOtherWindowOutOfFrame();
    return true;
}

void KSWebViewKit::openWithUrl(std::string url, std::string title, std::weak_ptr<KSWebViewKitDelegate> delegate) {
    setRequest(std::move(url), std::move(title), std::move(delegate));
    // open() is virtual, so on a KSLoginViewKit this call reaches that class's override.
    open();
}

// Makes the page screen but no window; the caller shows it and has to take it down. The screen
// refers to the kit weakly, so the kit must be kept alive for its events to arrive.
std::shared_ptr<KSWebViewController> KSWebViewKit::getViewControllerWithUrl(
    std::string url, std::string title, std::weak_ptr<KSWebViewKitDelegate> delegate) {
    setRequest(std::move(url), std::move(title), std::move(delegate));
    webViewController_ = std::make_shared<KSWebViewController>(requestUrl_, webTitle_, weak_from_this());
    return webViewController_;
}

void KSWebViewKit::loadURL(std::string url, std::string title, std::weak_ptr<KSWebViewKitDelegate> delegate) {
    setRequest(std::move(url), std::move(title), std::move(delegate));
    // An existing screen is reused without touching the window. Its delegate is set again because
    // the screen drops it when it reports a close, and the URL must be stored before loadURL,
    // which reads it.
    if (webViewController_) {
        webViewController_->setWebTitle(webTitle_.empty() ? std::nullopt : std::optional(webTitle_));
        webViewController_->setDelegate(weak_from_this());
        webViewController_->setRequestURLStr(requestUrl_);
        webViewController_->loadURL();
    } else {
        open();
    }
}

// ---- bar buttons ----

namespace {

// The platform's reading of a text as a boolean: after white space and an optional sign and leading zeros, a Y, y,
// T, t or a digit 1-9 means yes.
bool textBoolValue(const std::optional<std::string>& text) {
    if (!text) return false;
    // " +0012" skips the space, the sign and both zeros, stops at "1" and means yes. "000" runs
    // out of characters and "no" stops at "n", so both mean no. One sign is skipped at most, so
    // "--1" means no as well.
    std::size_t i = 0;
    const std::string& s = *text;
    while (i < s.size() && platform::isAsciiSpace(s[i])) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    const char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

std::shared_ptr<platform::BarButtonItem> KSWebViewKit::createNavigationBarButton(
    const std::optional<std::string>& title, const std::optional<std::string>& bindingJS) {
    // The button's action outlives this call, so it holds the kit weakly and has its own copy of
    // the script. A tap after the kit is gone does nothing.
    std::weak_ptr<KSWebViewKit> weak = weak_from_this();
    const std::optional<std::string> script = bindingJS;  // the button's own copy ("KBindingJS")
    auto action = [weak, script](platform::BarButtonItem&) {
        if (auto self = weak.lock()) self->onClickBarButton(script);
    };
    const std::string caption = title.value_or("");
    // The captions for cancel and done become the platform's system buttons; any other caption,
    // the empty one included, is shown as text.
    if (caption == "取消") return platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::Cancel, action);
    if (caption == "完成") return platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::Done, action);
    return platform::BarButtonItem::withTitle(caption, platform::BarButtonItemStyle::Bordered, action);
}

void KSWebViewKit::setLeftNavigationBarButton(const std::optional<std::string>& title,
                                              const std::optional<std::string>& bindingJS) {
    if (!webViewController_) return;
    // Replaces the close button that open() put there. Without a title the new button has an empty
    // caption, and without a script a tap on it has no effect.
    webViewController_->navigationItem().leftBarButtonItem = createNavigationBarButton(title, bindingJS);
    // A screen that is in no navigation controller just keeps the new item; there is no bar to
    // refresh.
    if (auto* nav = webViewController_->navigationController()) nav->updateNavigationBar();
}

void KSWebViewKit::setRightNavigationBarButton(const std::optional<std::string>& title,
                                               const std::optional<std::string>& bindingJS) {
    if (!webViewController_) return;
    webViewController_->navigationItem().rightBarButtonItem = createNavigationBarButton(title, bindingJS);
    if (auto* nav = webViewController_->navigationController()) nav->updateNavigationBar();
}

void KSWebViewKit::setNavigationTitle(const std::optional<std::string>& title) {
    if (!webViewController_) return;
    webViewController_->navigationItem().title = title.value_or("");
    if (auto* nav = webViewController_->navigationController()) nav->updateNavigationBar();
}

void KSWebViewKit::setNavigationBarHidden(const std::optional<std::string>& hidden,
                                          const std::optional<std::string>& animated) {
    if (!webViewController_) return;
    if (auto* nav = webViewController_->navigationController()) {
        // Both values arrive as text because the page sends them in a bridge URL. A missing one
        // counts as no, so a call without arguments shows the bar without animation.
        nav->setNavigationBarHidden(textBoolValue(hidden), textBoolValue(animated));
    }
}

void KSWebViewKit::onClickBarButton(const std::optional<std::string>& bindingJS) {
    if (!bindingJS || !webViewController_ || !webViewController_->webview()) return;
    webViewController_->webview()->stringByEvaluatingJavaScriptFromString(*bindingJS);
}

void KSWebViewKit::onClickClose() {
    // The rest of the method still uses the kit, hence the strong reference.
    auto self = shared_from_this();  // the page screen's close may drop the owner's last reference
    if (webViewController_) webViewController_->doClose();
    // Normally the screen's doClose has already come back through
    // webViewControllerDidCloseWithLastError and started the close, and this call returns at once
    // in closeWith. It does the work itself when the screen no longer had a delegate.
    doClose();
}

void KSWebViewKit::doClose() { closeWith(true); }
void KSWebViewKit::doCloseWithNotAnimation() { closeWith(false); }

// ---- the page bridge ----

namespace {

using BridgeArgs = std::vector<std::optional<std::string>>;
// arity is the exact length of the argument list that run receives, so an operation may index up
// to it without a check. Arguments the page left out are empty optionals.
struct BridgeOperation {
    std::size_t arity;
    void (*run)(KSWebViewKit& kit, const BridgeArgs& args);
};

// The operations a page may call: the kit's text operations, nothing else.
const std::map<std::string, BridgeOperation>& bridgeOperations() {
    // The table is built on first use and never destroyed, so it stays valid while the program
    // shuts down. The keys are spelled with ":", which runBridgeURL restores from the "-" in the
    // URL.
    static const auto* table = new std::map<std::string, BridgeOperation>{
        {"setLeftNavigationBarButton:bindingJS:",
         {2, [](KSWebViewKit& k, const BridgeArgs& a) { k.setLeftNavigationBarButton(a[0], a[1]); }}},
        {"setRightNavigationBarButton:bindingJS:",
         {2, [](KSWebViewKit& k, const BridgeArgs& a) { k.setRightNavigationBarButton(a[0], a[1]); }}},
        {"setNavigationTitle:", {1, [](KSWebViewKit& k, const BridgeArgs& a) { k.setNavigationTitle(a[0]); }}},
        {"setNavigationBarHidden:animated:",
         {2, [](KSWebViewKit& k, const BridgeArgs& a) { k.setNavigationBarHidden(a[0], a[1]); }}},
        {"onClickClose", {0, [](KSWebViewKit& k, const BridgeArgs&) { k.onClickClose(); }}},
        {"doClose", {0, [](KSWebViewKit& k, const BridgeArgs&) { k.doClose(); }}},
        {"doCloseWithNotAnimation", {0, [](KSWebViewKit& k, const BridgeArgs&) { k.doCloseWithNotAnimation(); }}},
    };
    return *table;
}

}  // namespace

bool KSWebViewKit::runBridgeURL(const std::string& url) {
    const auto parts = platform::web::parseURL(url);
    if (!platform::equalsIgnoringCase(parts.scheme, "KSWebViewKit")) return false;
    std::string name = parts.authority.value_or("");
    std::replace(name.begin(), name.end(), '-', ':');
    const auto& table = bridgeOperations();
    const auto found = table.find(name);
    if (found == table.end()) {
        platform::logEvent("jyconnect", "page bridge refused: " + name);
        // A refused name still counts as handled; otherwise the web view would try to load the
        // bridge URL as a page.
        return true;
    }
    std::vector<std::string> components;
    // Empty pieces are dropped, beginning with the one before the leading slash. Arguments
    // therefore move up: "//b" gives b as the first argument.
    for (const auto& piece : platform::split(parts.path, "/")) {
        if (!piece.empty()) components.push_back(piece);
    }
    // The list has the operation's length whatever the page sent: surplus components are ignored
    // and missing ones stay empty. Unescaping comes after the split, so "%2F" can put a slash
    // inside an argument.
    BridgeArgs args(found->second.arity);
    for (std::size_t i = 0; i < args.size() && i < components.size(); ++i) {
        args[i] = platform::percentUnescape(components[i]);
    }
    // An operation such as onClickClose may lead the owner to release the kit while it is still
    // running here.
    auto keep = shared_from_this();
    try {
        found->second.run(*this, args);
    } catch (const std::exception& e) {
        platform::logEvent("jyconnect", std::string("page bridge operation failed: ") + e.what());
    }
    return true;
}

// ---- page screen events ----

void KSWebViewKit::webViewControllerDidCloseWithLastError(KSWebViewController&,
                                                          const std::optional<platform::Error>& error) {
    // The owner is told before the window goes and may release the kit in that call, but doClose
    // below still needs it.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->webViewKitDidFinishedWithError(*this, error);
    doClose();
}

void KSWebViewKit::webViewControllerDidFailLoadWithError(KSWebViewController&, const platform::Error& error) {
    auto d = delegate();
    if (!d) return;
    // A cancelled load, as when a new load replaces a running one, goes to the owner as a content
    // error and not as a network failure. Code 102 follows when a navigation is refused, which is
    // the ordinary end of a bridge URL, so it is not reported.
    if (error.domain == platform::kURLErrorDomain && error.code == platform::kURLErrorCancelled) {
        d->webViewKitDidLoadWithContentError(*this, error);
    } else if (error.domain == platform::kWebKitErrorDomain && error.code == 102) {
        return;  // an interrupted frame load
    } else {
        d->webViewKitDidLoadWithNetworkError(*this, error);
    }
}

std::optional<bool> KSWebViewKit::webViewControllerShouldAutorotate(KSWebViewController&,
                                                                    platform::InterfaceOrientation orientation) {
    auto d = delegate();
    return d ? d->webViewKitShouldAutorotate(*this, orientation).value_or(true) : true;
}

std::optional<bool> KSWebViewKit::webViewControllerShouldStartLoad(KSWebViewController&,
                                                                   const platform::URLRequest& request,
                                                                   platform::WebViewNavigationType type) {
    // The bridge comes first, so the owner is not asked about bridge URLs.
    if (runBridgeURL(request.url)) return false;
    auto d = delegate();
    return d ? d->webViewKitShouldStartLoad(*this, request, type).value_or(true) : true;
}

// ---- window moves ----

void KSWebViewKit::MoveOtherWindowOutOfFrame() { slide_.moveOthersOut(windowsArray_, true); }

void KSWebViewKit::MoveOhterWindowIntoFrame(bool animated) {
    slide_.moveBack(animated);
    windowsArray_.clear();
}

void KSWebViewKit::MoveWindowIntoFrame() {
    auto window = window_;
    const auto bounds = platform::Screen::main().bounds();
    // The block holds the window itself, so the animation stays valid even if closeWindow clears
    // window_ meanwhile.
    platform::View::animate(kMoveIntoFrameSeconds, [window, bounds] { window->setFrame(bounds); });
}

void KSWebViewKit::MoveWindowOutOfFrame(bool animated) {
    // Needs a window; closeWith has checked for one. The target is one screen width further left,
    // for example from 0 to -320.
    auto frame = window_->frame();
    frame.origin.x -= platform::Screen::main().bounds().width();
    if (!animated) {
        window_->setFrame(frame);
        closeWindow();
        return;
    }
    std::weak_ptr<KSWebViewKit> weak = weak_from_this();
    // Remembers which window this animation belongs to. If open() has put another one in window_
    // by the time it ends, the two differ and the new window stays.
    std::weak_ptr<platform::Window> closing = window_;
    auto window = window_;
    platform::View::animate(
        kMoveOutOfFrameSeconds, [window, frame] { window->setFrame(frame); },
        [weak, closing](bool finished) {
            auto self = weak.lock();
            // The window it moved goes (unless a new one replaced it meanwhile).
            if (self && self->window_ && self->window_ == closing.lock()) {
                self->animationFinished("moveOutOfFrame", finished);
            }
        });
}

void KSWebViewKit::animationFinished(const std::string& animationID, bool finished) {
    if (animationID == "moveOutOfFrame" && finished) closeWindow();
}

void KSWebViewKit::closeWith(bool animated) {
    // isClosing_ stays set until closeWindow clears it. Without it, a second close during the
    // animation would move the window by another width, say from -320 to -640, and report back
    // twice.
    if (!window_ || isClosing_) return;
    isClosing_ = true;
    MoveOhterWindowIntoFrame(animated);
    MoveWindowOutOfFrame(animated);
}

// Ends the display at once, without animation, and may be called with nothing open. It also lets
// go of a screen that was made without a window.
void KSWebViewKit::closeWindow() {
    if (window_) {
        if (keywindow_) keywindow_->makeKeyWindow();
        keywindow_.reset();
        // window_ is emptied before the root screen is removed. If that removal makes the screen
        // report a close, closeWith finds no window and returns instead of closing again.
        auto window = std::move(window_);
        window->setRootViewController(nullptr);
        window->setHidden(true);
    }
    windowsArray_.clear();
    // The navigation or a caller may still hold the screen, so it is cut off from the kit before
    // the kit drops its reference.
    if (webViewController_) webViewController_->setDelegate({});
    webViewController_.reset();
    isClosing_ = false;
}

// ---- the session's holder ----

bool KSUiKit::popWebViewWnd(const std::string& url, const std::string& title,
                            std::weak_ptr<KSWebViewKitDelegate> delegate) {
    // The kit is reused, and its open() closes the previous window without animation before
    // showing the new page.
    if (webViewKit_) {
        webViewKit_->openWithUrl(url, title, std::move(delegate));
    } else {
        webViewKit_ = std::make_shared<KSWebViewKit>(url, title, std::move(delegate));
        webViewKit_->open();
    }
    return true;
}

std::shared_ptr<KSWebViewController> KSUiKit::getWebViewController(const std::string& url, const std::string& title,
                                                                   std::weak_ptr<KSWebViewKitDelegate> delegate) {
    // The old kit is replaced on the next line, so its window has to go at once; an animated close
    // would find its kit already gone at the end.
    if (webViewKit_) webViewKit_->doCloseWithNotAnimation();
    webViewKit_ = std::make_shared<KSWebViewKit>();
    return webViewKit_->getViewControllerWithUrl(url, title, std::move(delegate));
}

void KSUiKit::doClose() {
    // The kit is kept after the close, so the next popWebViewWnd can use it again.
    if (webViewKit_) webViewKit_->doClose();
}
