#pragma once
// PageLoad: the load of a screen's bundle page behind its loading cover (the editors' avatar pages, the history page).
//
// The cover goes when the page has loaded, and it takes every touch: a load that fails must not leave it up for good,
// or the person could reach nothing beneath it (Back included). A failure for the process's passing trouble (out of
// descriptors, out of memory for the page's script engine) is usually over a moment later, so a failed load is tried
// again, kPageLoadTries times in all, kPageLoadRetrySeconds apart on the platform clock. When the last try fails too,
// the failure is logged with its reason, the alert "Page_Failed" names the page as a person knows it (the avatar, the
// pair, the history: no file, path or error code, which the log keeps), and the screen takes its cover away: the
// buttons answer, Back among them. A page missing from the bundle is not tried at all: no later try would find it.
//
// A page that loaded is not yet a page shown: when the screen has handed it what it shows, loaded() asks whether it
// shows it (pageNotShown). A page whose own scripts failed while it loaded (a linked script that could not be read
// included), whose drawing failed, or that has drawn nothing where it must, fails like a load that failed: it is
// tried again, and given up with the same log line and the same alert.
//
// A failure after the page has loaded (a navigation of the page's own) and a cancelled load (a newer load replaced
// it) are no failures of the page's load. Main thread only.

#include "platform/net/url_request.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/web_view.h"

#include <memory>
#include <optional>
#include <string>

namespace editor {

// Tries of one page load in all, and the wait before each try after the first.
inline constexpr int kPageLoadTries = 3;
inline constexpr double kPageLoadRetrySeconds = 1.0;

// Why the page in `webView` does not show what it should, or nothing when it does: a script of its own failed while it
// loaded, its last drawing failed, or (`mustDraw`) no canvas of it holds a picture (the avatar pages make theirs when
// they first draw). Runs the drawing the page has asked
// for now, as the next picture would (what it draws is kept for that picture).
std::optional<std::string> pageNotShown(const platform::WebView& webView, bool mustDraw);

class PageLoad {
public:
    // What loaded() found.
    enum class Shown { Yes, TryingAgain, GivenUp };

    // `category` is the screen's log category, `page` the page's file name ("headEdit.html"), `messageKey` the
    // localized text that names the page in the alert when it is given up ("Page_Failed_Avatar").
    PageLoad(std::string category, std::string page, std::string messageKey);
    ~PageLoad();
    PageLoad(const PageLoad&) = delete;
    PageLoad& operator=(const PageLoad&) = delete;

    // Starts the page's first load (a new view's load starts afresh). The web view is not retained.
    void start(const std::shared_ptr<platform::WebView>& webView, platform::URLRequest request);
    // The web view's load failed. True when the screen gives up now: the tries are spent, the failure has been
    // logged and said, and the screen takes its cover away. False while another try is on its way, and for a
    // failure that is none of the page's load (see the top).
    bool failed(const platform::WebLoadError& error);
    // The web view finished loading the page and the screen has handed it what it shows: Yes when the page shows it
    // (nothing more is tried); otherwise it failed like a load (see the top), TryingAgain or GivenUp as failed()
    // answers. `mustDraw`: the page must have drawn a picture.
    Shown loaded(platform::WebView& webView, bool mustDraw);
    // The page has loaded: nothing more is tried.
    void finished();
    // The page cannot even be asked for (it is missing from the bundle): the screen gives up at once, as after the
    // last try, with `reason` said.
    void unavailable(const std::string& reason);

    // The tries made so far (1 once the first load started).
    int tries() const { return tries_; }

private:
    void cancelRetry();
    // A try failed for `reason`: tries again, or gives up after the last try (answers true).
    bool tryAgainOrGiveUp(const std::string& reason);
    // Logs the failure, says it in the alert and tries nothing more.
    void giveUp(const std::string& reason);

    std::string category_;
    std::string page_;
    std::string messageKey_;
    // Why the page loaded but is not shown, in the person's words (a localized text's key), or empty.
    std::string notShownKey_;
    std::weak_ptr<platform::WebView> webView_;
    platform::URLRequest request_;
    int tries_ = 0;
    bool done_ = false;
    platform::TimerPtr retry_;
};

}  // namespace editor
