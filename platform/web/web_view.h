#pragma once
// The web view: a view that shows a page (page.h) and lets native code talk to it.
//
// Loading. loadRequest, loadHTMLString and loadData start a load and return at once. From the main run loop the web
// view then asks the delegate's shouldStartLoad (navigation type Other) and, when the load may go ahead, tells it
// didStartLoad, reads the document, replaces the current page by a fresh one (a new script engine) and runs it (see
// Page::load); didFinishLoad follows in a later run-loop task. Every load that got didStartLoad ends with exactly
// one didFinishLoad or didFailLoad, and none of these calls ever happens inside a load call.
// - "file:" URLs are read from disk: .html, .htm and .xhtml files are HTML; other files show without scripts. A
//   missing file fails with NSURLErrorDomain -1100, an unreadable one with -1102.
// - "http:" and "https:" URLs load through the URL loading (platform/net/url_connection.h) and then run like "file:"
//   pages: a document of type text/html or application/xhtml+xml, or without a type, is HTML, decoded by its charset
//   (UTF-8 or ISO-8859-1/Latin-1/US-ASCII, see below); other types show without scripts. Any status code shows its
//   document (a 404 page is a finished load); a failed load reaches didFailLoad with the URL loading's error (-1001,
//   -1003, -1004, -1005, -1200, -1202 ...). The page keeps the request's URL. Tests and the host wait for such loads
//   with runMainLoopUntilNetworkIdle.
//   Each redirect hop is offered to the delegate's shouldStartLoad first (navigation type Other, the hop's absolute
//   URL exactly as the server's "Location" made it). A refused hop loads nothing more and fails the load with
//   WebKitErrorDomain 102 ("Frame load interrupted"), the refused URL as the failing URL.
// - "about:" URLs load an empty page; any other scheme fails with NSURLErrorDomain -1002 (unsupported URL).
// - HTML text and data load with their base URL as the page's URL ("about:blank" when there is none); relative
//   script sources are resolved against it. Data of type text/html or application/xhtml+xml is HTML, other text/*
//   shows without scripts, anything else fails with WebKitErrorDomain 100. The encoding may be UTF-8 (also when
//   empty) or ISO-8859-1/Latin-1/US-ASCII; any other name is read as UTF-8.
// - A new load, or stopLoading, cancels the load in progress: if it had started it fails with NSURLErrorDomain -999
//   (delivered from the run loop).
// - A document whose page cannot be made (its script engine cannot be made for want of memory: Page::create) fails
//   with the "Process" domain's ENOMEM, and the page shown before stays; one whose page's fixed environment ran past
//   its own time budget (never the budget set for page scripts) fails with NSURLErrorDomain -1001, naming the time,
//   and the page shown before stays too. The web view's own first page is made by its constructor, which throws
//   std::bad_alloc (or PageEnvironmentTimedOut) the same way.
//
// Navigations by the page. When a page assigns window.location, document.location or location.href (or calls
// location.assign/replace/reload) or attaches an iframe with a src, the delegate's shouldStartLoad is asked at once,
// inside the page's script, with the URL text exactly as the page wrote it (a relative URL is first resolved against
// the page's URL) and navigation type Other. A refused navigation has no further effect. An accepted one:
// - of the page itself to a "file:", "http(s):" or "about:" URL starts a new load as above (the page's script goes on
//   running until it returns; a URL that differs from the page's own only by its fragment just changes location);
// - of a frame, or to any other scheme, does nothing further (frames load no documents).
//
// Scripts. stringByEvaluatingJavaScriptFromString evaluates in the current page, synchronously, and answers the
// result as text ("" for undefined, null or an error). It is re-entrant: it may be called from inside shouldStartLoad
// while the page's script that navigated is still running. Before any load the web view holds an empty page
// ("about:blank"), so scripts can run in a web view that never loads anything. evaluateScriptFile does the same with
// the text of a script file, logged by the file's name and size.
//
// Drawing. A page draws on canvas elements when the web view is drawn (a screenshot, a capture): see canvas.h. The page
// sees the web view's size as innerWidth/innerHeight and the screen's scale as devicePixelRatio.
//
// Scrolling, as a browser scrolls. The scroll view's content size is the page's content size (Page::contentSize),
// never less than the web view's size; it follows every change of the page's layout, and a new page starts at the
// top. The scroll view's content offset is the page's scroll position (window.scrollX/scrollY): whatever moves it (a
// drag, a swipe, code) tells the page, which fires "scroll"; the page's canvases are laid at their page position less
// that offset. When the content shrinks, the offset comes back within it.
//
// Touches. A web view whose user interaction is on follows the touches that land on it (touch.h) and hands them to
// its page as events at the point in the web view (the page adds its scroll position): "touchstart" when the finger
// goes down, "touchmove" at each move, "touchend" when it lifts ("touchcancel" when a tap recogniser took the tap), and
// for a tap also "mousedown", "mouseup" and "click" unless the page cancelled the touchstart or the touchend. These
// events are the web view's own gesture (View::ownGesture, class name "WebViewPageGesture"): a tap recogniser on the
// web view whose delegate answers yes to simultaneous recognition with it runs and the page still gets its touchend
// and click; one that cancels touches in view and does not recognise simultaneously leaves the page a "touchcancel".
// Unless the page cancelled the touchstart or the first touchmove, a finger that moves further than kTapSlop drags
// the page the way the touch dispatch drags any scroll view (touch.h): the scroll view follows it
// (ScrollView::beginDragging, dragTo, endDragging with the finger's velocity at the lift, after the touchend). A
// navigation a listener starts reaches the delegate like any other. A web view with user interaction off takes no
// touches (they pass to the views beneath it).
//
// Events logged: every evaluated script (category "script", the script text; a script file as "evaluated NAME
// (N bytes)") and every navigation decision (category "navigation", "<url> allowed" or "<url> refused"); pages log
// "console" and "alert". Secrets in them are redacted like in every event (platform/core/log.h).
//
// Make web views with std::make_shared (or WebView::make): the run-loop tasks of a load hold only a weak reference,
// so a web view that goes away while loading is simply forgotten. Main thread only.

#include "platform/core/result.h"
#include "platform/ui/view.h"
#include "platform/web/page.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ScrollView;
class WebView;

// The platform's navigation types, with its numbers.
enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// Error domains and codes of loads: the URL loading's (platform/net/url_error.h) and the web view's own.
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr int kWebKitErrorCannotShowMIMEType = 100;
inline constexpr int kWebKitErrorFrameLoadInterruptedByPolicyChange = 102;

// A failed load: the error (domain, code, readable message) and the URL that failed (the platform's
// "NSErrorFailingURLStringKey").
using WebLoadError = URLLoadError;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Optional operation with an answer (std::nullopt: not implemented, the navigation goes ahead).
    virtual std::optional<bool> shouldStartLoad(WebView& webView, const URLRequest& request,
                                                WebViewNavigationType navigationType) {
        (void)webView, (void)request, (void)navigationType;
        return std::nullopt;
    }
    // Optional operations without an answer (the base does nothing).
    virtual void didStartLoad(WebView& webView) { (void)webView; }
    virtual void didFinishLoad(WebView& webView) { (void)webView; }
    virtual void didFailLoad(WebView& webView, const WebLoadError& error) { (void)webView, (void)error; }
};

class WebView : public View, private PageHost {
public:
    static std::shared_ptr<WebView> make(const Rect& frame = {}) { return std::make_shared<WebView>(frame); }
    explicit WebView(const Rect& frame);
    ~WebView() override;

    std::string className() const override { return "WebView"; }

    // The delegate is not retained.
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    void loadRequest(const URLRequest& request);
    // `baseURL` empty: "about:blank".
    void loadHTMLString(std::string_view html, std::string_view baseURL);
    void loadData(const Bytes& data, std::string_view mimeType, std::string_view textEncodingName,
                  std::string_view baseURL);
    void stopLoading();

    std::string stringByEvaluatingJavaScriptFromString(std::string_view script);
    // Evaluates the text of the script file `name` (a file name, for the log) as above.
    std::string evaluateScriptFile(std::string_view name, std::string_view script);

    // Draws what the page's canvases show (canvas.h): the page's frame callbacks run here, once per picture.
    void draw(BitmapContext& context) override;

    bool followsTouches() const override { return true; }
    void followTouch(const TouchPoint& touch) override;
    // Unless the page cancelled the touchstart or the first touchmove of the touch it follows.
    bool followedTouchMayScroll() const override;

    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }
    // The scroll view that holds the page: the web view's first subview.
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }

    // The page shown now (an empty "about:blank" page before the first load).
    const std::shared_ptr<Page>& page() const { return page_; }
    // Every message the pages of this web view passed to alert(), in order.
    const std::vector<std::string>& alerts() const { return alerts_; }

private:
    struct Load {
        std::uint64_t id = 0;
        URLRequest request;       // what the delegate is asked about; its URL is the document's URL
        bool decided = false;     // the delegate has already allowed it (a page's navigation)
        bool fromRequest = true;  // read the document from the request's URL; otherwise `content`
        bool html = true;         // the content is HTML (otherwise it shows without scripts)
        std::string content;
        std::optional<Error> contentError;
        bool started = false;
        std::shared_ptr<URLConnection> connection;  // an http(s) document on its way
    };
    class NetworkLoad;
    class PageScrollView;
    class PageGesture;
    // The touch the web view follows now, if any.
    struct FollowedTouch {
        long identifier = 0;
        bool startCancelled = false;
        bool moved = false;      // a touchmove has been sent
        bool dragsPage = true;   // neither the touchstart nor the first touchmove was cancelled
    };

    void pageNavigates(Page& page, const std::string& url, NavigationSource source) override;
    void pageAlerts(Page& page, const std::string& message) override;
    void pageLayoutChanged(Page& page) override;
    void boundsSizeDidChange(Size oldSize) override;
    // The page's content size (never less than the view) onto the scroll view, its offset kept within it.
    void updateContentSize();
    // The scroll view's offset moved: the page follows.
    void scrollViewMoved();
    // One event of the finger to the page; answers whether the page cancelled it.
    bool sendPointer(const char* type, Point inView, long identifier);

    bool decide(const URLRequest& request, WebViewNavigationType type);
    void beginLoad(Load load);
    void cancelLoad();
    void startLoad(std::uint64_t id);
    void showDocument(std::uint64_t id, const std::string& url, bool html, const std::string& content);
    void startNetworkLoad(std::uint64_t id);
    void networkLoadFinished(std::uint64_t id, const URLResponse& response, const Bytes& body);
    // A redirect hop of load `id` to `request`: answers whether it may be followed (a refusal fails the load).
    bool networkLoadRedirects(std::uint64_t id, const URLRequest& request);
    void finishLoad(std::uint64_t id);
    void failLoad(const WebLoadError& error);
    std::string evaluate(std::string_view script);  // unlogged
    bool isCurrentLoad(std::uint64_t id) const { return load_ && load_->id == id; }
    std::weak_ptr<WebView> weakSelf();
    void updateViewport(Page& page) const;

    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<Page> page_;
    std::optional<Load> load_;
    std::uint64_t nextLoadId_ = 0;
    bool scalesPageToFit_ = false;
    std::vector<std::string> alerts_;
    std::optional<FollowedTouch> touch_;
};

}  // namespace platform
