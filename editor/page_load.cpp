/*
 * Loads a screen's page with a limited number of tries and judges whether a page that loaded
 * really shows its content. start() resets the count and sends the first request; the screen then
 * passes the web view's result to failed() or loaded(), and a fault that counts goes on to
 * tryAgainOrGiveUp(). Two fields carry the state between these calls: tries_ at 0 means that no
 * load was started, and done_ makes later failures leave the page as it is. A retry waits on a
 * main run loop timer, while giving up logs the reason and raises the alert.
 */
#include "editor/page_load.h"

#include "app/app_resources.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/net/url_error.h"
#include "platform/ui/alert_view.h"
#include "platform/web/canvas.h"

namespace editor {

std::optional<std::string> pageNotShown(const platform::WebView& webView, bool mustDraw) {
    const std::shared_ptr<platform::Page> page = webView.page();
    if (!page) return "there is no page";
    if (page->loadError()) return "its script failed while it loaded: " + *page->loadError();
    // The drawing that is still pending runs before drawError() is read, so an error it raises is
    // found in this same check.
    const bool shows = page->canvases().settleFrame();
    if (const auto& error = page->canvases().drawError()) return "its drawing failed: " + *error;
    if (mustDraw && !shows) return "it has drawn nothing";
    return std::nullopt;
}

PageLoad::PageLoad(std::string category, std::string page, std::string messageKey)
    : category_(std::move(category)), page_(std::move(page)), messageKey_(std::move(messageKey)) {}

// The retry callback holds a bare this, so a pending timer must not outlive the object.
PageLoad::~PageLoad() { cancelRetry(); }

void PageLoad::cancelRetry() {
    if (retry_) retry_->invalidate();
    retry_.reset();
}

void PageLoad::start(const std::shared_ptr<platform::WebView>& webView, platform::URLRequest request) {
    cancelRetry();
    webView_ = webView;
    request_ = std::move(request);
    tries_ = 1;
    done_ = false;
    webView->loadRequest(request_);
}

bool PageLoad::failed(const platform::WebLoadError& error) {
    if (done_ || tries_ == 0) return false;
    // Forgets what an earlier try left: if try 1 loaded but drew nothing and try 3 fails to load,
    // the alert must not speak of an empty page.
    notShownKey_.clear();
    const bool cancelled =
        error.error.domain == platform::kURLErrorDomain && error.error.code == platform::kURLErrorCancelled;
    if (cancelled) return false;
    return tryAgainOrGiveUp(error.error.message);
}

PageLoad::Shown PageLoad::loaded(platform::WebView& webView, bool mustDraw) {
    const std::optional<std::string> fault = pageNotShown(webView, mustDraw);
    if (!fault) {
        finished();
        return Shown::Yes;
    }
    if (done_ || tries_ == 0) {
        // Not a load of this screen's (a navigation of the page's own): said in the log only.
        platform::logEvent(category_, "the page " + page_ + " is not shown: " + *fault);
        return Shown::GivenUp;
    }
    // The prefixes must stay in step with the wording in pageNotShown(); another fault, such as
    // "there is no page", leaves the key empty, and the alert then gets no second sentence.
    notShownKey_ = fault->starts_with("its script failed") ? "Page_Failed_Script"
                   : fault->starts_with("its drawing failed") ? "Page_Failed_Drawing"
                   : fault->starts_with("it has drawn nothing") ? "Page_Failed_Empty"
                                                                 : "";
    return tryAgainOrGiveUp("it is not shown: " + *fault) ? Shown::GivenUp : Shown::TryingAgain;
}

bool PageLoad::tryAgainOrGiveUp(const std::string& reason) {
    // With three tries, a failure at tries_ 1 or 2 sets a timer, which raises the count just
    // before it reloads; a failure at 3 gives up.
    if (tries_ < kPageLoadTries) {
        platform::logEvent(category_,
                           platform::format("the page %s did not load (%s); trying again in %g s (try %d of %d)",
                                            page_.c_str(), reason.c_str(), kPageLoadRetrySeconds, tries_ + 1,
                                            kPageLoadTries));
        cancelRetry();
        retry_ = platform::RunLoop::main().addTimer(kPageLoadRetrySeconds, [this](platform::Timer&) {
            auto webView = webView_.lock();
            if (!webView || done_) return;
            ++tries_;
            webView->loadRequest(request_);
        });
        return false;
    }
    giveUp(reason);
    return true;
}

void PageLoad::unavailable(const std::string& reason) {
    cancelRetry();
    notShownKey_.clear();
    giveUp(reason);
}

void PageLoad::giveUp(const std::string& reason) {
    done_ = true;
    platform::logEvent(category_,
                       platform::format("the page %s could not be loaded (tries: %d): %s; the loading cover goes",
                                        page_.c_str(), tries_, reason.c_str()));
    // The person is told which page, in their words, and for a page that loaded but is not shown, why (its scripts,
    // its drawing); the file, its path and the error stay in the log.
    std::string message = app_resources::localizedString(messageKey_);
    if (!notShownKey_.empty()) message += " " + app_resources::localizedString(notShownKey_);
    platform::AlertView::make(app_resources::localizedString("Page_Failed"), message, nullptr, "OK")->show();
}

void PageLoad::finished() {
    done_ = true;
    cancelRetry();
}

}  // namespace editor
