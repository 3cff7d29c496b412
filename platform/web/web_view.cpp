/*
 * Runs documents in a scripted page inside a scroll view and reports each load to a delegate. A
 * load waits in load_ under a fresh id; a run-loop task asks the delegate, reads the content from
 * memory, disk or network, and showDocument swaps in a new page, with the finish reported by a
 * later task. Delegates and page scripts can stop or replace the load while they run, so the id is
 * checked again after such calls. Scroll offsets flow from the scroll view to the page, and layout
 * sizes flow back.
 */
#include "platform/web/web_view.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/lost_work.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/scroll_view.h"
#include "platform/web/canvas.h"
#include "platform/web/web_url.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace platform {

namespace {

constexpr const char* kBlankURL = "about:blank";

// Changes only A to Z, so the bytes of UTF-8 characters pass unaltered whatever the locale.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isHtmlPath(const std::filesystem::path& path) {
    std::string extension = lowerAscii(path.extension().string());
    return extension == ".html" || extension == ".htm" || extension == ".xhtml";
}

// Expects the lower-case scheme that web::urlScheme gives; an empty scheme answers false.
bool loadsDocuments(std::string_view scheme) {
    return scheme == "file" || scheme == "http" || scheme == "https" || scheme == "about";
}

// The text of data in the named encoding, as UTF-8.
std::string decodeText(std::string_view bytes, std::string_view encoding) {
    std::string name = lowerAscii(trimWhitespace(encoding));
    if (name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "iso_8859-1" ||
        name == "us-ascii" || name == "ascii") {
        std::string out;
        out.reserve(bytes.size());
        for (char c : bytes) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                out += c;
            } else {
                // A Latin-1 byte is its own code point, and those from 0x80 up take two UTF-8
                // bytes: 0xE9 becomes 0xC3 0xA9.
                out += static_cast<char>(0xC0 | (byte >> 6));
                out += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        return out;
    }
    // A leading byte order mark is dropped so that it does not become part of the document's text.
    // The other bytes pass through without a validity check.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
}

WebLoadError loadError(const char* domain, int code, std::string message, std::string url) {
    return WebLoadError{Error{domain, code, std::move(message)}, std::move(url)};
}

}  // namespace

// The web view's scroll view: a plain scroll view (its class name is ScrollView) that tells the web view whenever its
// offset moves, whoever moved it.
class WebView::PageScrollView : public ScrollView {
public:
    PageScrollView(const Rect& frame, WebView* webView) : ScrollView(frame), webView_(webView) {}
    // Callers can hold the scroll view through WebView::scrollView() beyond the web view's life;
    // after this call its moves no longer reach the raw pointer.
    void detach() { webView_ = nullptr; }

protected:
    void contentOffsetDidChange(Point oldOffset) override {
        ScrollView::contentOffsetDidChange(oldOffset);
        if (webView_) webView_->scrollViewMoved();
    }

private:
    WebView* webView_;
};

// What the web view makes of the touches it follows (its page's events), for recognisers' delegates to weigh against.
class WebView::PageGesture : public GestureRecognizer {
public:
    std::string className() const override { return "WebViewPageGesture"; }
};

WebView::WebView(const Rect& frame) : View(frame) {
    setOwnGesture(std::make_shared<PageGesture>());
    scrollView_ = std::make_shared<PageScrollView>(Rect{{0, 0}, frame.size}, this);
    scrollView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    scrollView_->setContentSize(frame.size);
    addSubview(scrollView_);
    // Until this assignment page_ is null, which is why scrollViewMoved and boundsSizeDidChange
    // return early without a page.
    page_ = Page::create(kBlankURL, this);
    updateViewport(*page_);
}

void WebView::updateViewport(Page& page) const { page.canvases().setViewport(bounds().size, Screen::main().scale()); }

void WebView::draw(BitmapContext& context) {
    // Frame callbacks are page script and may lead to the release of the web view or the page.
    // Both are held until the method returns.
    auto keepAlive = weak_from_this().lock();
    std::shared_ptr<Page> page = page_;
    updateViewport(*page);
    page->canvases().drawFrame(context);
    page->reportLayoutChange();  // the frame's callbacks may have changed the layout
}

// ---- Layout and scrolling ----

void WebView::pageLayoutChanged(Page& page) {
    // A page reports here while it is being created or after it was replaced, too; its size must
    // not reach the scroll view of the page shown now.
    if (&page == page_.get()) updateContentSize();
}

void WebView::boundsSizeDidChange(Size oldSize) {
    View::boundsSizeDidChange(oldSize);
    if (!page_) return;
    updateViewport(*page_);
    updateContentSize();
}

void WebView::updateContentSize() {
    auto keepAlive = weak_from_this().lock();
    std::shared_ptr<Page> page = page_;
    Size layout = page->contentSize();
    Size view = bounds().size;
    // The larger value is taken per axis: a 300 by 2000 page in a 320 by 480 view gives 320 by
    // 2000.
    scrollView_->setContentSize({std::max(layout.width, view.width), std::max(layout.height, view.height)});
    Point offset = scrollView_->contentOffset();
    Point low = scrollView_->minimumContentOffset(), high = scrollView_->maximumContentOffset();
    // If the highest y is now 520, an offset of 900 comes back to 520. std::clamp needs low not to
    // exceed high on either axis.
    Point kept{std::clamp(offset.x, low.x, high.x), std::clamp(offset.y, low.y, high.y)};
    // An offset already in range is left alone; a corrected one goes through the scroll view.
    if (kept != offset) scrollView_->setContentOffset(kept);
}

void WebView::scrollViewMoved() {
    if (!page_) return;  // the first page is not made yet
    auto keepAlive = weak_from_this().lock();
    std::shared_ptr<Page> page = page_;
    page->setScrollPosition(scrollView_->contentOffset());
}

// ---- Touches ----

bool WebView::sendPointer(const char* type, Point inView, long identifier) {
    // Listeners run during the dispatch, so the page is held for its whole length even if page_
    // changes.
    std::shared_ptr<Page> page = page_;
    return page->dispatchPointerEvent(type, static_cast<int>(identifier), inView);
}

// Follows one finger at a time: a new touch takes the place of the one in touch_, and later phases
// of other fingers are ignored. Each event runs page script, so touch_ is looked at again after
// sending before anything is stored in it.
void WebView::followTouch(const TouchPoint& finger) {
    auto keepAlive = weak_from_this().lock();
    const Point inView = convertPointFrom(finger.inWindow, nullptr);
    if (finger.phase == TouchPhase::Began) {
        FollowedTouch touch;
        touch.identifier = finger.identifier;
        // Recorded before the event goes out, so code run by a listener already sees this touch as
        // the followed one.
        touch_ = touch;
        bool cancelled = sendPointer("touchstart", inView, finger.identifier);
        if (touch_ && touch_->identifier == finger.identifier) {
            touch_->startCancelled = cancelled;
            touch_->dragsPage = !cancelled;
        }
        return;
    }
    if (!touch_ || touch_->identifier != finger.identifier) return;
    if (finger.phase == TouchPhase::Moved) {
        bool cancelled = sendPointer("touchmove", inView, finger.identifier);
        if (!touch_ || touch_->identifier != finger.identifier) return;
        // Only the first touchmove can stop the drag. Once moved is set, cancelling a later one
        // leaves dragsPage as it was.
        if (!touch_->moved && cancelled) touch_->dragsPage = false;
        touch_->moved = true;
        return;
    }
    // The state is copied and cleared before the last events, so listeners run with no followed
    // touch and followedTouchMayScroll answers true from here on.
    FollowedTouch touch = *touch_;
    touch_.reset();
    if (finger.phase == TouchPhase::Cancelled) {
        (void)sendPointer("touchcancel", inView, finger.identifier);
        return;
    }
    bool cancelled = sendPointer("touchend", inView, finger.identifier);
    // Mouse events follow a tap only, and cancelling either touchstart or touchend suppresses all
    // three.
    if (!finger.tap || touch.startCancelled || cancelled) return;
    for (const char* type : {"mousedown", "mouseup", "click"}) (void)sendPointer(type, inView, finger.identifier);
}

bool WebView::followedTouchMayScroll() const { return !touch_ || touch_->dragsPage; }

WebView::~WebView() {
    // The cast holds because the constructor makes a PageScrollView and nothing here assigns
    // scrollView_ again.
    static_cast<PageScrollView&>(*scrollView_).detach();
    // The page was created with this web view as its host and may be held elsewhere through
    // page(), so it is closed here and not left to its last owner.
    if (page_) page_->close();
}

// Empty when no shared_ptr owns the web view; the tasks posted with it then do nothing.
std::weak_ptr<WebView> WebView::weakSelf() {
    return std::static_pointer_cast<WebView>(weak_from_this().lock());
}

// ---- Starting loads ----

void WebView::loadRequest(const URLRequest& request) {
    Load load;
    load.request = request;
    beginLoad(std::move(load));
}

void WebView::loadHTMLString(std::string_view html, std::string_view baseURL) {
    Load load;
    load.request = URLRequest(baseURL.empty() ? std::string(kBlankURL) : std::string(baseURL));
    load.fromRequest = false;
    load.content = decodeText(html, "utf-8");
    beginLoad(std::move(load));
}

void WebView::loadData(const Bytes& data, std::string_view mimeType, std::string_view textEncodingName,
                       std::string_view baseURL) {
    Load load;
    load.request = URLRequest(baseURL.empty() ? std::string(kBlankURL) : std::string(baseURL));
    load.fromRequest = false;
    // The whole type is compared, without splitting off parameters, so callers pass the bare type,
    // such as "text/html".
    std::string type = lowerAscii(trimWhitespace(mimeType));
    if (type == "text/html" || type == "application/xhtml+xml") {
        load.content = decodeText(data.view(), textEncodingName);
    } else if (type.starts_with("text/")) {
        load.html = false;
    } else {
        // The error is stored, not reported here. startLoad delivers it after didStartLoad, which
        // keeps the start and failure calls paired.
        load.contentError = Error{kWebKitErrorDomain, kWebKitErrorCannotShowMIMEType,
                                  "Content with specified MIME type can't be shown (" + type + ")"};
    }
    beginLoad(std::move(load));
}

void WebView::stopLoading() { cancelLoad(); }

// Each load gets a new id before its task is posted. If two loads begin in one turn, the first
// task finds that its id is no longer current and returns, and the delegate hears nothing of that
// load.
void WebView::beginLoad(Load load) {
    cancelLoad();
    load.id = ++nextLoadId_;
    std::uint64_t id = load.id;
    load_ = std::move(load);
    RunLoop::main().post([weak = weakSelf(), id] {
        if (auto self = weak.lock()) self->startLoad(id);
    });
}

// Drops the current load at once but reports it later. The URL and the started flag are copied
// first because the reset destroys them.
void WebView::cancelLoad() {
    if (!load_) return;
    bool started = load_->started;
    std::string url = load_->request.url;
    if (load_->connection) load_->connection->cancel();
    load_.reset();
    // A load whose start was never announced disappears silently, so the delegate gets no failure
    // without a start.
    if (!started) return;
    // Posted so that the delegate is not called from inside loadRequest or stopLoading. beginLoad
    // cancels first, so this task is queued ahead of the new load's.
    RunLoop::main().post([weak = weakSelf(), url] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate())
            delegate->didFailLoad(*self, makeURLError(kURLErrorCancelled, url));
    });
}

// ---- Running loads (from the run loop) ----

void WebView::startLoad(std::uint64_t id) {
    if (!isCurrentLoad(id)) return;
    // Navigations by the page were already put to the delegate in pageNavigates and are not asked
    // about twice.
    if (!load_->decided) {
        // A copy, because the delegate may replace load_ while it still holds a reference to the
        // request.
        URLRequest request = load_->request;
        bool allowed = decide(request, WebViewNavigationType::Other);
        if (!isCurrentLoad(id)) return;  // the delegate started another load meanwhile
        if (!allowed) {
            // A refused load ends without didFailLoad, since it was never announced as started.
            load_.reset();
            return;
        }
        load_->decided = true;
    }
    // Set before didStartLoad, so that a stop from inside that call makes cancelLoad post the
    // failure.
    load_->started = true;
    if (auto delegate = this->delegate()) delegate->didStartLoad(*this);
    if (!isCurrentLoad(id)) return;  // stopped or replaced by the delegate; the cancel reports the failure

    // The URL and content are copied out of load_, which failLoad resets and page scripts can
    // replace while they are still needed.
    const std::string url = load_->request.url;
    if (load_->contentError) return failLoad({*load_->contentError, url});
    bool html = load_->html;
    std::string content = load_->content;
    if (load_->fromRequest) {
        std::string scheme = web::urlScheme(url);
        if (scheme == "file") {
            std::optional<std::filesystem::path> path = web::filePathFromURL(url);
            if (!path) return failLoad(loadError(kURLErrorDomain, kURLErrorUnsupportedURL, "unsupported URL", url));
            if (isDirectory(*path))
                return failLoad(loadError(kURLErrorDomain, kURLErrorFileDoesNotExist,
                                          "The requested URL is a folder, not a file.", url));
            Result<Bytes> bytes = readFile(*path, kMaxPageFileLength);
            if (!bytes) {
                // ENOTDIR, a path leading through a plain file, counts as missing like ENOENT.
                // Every other read error takes the no-permission code and keeps its own message.
                bool missing = bytes.error().code == ENOENT || bytes.error().code == ENOTDIR;
                return failLoad(loadError(kURLErrorDomain,
                                          missing ? kURLErrorFileDoesNotExist : kURLErrorNoPermissionsToReadFile,
                                          missing ? "The requested URL was not found on this server."
                                                  : "The file cannot be read: " + bytes.error().message,
                                          url));
            }
            html = isHtmlPath(*path);
            // A file that is not HTML has still been read above, so a missing one fails, but its
            // text is not passed on.
            content = html ? decodeText(bytes->view(), "utf-8") : std::string();
        } else if (scheme == "http" || scheme == "https") {
            // The load stays current with no further task here; the connection's callbacks bring
            // it to networkLoadFinished or failLoad.
            return startNetworkLoad(id);
        } else if (scheme == "about") {
            content.clear();
        } else {
            return failLoad(loadError(kURLErrorDomain, kURLErrorUnsupportedURL, "unsupported URL", url));
        }
    }

    showDocument(id, url, html, content);
}

// Replaces the page by a fresh one running the document, and finishes the load from the next run-loop turn.
void WebView::showDocument(std::uint64_t id, const std::string& url, bool html, const std::string& content) {
    std::shared_ptr<Page> page;
    try {
        page = Page::create(url, this);
    } catch (const std::bad_alloc& e) {
        // The page that was shown stays; the load fails with the process's trouble.
        return failLoad({processTroubleError("the page's script engine cannot be made", e), url});
    } catch (const PageEnvironmentTimedOut& e) {
        // The page that was shown stays; the load fails for time, as a load that took too long does.
        return failLoad(loadError(kURLErrorDomain, kURLErrorTimedOut, e.what(), url));
    }
    // Must come before page->load, so that the document's scripts already find the view's size and
    // scale.
    updateViewport(*page);
    // page_ holds the new page before the old one closes, so pageNavigates and pageLayoutChanged
    // ignore calls from the old one. The scroll reset below then reaches the new page.
    std::shared_ptr<Page> old = std::exchange(page_, page);
    if (old) old->close();
    // A new page starts at its top, its content the view's size until its layout says more.
    scrollView_->setContentSize(bounds().size);
    scrollView_->setContentOffset(scrollView_->minimumContentOffset());
    // Scripts run in this call and can replace load_. networkLoadFinished passes a `url` that
    // refers into load_, so it must not be read after this line.
    page->load(html ? content : std::string());
    if (!isCurrentLoad(id)) return;  // the page navigated away while loading
    // The load stays current until that task runs; a stop in between yields the cancelled error
    // instead of didFinishLoad.
    RunLoop::main().post([weak = weakSelf(), id] {
        if (auto self = weak.lock()) self->finishLoad(id);
    });
}

// ---- Loading http(s) documents ----

// Gathers a document from the network for the web view's load `id`; the web view hears the outcome on the main loop.
class WebView::NetworkLoad : public URLConnectionDelegate {
public:
    NetworkLoad(std::weak_ptr<WebView> webView, std::uint64_t id) : webView_(std::move(webView)), id_(id) {}

    bool respondsToWillSendRequest() const override { return true; }
    std::optional<URLRequest> willSendRequest(URLConnection& connection, const URLRequest& request,
                                              const URLResponse&) override {
        auto self = webView_.lock();
        if (self && self->networkLoadRedirects(id_, request)) return request;
        // Reached when the web view is gone, the load is no longer current or the hop was refused.
        // networkLoadRedirects has already reported a refusal, so only the connection is left to
        // end.
        connection.cancel();
        return std::nullopt;
    }
    void didReceiveResponse(URLConnection&, const URLResponse& response) override { response_ = response; }
    void didReceiveData(URLConnection&, const Bytes& data) override { body_.append(data); }
    void didFinishLoading(URLConnection&) override {
        if (auto self = webView_.lock()) self->networkLoadFinished(id_, response_, body_);
    }
    void didFailWithError(URLConnection&, const URLLoadError& error) override {
        if (auto self = webView_.lock()) {
            // An error from a load that was replaced must not fail the one now in load_.
            if (self->isCurrentLoad(id_)) self->failLoad(error);
        }
    }

private:
    std::weak_ptr<WebView> webView_;
    std::uint64_t id_;
    URLResponse response_;
    Bytes body_;
};

// Requires load_ to be the load `id`. The connection is stored before it starts so that cancelLoad
// can reach it from any callback, and the local pointer keeps it alive through start() if the load
// is dropped.
void WebView::startNetworkLoad(std::uint64_t id) {
    auto connection = URLConnection::make(load_->request, std::make_shared<NetworkLoad>(weakSelf(), id));
    load_->connection = connection;
    connection->start();
}

bool WebView::networkLoadRedirects(std::uint64_t id, const URLRequest& request) {
    if (!isCurrentLoad(id)) return false;
    bool allowed = decide(request, WebViewNavigationType::Other);
    if (!isCurrentLoad(id)) return false;  // the delegate started another load or stopped this one
    if (allowed) return true;
    // Lets go of the connection without cancelling it; NetworkLoad does that when it sees false.
    load_->connection.reset();
    failLoad(loadError(kWebKitErrorDomain, kWebKitErrorFrameLoadInterruptedByPolicyChange, "Frame load interrupted",
                       request.url));
    return false;
}

void WebView::networkLoadFinished(std::uint64_t id, const URLResponse& response, const Bytes& body) {
    if (!isCurrentLoad(id)) return;
    // The transfer is over, so a cancel during showDocument or before finishLoad has no connection
    // to stop.
    load_->connection.reset();
    // HTML (or a document without a type) runs as a page; other content shows without scripts. The page's URL
    // is the request's, so the delegate and the page agree on it.
    std::string type = response.mimeType();
    bool html = type.empty() || type == "text/html" || type == "application/xhtml+xml";
    showDocument(id, load_->request.url, html, html ? decodeText(body.view(), response.textEncodingName()) : "");
}

void WebView::finishLoad(std::uint64_t id) {
    if (!isCurrentLoad(id)) return;
    // Cleared before the delegate is told, so a load it starts from didFinishLoad cancels nothing.
    load_.reset();
    if (auto delegate = this->delegate()) delegate->didFinishLoad(*this);
}

// Resets load_ first, so `error` must not refer into it. The failure is logged even when there is
// no delegate.
void WebView::failLoad(const WebLoadError& error) {
    load_.reset();
    logEvent("console", "load failed: " + error.failingURL + " (" + error.error.domain + " " +
                            std::to_string(error.error.code) + ": " + error.error.message + ")");
    if (auto delegate = this->delegate()) delegate->didFailLoad(*this, error);
}

// ---- Decisions and the page's requests ----

bool WebView::decide(const URLRequest& request, WebViewNavigationType type) {
    auto keepAlive = weak_from_this().lock();
    std::optional<bool> answer;
    if (auto delegate = this->delegate()) answer = delegate->shouldStartLoad(*this, request, type);
    // With no delegate, or one that does not implement the question, the navigation is allowed.
    bool allowed = answer.value_or(true);
    logEvent("navigation", request.url + (allowed ? " allowed" : " refused"));
    return allowed;
}

// Runs synchronously inside the page's script. An accepted document load is only queued by
// beginLoad, so the page is not replaced under the running script.
void WebView::pageNavigates(Page& page, const std::string& url, NavigationSource source) {
    if (&page != page_.get()) return;  // a page that is no longer shown
    auto keepAlive = weak_from_this().lock();
    URLRequest request(url);
    if (!decide(request, WebViewNavigationType::Other)) return;
    if (source == NavigationSource::Frame || !loadsDocuments(web::urlScheme(url))) return;
    if (url.find('#') != std::string::npos && page_ && web::withoutFragment(url) == web::withoutFragment(page_->url())) {
        page_->setURL(url);
        return;
    }
    Load load;
    load.request = std::move(request);
    load.decided = true;
    beginLoad(std::move(load));
}

void WebView::pageAlerts(Page&, const std::string& message) { alerts_.push_back(message); }

std::string WebView::stringByEvaluatingJavaScriptFromString(std::string_view script) {
    logEvent("script", script);
    return evaluate(script);
}

std::string WebView::evaluateScriptFile(std::string_view name, std::string_view script) {
    // A string_view need not end in a null character, so the name is printed with an explicit
    // length.
    logEvent("script", format("evaluated %.*s (%zu bytes)", int(name.size()), name.data(), script.size()));
    return evaluate(script);
}

// The script may release the web view, so it and the page are held until the result is read.
// Errors go to the log, and the caller gets just the result's text.
std::string WebView::evaluate(std::string_view script) {
    auto keepAlive = weak_from_this().lock();
    std::shared_ptr<Page> page = page_;
    ScriptResult result = page->evaluate(script);
    if (!result.ok) logEvent("console", "script error: " + result.error);
    return result.text;
}

}  // namespace platform
