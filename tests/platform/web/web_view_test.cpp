/*
 * Drives a WebView through its public calls and compares what its delegate heard, what its page's
 * scripts answer and what the log captured. A load request only queues work, so a test asks for a
 * load, turns the run loop (or waits for the network to go idle) and then reads the recorded
 * events. Page time comes from the virtual clock and moves only when a test advances it.
 * WebViewTest supplies the web view and a recording delegate, and WebViewTouchTest adds a window
 * and a page that writes down the touches it hears. Network tests use servers on the local
 * machine.
 */
#include "platform/web/web_view.h"

#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/gesture.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/touch.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/loopback_server.h"
#include "web_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

using namespace platform;
using namespace webtest;

namespace {

// Records the delegate calls as "should <url>", "start", "finish" and "fail <domain> <code> <url>"; a test may set
// what shouldStartLoad answers and hook in reactions.
class RecordingDelegate : public WebViewDelegate {
public:
    // The request is written down before the hook runs, so events that the hook itself causes come
    // after it in the list. Without a hook the answer is yes.
    std::optional<bool> shouldStartLoad(WebView& webView, const URLRequest& request,
                                        WebViewNavigationType type) override {
        events.push_back("should " + request.url);
        types.push_back(type);
        if (onShould) return onShould(webView, request);
        return true;
    }
    void didStartLoad(WebView& webView) override {
        events.push_back("start");
        if (onStart) onStart(webView);
    }
    void didFinishLoad(WebView& webView) override {
        events.push_back("finish");
        if (onFinish) onFinish(webView);
    }
    void didFailLoad(WebView&, const WebLoadError& error) override {
        events.push_back("fail " + error.error.domain + " " + std::to_string(error.error.code) + " " + error.failingURL);
    }

    std::vector<std::string> events;
    // Grows together with the "should" entries of events but is a list of its own: a test that
    // clears only events still finds the types of earlier loads here.
    std::vector<WebViewNavigationType> types;
    std::function<std::optional<bool>(WebView&, const URLRequest&)> onShould;
    std::function<void(WebView&)> onStart;
    std::function<void(WebView&)> onFinish;
};

// Refuses page commands ("iosapp:..."), as the application's screens do, and allows everything else.
std::optional<bool> refuseCommands(WebView&, const URLRequest& request) { return request.url.rfind("iosapp:", 0) != 0; }

// The fixture has to hold the delegate itself, because the web view does not keep it alive.
// WebTest::SetUp comes first so that the clock, the run loop and the home folder exist before the
// web view is made.
class WebViewTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        webView = WebView::make({0, 0, 320, 240});
        delegate = std::make_shared<RecordingDelegate>();
        webView->setDelegate(delegate);
    }

    // Loads a page file into the web view and runs the run loop until the load is over.
    std::string loadFile(const std::string& name, const std::string& html) {
        std::string url = writePage(name, html);
        // One turn is enough for a file, as its load finishes without waiting for the network or
        // the clock. HTTP loads need runMainLoopUntilNetworkIdle instead.
        webView->loadRequest(URLRequest(url));
        runTurn();
        return url;
    }

    std::string eval(const std::string& script) { return webView->stringByEvaluatingJavaScriptFromString(script); }

    std::shared_ptr<WebView> webView;
    std::shared_ptr<RecordingDelegate> delegate;
};

using Events = std::vector<std::string>;

// ---- The acceptance checks ----

TEST_F(WebViewTest, AnswersScriptCallsAsText) {
    // An empty answer has several causes: a null result, an exception and a syntax error all give
    // "". Only the console log tells them apart.
    loadFile("f.html", "<script>function f(x){return x*2}</script>");
    EXPECT_EQ(eval("f(4)"), "8");
    EXPECT_EQ(eval("undefinedFunction(4)"), "");
    EXPECT_EQ(eval("'text'"), "text");
    EXPECT_EQ(eval("null"), "");
    EXPECT_EQ(eval("this.syntax error"), "");
    EXPECT_EQ(eval("f(0.5)"), "1");
    // Each evaluation is logged; the failed ones also say why on the console.
    EXPECT_EQ(messages("script"), (std::vector<std::string>{"f(4)", "undefinedFunction(4)", "'text'", "null",
                                                            "this.syntax error", "f(0.5)"}));
    // Two entries for three empty answers: null is a valid result and leaves nothing on the
    // console.
    auto console = messages("console");
    ASSERT_EQ(console.size(), 2u);
    EXPECT_NE(console[0].find("ReferenceError"), std::string::npos) << console[0];
    EXPECT_NE(console[1].find("SyntaxError"), std::string::npos) << console[1];
}

TEST_F(WebViewTest, APageCommandReachesTheDelegateWithItsExactText) {
    std::string url = loadFile("pair.html", "<script>function next(side) { document.location = 'iosapp:next:' + side; }"
                                            "</script>");
    delegate->onShould = refuseCommands;
    delegate->events.clear();
    // The answer 'returned' shows that the delegate is asked while the script is still running,
    // and that a refusal does not interrupt the script.
    EXPECT_EQ(eval("next('right'); 'returned'"), "returned");
    eval("window.location = 'iosapp:readapp:7x'");
    EXPECT_EQ(delegate->events, (Events{"should iosapp:next:right", "should iosapp:readapp:7x"}));
    // Three types for two commands: the first belongs to the load of pair.html, since only events
    // was cleared after it.
    EXPECT_EQ(delegate->types, (std::vector<WebViewNavigationType>{WebViewNavigationType::Other,
                                                                   WebViewNavigationType::Other,
                                                                   WebViewNavigationType::Other}));
    EXPECT_EQ(messages("navigation"), (std::vector<std::string>{url + " allowed", "iosapp:next:right refused",
                                                                "iosapp:readapp:7x refused"}));
}

TEST_F(WebViewTest, ARefusedNavigationChangesNothing) {
    std::string url = loadFile("a.html", "<script>var state = 'kept';</script>");
    std::string other = writePage("b.html", "<script>var state = 'replaced';</script>");
    // Only b.html is refused. The hook is set after a.html has loaded, so it plays no part in that
    // load.
    delegate->onShould = [&](WebView&, const URLRequest& request) { return request.url != other; };
    delegate->events.clear();
    eval("location.href = '" + other + "'");
    // Five seconds of virtual time give anything the refusal might have left scheduled a chance to
    // show itself before the events are compared.
    clock->advance(5);
    EXPECT_EQ(delegate->events, (Events{"should " + other}));
    EXPECT_EQ(eval("state + ' ' + location.href"), "kept " + url);
    // A refused load request does nothing either.
    webView->loadRequest(URLRequest(other));
    clock->advance(5);
    EXPECT_EQ(delegate->events, (Events{"should " + other, "should " + other}));
    EXPECT_EQ(eval("state"), "kept");
}

TEST_F(WebViewTest, LoadEventsComeFromTheRunLoopOncePerLoad) {
    std::string url = writePage("page.html", "<title>Page</title><script>var loaded = true;</script>");
    webView->loadRequest(URLRequest(url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 30));
    EXPECT_TRUE(delegate->events.empty());  // nothing happens inside the load call
    // The script already has a page to run in, but not yet the requested one, so its variable is
    // unknown.
    EXPECT_EQ(eval("typeof loaded"), "undefined");
    runTurn();
    EXPECT_EQ(delegate->events, (Events{"should " + url, "start", "finish"}));
    // A load that reported its end twice, or started again later, would add a fourth event here.
    clock->advance(10);
    EXPECT_EQ(delegate->events.size(), 3u);
    EXPECT_EQ(eval("loaded + ' ' + document.title"), "true Page");
    EXPECT_EQ(webView->page()->url(), url);
}

TEST_F(WebViewTest, TheDelegateMayEvaluateFromInsideTheNavigationCallback) {
    // The script bridge: the page's call navigates through a frame, the delegate answers by evaluating in the page,
    // and the page's call returns the answer.
    loadFile("bridge.html", R"JS(<script>
var SendCmd = { _RETURN_VALUE: undefined,
  setReturnValue: function (v) { this._RETURN_VALUE = v; },
  call: function (object, name, arg) {
    var frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.onload = function () { frame.parentNode.removeChild(frame); };
    frame.src = 'kestreljsbridge://' + object + '/' + name + '?p0=' + encodeURIComponent(arg) + '&';
    document.body.appendChild(frame);
    var value = this._RETURN_VALUE;
    this._RETURN_VALUE = undefined;
    return value || null;
  } };
</script>)JS");
    // The answer travels through the page itself: appendChild asks the delegate before it returns,
    // the delegate stores a value with setReturnValue, and call() reads that value on its next
    // line. If the question were put off to the run loop, call() would return null.
    delegate->onShould = [](WebView& view, const URLRequest& request) {
        if (request.url.rfind("kestreljsbridge://", 0) != 0) return true;
        // For 'a b' the URL ends in "?p0=a%20b&": the text after "p0=" is "a%20b&", and dropping
        // the last character leaves "a%20b", still percent-encoded.
        std::string argument = request.url.substr(request.url.find("p0=") + 3);
        argument.pop_back();  // the trailing '&'
        // The frame is already in the body when the delegate is asked, so the first call counts 1.
        std::string counted = view.stringByEvaluatingJavaScriptFromString("document.body.childNodes.length");
        view.stringByEvaluatingJavaScriptFromString("SendCmd.setReturnValue('got " + argument + " with " + counted +
                                                    " frame')");
        return true;
    };
    EXPECT_EQ(eval("SendCmd.call('oauth', 'login', 'a b')"), "got a%20b with 1 frame");
    // The first frame is still there, because its onload waits for the run loop. Both the delegate
    // and the page therefore count 2.
    EXPECT_EQ(eval("SendCmd.call('oauth', 'other', 'x') + ' ' + document.body.childNodes.length"), "got x with 2 frame 2");
    runTurn();  // the frames remove themselves when they have loaded
    EXPECT_EQ(eval("document.body.childNodes.length"), "0");
}

// Controller and delegate in one object, as an application's screen would be. It owns the web
// view, while the web view does not own it back, so releasing the screen releases both.
class WebScreen : public ViewController, public WebViewDelegate {
public:
    explicit WebScreen(std::string page) : page_(std::move(page)) {}
    std::string className() const override { return "WebScreen"; }
    void viewDidLoad() override {
        webView = WebView::make({0, 0, 320, 400});
        // shared_from_this needs the screen to be held by a shared_ptr already, so it has to be
        // created with make_shared. The cast is needed because the pointer it gives is not of the
        // delegate type.
        webView->setDelegate(std::dynamic_pointer_cast<WebViewDelegate>(shared_from_this()));
        view()->addSubview(webView);
        webView->loadRequest(URLRequest(page_));
    }
    std::optional<bool> shouldStartLoad(WebView& view, const URLRequest& request, WebViewNavigationType) override {
        if (request.url != "iosapp:leave") return true;
        // Replace the window's root from inside the page's navigation, then keep using this screen and its page.
        auto window = this->view()->window();
        // This takes away the window's hold on the screen while the screen's own method is still
        // running, called from its own page's script. The lines below then use both the page and a
        // member of the screen.
        window->setRootViewController(std::make_shared<ViewController>());
        answerAfterSwitch = view.stringByEvaluatingJavaScriptFromString("'still ' + 'here'");
        return false;
    }
    std::shared_ptr<WebView> webView;
    std::string answerAfterSwitch;

private:
    std::string page_;
};

TEST_F(WebViewTest, ReplacingTheWindowsRootFromInsideTheCallbackIsSafe) {
    Application::shared().reset();
    ASSERT_TRUE(Device::select("iphone5-ios7").ok());
    std::string url = writePage("leave.html", "<script>function leave() { location = 'iosapp:leave'; return 'done'; }"
                                              "</script>");
    auto window = Window::make(Screen::main().bounds());
    window->makeKeyAndVisible();
    auto screen = std::make_shared<WebScreen>(url);
    window->setRootViewController(screen);
    std::weak_ptr<WebScreen> weakScreen = screen;
    // The web view exists at this point because making the screen the root has already run
    // viewDidLoad.
    std::weak_ptr<WebView> weakWebView = screen->webView;
    // From here on the test holds only weak pointers, so the window is what keeps the screen
    // alive. Keeping this reference would hide an early release.
    screen.reset();
    runTurn();
    auto webViewOfScreen = weakWebView.lock();
    ASSERT_TRUE(webViewOfScreen);
    EXPECT_EQ(webViewOfScreen->stringByEvaluatingJavaScriptFromString("typeof leave"), "function");
    std::string answer = webViewOfScreen->stringByEvaluatingJavaScriptFromString("leave()");
    // The strong pointer was needed only for the calls. It has to go before the expiry checks
    // below, or the web view could not expire.
    webViewOfScreen.reset();
    EXPECT_EQ(answer, "done");
    ASSERT_FALSE(weakScreen.expired());  // released at the end of the run-loop turn
    EXPECT_EQ(weakScreen.lock()->answerAfterSwitch, "still here");
    runTurn();
    EXPECT_TRUE(weakScreen.expired());
    EXPECT_TRUE(weakWebView.expired());
    window.reset();
    Application::shared().reset();
    runTurn();
}

TEST_F(WebViewTest, PageTimersFireOnlyWhenTheClockAdvances) {
    loadFile("timer.html", "<script>var fired = 0; setTimeout(function () { fired++; }, 1500);</script>");
    // Turning the run loop does not move virtual time, so a pending 1.5 s timer stays pending
    // however often the loop runs.
    runTurn();
    EXPECT_EQ(eval("fired"), "0");
    clock->advance(1.4);
    EXPECT_EQ(eval("fired"), "0");
    // 1.4 s and 0.1 s add up to the timer's 1500 ms, so it fires exactly at its due time and not a
    // step later.
    clock->advance(0.1);
    EXPECT_EQ(eval("fired"), "1");
}

TEST_F(WebViewTest, LocalStorageIsSharedByTheOriginsPagesAcrossWebViews) {
    // The three loads are queued in this order and run in the same turn, so the item is stored
    // before the other pages are asked for it.
    webView->loadHTMLString("<script>localStorage.setItem('key', 'value of plaza');</script>", "http://plaza.example/");
    auto second = WebView::make();
    second->loadHTMLString("<title>x</title>", "http://plaza.example/other.html?x");
    auto third = WebView::make();
    third->loadHTMLString("<title>x</title>", "http://elsewhere.example/");
    runTurn();
    EXPECT_EQ(second->stringByEvaluatingJavaScriptFromString("localStorage.getItem('key')"), "value of plaza");
    // Another host is another origin: getItem gives null there, which arrives as empty text.
    EXPECT_EQ(third->stringByEvaluatingJavaScriptFromString("localStorage.getItem('key')"), "");
}

TEST_F(WebViewTest, AScriptErrorNeitherCrashesNorAnswersAnything) {
    loadFile("err.html", "<script>function boom() { throw new Error('boom'); } var later = 1;</script>"
                         "<script>undefinedAtLoad();</script>");
    EXPECT_EQ(delegate->events.back(), "finish");  // a failing page script does not fail the load
    EXPECT_EQ(eval("boom()"), "");
    // Endless recursion has to end as a script error inside the engine, not exhaust the native
    // stack of the test process. The evaluation after it shows that the page still works.
    EXPECT_EQ(eval("(function r() { return r() + 1; })()"), "");
    EXPECT_EQ(eval("later"), "1");
}

// ---- Loading ----

TEST_F(WebViewTest, HtmlTextAndDataLoadWithTheirBaseURL) {
    writePage("site/lib.js", "var fromLib = 'lib';");
    // The trailing slash matters: relative to ".../site/" the script is ".../site/lib.js", while
    // relative to ".../site" the last part would be replaced and lib.js looked for one folder
    // higher.
    std::string base = platform::web::fileURLFromPath(pages.path() / "site/");
    webView->loadHTMLString("<title>Text</title><script src='lib.js'></script>", base);
    runTurn();
    EXPECT_EQ(eval("fromLib + ' ' + document.title + ' ' + location.href"), "lib Text " + base);
    EXPECT_EQ(delegate->events, (Events{"should " + base, "start", "finish"}));

    delegate->events.clear();
    // An empty base makes the document about:blank. The variable from the previous document is
    // gone, as each document gets its own script engine.
    webView->loadHTMLString("<script>var n = 1</script>", "");
    runTurn();
    EXPECT_EQ(eval("n + ' ' + location.href + ' ' + typeof fromLib"), "1 about:blank undefined");
    EXPECT_EQ(delegate->events, (Events{"should about:blank", "start", "finish"}));

    delegate->events.clear();
    // The byte E9 is é in ISO-8859-1 but is not valid UTF-8 here, so the title comes out right
    // only if the named encoding is used. Scripts answer in UTF-8, where the same letter is C3 A9.
    webView->loadData(Bytes(std::string("<title>caf\xE9</title>")), "text/html", "iso-8859-1", "");
    runTurn();
    EXPECT_EQ(eval("document.title"), "caf\xC3\xA9");
    webView->loadData(Bytes(std::string("<script>var t = 1</script>")), "text/plain", "utf-8", "");
    runTurn();
    EXPECT_EQ(eval("typeof t"), "undefined");  // text shows without scripts
    // Six events, because the list was not cleared between the two data loads.
    EXPECT_EQ(delegate->events, (Events{"should about:blank", "start", "finish", "should about:blank", "start", "finish"}));
}

TEST_F(WebViewTest, FailedLoadsCarryADomainACodeAndTheURL) {
    // Nothing listens on this port, so a connection to it is refused. The text has no trailing
    // slash, which lets each case add its own path.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort());
    std::string missing = platform::web::fileURLFromPath(pages.path() / "missing.html");
    // Each case pairs a way to load with the one failure it must give: a missing file or a folder
    // is -1100, a refused connection -1004 for HTTP and HTTPS alike, a scheme that cannot be
    // loaded -1002, and a content type that cannot be shown WebKitErrorDomain 100.
    struct Case {
        std::function<void()> load;
        std::string failure;
    } cases[] = {
        {[&] { webView->loadRequest(URLRequest(missing)); }, "fail NSURLErrorDomain -1100 " + missing},
        {[&] { webView->loadRequest(URLRequest(platform::web::fileURLFromPath(pages.path()))); },
         "fail NSURLErrorDomain -1100 " + platform::web::fileURLFromPath(pages.path())},
        {[&] { webView->loadRequest(URLRequest(closed + "/oauth2.0/m_authorize?a=1")); },
         "fail NSURLErrorDomain -1004 " + closed + "/oauth2.0/m_authorize?a=1"},
        {[&] { webView->loadRequest(URLRequest("https" + closed.substr(4) + "/")); },
         "fail NSURLErrorDomain -1004 https" + closed.substr(4) + "/"},
        {[&] { webView->loadRequest(URLRequest("ftp://example.com/x.html")); },
         "fail NSURLErrorDomain -1002 ftp://example.com/x.html"},
        {[&] { webView->loadData(Bytes{0x89, 'P', 'N', 'G'}, "image/png", "", "file:///x/"); },
         "fail WebKitErrorDomain 100 file:///x/"},
    };
    loadFile("ok.html", "<script>var survivor = 'yes';</script>");
    // The cases run on the same web view one after another, so each also shows that the failure
    // before it left the view able to load.
    for (auto& c : cases) {
        delegate->events.clear();
        c.load();
        // Used for the file and data cases too: it also runs the loads that do not touch the
        // network.
        EXPECT_TRUE(runMainLoopUntilNetworkIdle());
        EXPECT_EQ(delegate->events.size(), 3u);
        // EXPECT_EQ does not stop the test, so the size is checked again before the list is
        // indexed.
        if (delegate->events.size() == 3u) {
            EXPECT_EQ(delegate->events[1], "start");
            EXPECT_EQ(delegate->events[2], c.failure);
        }
        EXPECT_EQ(eval("survivor"), "yes");  // a failed load keeps the page that was shown
    }
}

// A document whose page's script engine cannot be made (the process out of memory; here its budget is made too small)
// fails its load as the process's trouble, and the page shown before stays and answers.
TEST_F(WebViewTest, ALoadWhosePageCannotBeMadeFailsAndKeepsThePageShown) {
    loadFile("ok.html", "<script>var survivor = 'yes';</script>");
    const std::string url = writePage("next.html", "<script>var survivor = 'no';</script>");
    delegate->events.clear();
    webView->loadRequest(URLRequest(url));
    // The order matters: the request above is only queued, and the engine is made during the turn
    // below, so the small budget has to be in force exactly then. The engine of the page already
    // shown was made earlier and is not affected.
    ScriptEngine::setDefaultMemoryLimit(64 * 1024);
    runTurn();
    // The limit is shared by the whole process. It has to be put back before anything else makes
    // an engine, including the reload at the end of this test and the tests that follow.
    ScriptEngine::setDefaultMemoryLimit(0);
    EXPECT_EQ(delegate->events,
              (Events{"should " + url, "start", "fail Process " + std::to_string(ENOMEM) + " " + url}));
    EXPECT_EQ(eval("survivor"), "yes");
    const auto console = messages("console");
    EXPECT_NE(std::find(console.begin(), console.end(),
                        "load failed: " + url +
                            " (Process " + std::to_string(ENOMEM) +
                            ": the page's script engine cannot be made: out of memory (std::bad_alloc))"),
              console.end());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The text after the prefix is left open. It is entry 0 because no script was evaluated before
    // the failed load.
    EXPECT_EQ(messages("script").at(0).rfind("cannot make a script engine (budget 64 KiB): ", 0), 0u);
    // With memory again, the same document loads.
    loadFile("next.html", "<script>var survivor = 'no';</script>");
    EXPECT_EQ(eval("survivor"), "no");
}

TEST_F(WebViewTest, ANewLoadCancelsTheOneInProgress) {
    std::string first = writePage("first.html", "<title>first</title>");
    std::string second = writePage("second.html", "<title>second</title>");
    // Not started yet: the first load just disappears.
    webView->loadRequest(URLRequest(first));
    // The second request replaces the queued one before the delegate was asked about it, so
    // first.html leaves no trace in the events.
    webView->loadRequest(URLRequest(second));
    runTurn();
    EXPECT_EQ(delegate->events, (Events{"should " + second, "start", "finish"}));

    // Started: it fails as cancelled before the next one starts.
    delegate->events.clear();
    delegate->onStart = [&](WebView& view) {
        delegate->onStart = nullptr;
        view.loadRequest(URLRequest(first));
    };
    webView->loadRequest(URLRequest(second));
    runTurn();
    // The cancelled load is reported before the delegate is asked about the new one, so a delegate
    // that counts starts against finishes and failures does not see two loads open at once.
    EXPECT_EQ(delegate->events, (Events{"should " + second, "start", "fail NSURLErrorDomain -999 " + second,
                                        "should " + first, "start", "finish"}));
    EXPECT_EQ(eval("document.title"), "first");

    // stopLoading: before the start nothing is heard; after it, the cancel.
    delegate->events.clear();
    webView->loadRequest(URLRequest(second));
    webView->stopLoading();
    runTurn();
    // Stopping a load that has not started removes it completely: there is not even a "should",
    // and so no failure to match.
    EXPECT_TRUE(delegate->events.empty());
    delegate->onStart = [](WebView& view) { view.stopLoading(); };
    webView->loadRequest(URLRequest(second));
    runTurn();
    EXPECT_EQ(delegate->events, (Events{"should " + second, "start", "fail NSURLErrorDomain -999 " + second}));
    // The stopped load had started but had not replaced the document, so the page from the
    // previous step still answers.
    EXPECT_EQ(eval("document.title"), "first");
}

TEST_F(WebViewTest, APageNavigatingToAFileStartsANewLoadWithAFreshEngine) {
    // The script looks for the old page's variable while the new page is loading, which catches an
    // engine that is reused and only cleaned up afterwards.
    std::string next = writePage("next.html", "<title>next</title><script>var fresh = typeof old;</script>");
    loadFile("start.html", "<script>var old = 1; function go() { location = 'next.html'; return 'went'; }</script>");
    delegate->events.clear();
    EXPECT_EQ(eval("go()"), "went");
    // The question is put during the script, but "start" is still missing: an allowed navigation
    // is only queued, so the calling script can finish in its own page.
    EXPECT_EQ(delegate->events, (Events{"should " + next}));
    EXPECT_EQ(eval("typeof old"), "number");  // the new document comes from the run loop
    runTurn();
    EXPECT_EQ(delegate->events, (Events{"should " + next, "start", "finish"}));
    // The first "undefined" was recorded while next.html loaded, the second is asked now. Both
    // must be so for the engine to be new.
    EXPECT_EQ(eval("fresh + ' ' + typeof old + ' ' + document.title"), "undefined undefined next");
}

TEST_F(WebViewTest, APageThatNavigatesWhileLoadingEndsThatLoadAsCancelled) {
    std::string target = writePage("target.html", "<title>target</title>");
    std::string url = writePage("redirect.html", "<script>location = 'target.html';</script>");
    webView->loadRequest(URLRequest(url));
    runTurn();
    // The redirect is asked about while redirect.html is still running its script, hence the
    // "should" between that page's start and its failure. Once allowed, it is not asked about
    // again: the second "start" follows without another "should".
    EXPECT_EQ(delegate->events, (Events{"should " + url, "start", "should " + target,
                                        "fail NSURLErrorDomain -999 " + url, "start", "finish"}));
    EXPECT_EQ(eval("document.title"), "target");
}

TEST_F(WebViewTest, ANavigationWithinThePageOnlyChangesItsLocation) {
    std::string url = loadFile("anchors.html", "<script>var state = 'same';</script>");
    delegate->events.clear();
    // The left side checks that the page begins without a fragment. If it had one, the assignment
    // would be skipped and the delegate would hear nothing.
    eval("location.hash === '' && (location.href = '#part2')");
    runTurn();
    // The delegate is asked even about a jump within the page, but no start or finish follows, and
    // the page's variables stay as they were.
    EXPECT_EQ(delegate->events, (Events{"should " + url + "#part2"}));
    EXPECT_EQ(eval("state + ' ' + location.hash"), "same #part2");
}

TEST_F(WebViewTest, FramesAndUnknownSchemesLoadNothing) {
    std::string other = writePage("other.html", "<title>other</title>");
    loadFile("frames.html", "<title>frames</title>");
    delegate->events.clear();
    eval("var f = document.createElement('iframe'); f.src = '" + other + "'; document.body.appendChild(f);");
    eval("location = 'natapp://send?x=1'");
    runTurn();
    // Both are allowed by the delegate, and still neither a start nor a failure follows. This
    // differs from loadRequest, where a URL with a scheme that cannot be loaded starts and then
    // fails with -1002.
    EXPECT_EQ(delegate->events, (Events{"should " + other, "should natapp://send?x=1"}));
    EXPECT_EQ(eval("document.title"), "frames");
}

TEST_F(WebViewTest, AWebViewThatNeverLoadsStillRunsScripts) {
    auto hidden = WebView::make();
    // Evaluating is enough to get a page: the view answers as a complete about:blank document, and
    // what one script defines remains for the next.
    EXPECT_EQ(hidden->stringByEvaluatingJavaScriptFromString("var kestrel = { init: function (id) { return 'init ' + id; } };"
                                                             "kestrel.init('42')"),
              "init 42");
    EXPECT_EQ(hidden->stringByEvaluatingJavaScriptFromString("location.href + ' ' + document.readyState"),
              "about:blank complete");
}

TEST_F(WebViewTest, WorksWithoutADelegateAndForgetsAReleasedOne) {
    auto plain = WebView::make();
    std::string url = writePage("plain.html", "<script>var ok = 'ok';</script>");
    plain->loadRequest(URLRequest(url));
    runTurn();
    EXPECT_EQ(plain->stringByEvaluatingJavaScriptFromString("ok"), "ok");

    webView->loadRequest(URLRequest(url));
    // Released between the request and the turn that runs it. The load must cope with a delegate
    // that has gone, and with nobody to ask it counts as allowed.
    delegate.reset();  // the web view does not keep its delegate
    runTurn();
    EXPECT_EQ(eval("ok"), "ok");
    EXPECT_EQ(webView->delegate(), nullptr);
}

TEST_F(WebViewTest, AWebViewReleasedWhileLoadingIsForgotten) {
    std::string url = writePage("gone.html", "<script>setTimeout(function () { location = 'iosapp:late'; }, 10)</script>");
    webView->loadRequest(URLRequest(url));
    // The queued load must neither keep the web view alive nor reach for it afterwards. The
    // delegate outlives the view here, so it would record any call that still arrived.
    webView.reset();
    runTurn();
    clock->advance(1);
    EXPECT_TRUE(delegate->events.empty());

    // Released after its page set a timer: the timer goes with the page.
    auto view = WebView::make();
    view->setDelegate(delegate);
    view->loadRequest(URLRequest(url));
    runTurn();
    // The page has loaded and its 10 ms timer is waiting, as no virtual time has passed yet.
    // Clearing the list leaves only what that timer could add.
    delegate->events.clear();
    view.reset();
    // One second is far beyond the 10 ms, so a timer that survived its page would navigate to
    // iosapp:late and show up as a "should".
    clock->advance(1);
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(WebViewTest, HoldsItsPageInAScrollViewAndRecordsAlerts) {
    ASSERT_FALSE(webView->subviews().empty());
    EXPECT_EQ(webView->subviews().front(), webView->scrollView());
    EXPECT_EQ(webView->scrollView()->frame(), (Rect{0, 0, 320, 240}));
    webView->setFrame({0, 0, 300, 100});
    EXPECT_EQ(webView->scrollView()->frame(), (Rect{0, 0, 300, 100}));
    EXPECT_FALSE(webView->scalesPageToFit());
    webView->setScalesPageToFit(true);
    EXPECT_TRUE(webView->scalesPageToFit());
    EXPECT_EQ(webView->className(), "WebView");
    loadFile("alert.html", "<script>alert('saved!')</script>");
    eval("alert('again')");
    // Alerts are collected in order from both sources, the page's own script during the load and a
    // script evaluated later. Neither waits for an answer.
    EXPECT_EQ(webView->alerts(), (std::vector<std::string>{"saved!", "again"}));
    EXPECT_EQ(messages("alert"), (std::vector<std::string>{"saved!", "again"}));
}

// ---- Touches and scrolling ----

// The web view (320 x 240) at (0, 40) in a visible window, and a page that writes down every event of a finger it
// hears (type, page point, viewport point), every scroll position, and whatever `react` does for a type.
class WebViewTouchTest : public WebViewTest {
protected:
    // The application is reset before a window is made, so that no window or state of an earlier
    // test takes part in the touches. The screen's size comes from the selected device, which is
    // why that is chosen before the window.
    void SetUp() override {
        WebViewTest::SetUp();
        Application::shared().reset();
        ASSERT_TRUE(Device::select("iphone5-ios7").ok());
        window = Window::make(Screen::main().bounds());
        window->makeKeyAndVisible();
        webView->setFrame({0, 40, 320, 240});
        window->addSubview(webView);
    }
    void TearDown() override {
        // The window goes first, then the application, and only then the base fixture, whose
        // TearDown still turns the run loop and clears the home folder.
        window.reset();
        Application::shared().reset();
        WebViewTest::TearDown();
    }
    // A page `height` points tall.
    void loadTallPage(int height, const std::string& react = "") {
        // A touch event carries its point in changedTouches[0], a mouse event carries it itself,
        // so one listener serves all seven types. Each entry is written down before `react` runs,
        // so an event that the page cancels, or answers by navigating, is still in the list. The
        // body's height is what gives the scroll view something to scroll.
        loadFile("tall.html", "<script>var heard = [], scrolls = [];\n"
                              "document.body.style.height = '" + std::to_string(height) + "px';\n"
                              "['touchstart', 'touchmove', 'touchend', 'touchcancel', 'mousedown', 'mouseup', 'click']"
                              ".forEach(function (type) { document.addEventListener(type, function (e) {\n"
                              "  var p = e.changedTouches ? e.changedTouches[0] : e;\n"
                              "  heard.push(type + ' ' + p.pageX + ',' + p.pageY + ' ' + p.clientX + ',' + p.clientY);\n"
                              "  react(type, e); }); });\n"
                              "function react(type, e) {" + react + "}\n"
                              "window.onscroll = function () { scrolls.push(window.scrollY); };</script>");
    }
    std::string heard() { return eval("heard.join(' | ')"); }
    // A finger that goes down at `from` (window coordinates), moves in `steps` steps of 1/30 s to `to` and lifts; the
    // content it throws glides to rest before the drag answers.
    TapResult drag(Point from, Point to, int steps = 10) {
        Touch touch(*window, from);
        for (int i = 1; i <= steps; ++i) {
            // Time passes before each move, so the finger has a speed: 100 points in 10 steps is
            // 100 points in a third of a second, or 300 points per second.
            clock->advance(1.0 / 30);
            double t = double(i) / steps;
            touch.moveTo({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        }
        // The finger lifts where it already is and with no time in between, so the speed of the
        // last moves is what the content is thrown with.
        TapResult result = touch.end(to);
        clock->advance(ScrollView::kAnimationDuration);
        return result;
    }
    double offsetY() const { return webView->scrollView()->contentOffset().y; }

    std::shared_ptr<Window> window;
};

TEST_F(WebViewTouchTest, ATapReachesThePageAsTouchAndMouseEventsAtItsPoint) {
    loadTallPage(1000, "if (type === 'click') location = 'iosapp:clicked';");
    delegate->onShould = refuseCommands;
    delegate->events.clear();
    webView->scrollView()->setContentOffset({0, 100});
    TapResult tap = tapAt(*window, {30, 90});  // (30, 50) in the web view; the page's (30, 150)
    EXPECT_EQ(tap.hitView, webView->scrollView());
    EXPECT_EQ(tap.follower, webView);
    // The order is that of a touch browser: the touch events first, then the mouse events made
    // from them, all at the same point. Page and viewport points differ by the offset of 100.
    EXPECT_EQ(heard(), "touchstart 30,150 30,50 | touchend 30,150 30,50 | mousedown 30,150 30,50 | "
                       "mouseup 30,150 30,50 | click 30,150 30,50");
    EXPECT_EQ(delegate->events, (Events{"should iosapp:clicked"})) << "the click's navigation reaches the delegate";

    // A page that cancels the touchstart or the touchend gets no mouse events.
    for (const char* type : {"touchstart", "touchend"}) {
        SCOPED_TRACE(type);
        // Loading a page again brings the offset back to 0, so from here on the page point and the
        // viewport point are the same, 30,50.
        loadTallPage(1000, std::string("if (type === '") + type + "') e.preventDefault();");
        tapAt(*window, {30, 90});
        EXPECT_EQ(heard(), "touchstart 30,50 30,50 | touchend 30,50 30,50");
    }

    // A tap recogniser on the web view that cancels touches in view leaves the page a touchcancel.
    loadTallPage(1000);
    // The recogniser wins the touch when the finger lifts. The page has already heard the start,
    // so it is told of a cancel in place of an end, and no click follows.
    auto recogniser = std::make_shared<TapGestureRecognizer>();
    int recognised = 0;
    recogniser->addAction([&](GestureRecognizer&) { ++recognised; });
    webView->addGestureRecognizer(recogniser);
    tapAt(*window, {30, 90});
    EXPECT_EQ(recognised, 1);
    EXPECT_EQ(heard(), "touchstart 30,50 30,50 | touchcancel 30,50 30,50");

    // One whose delegate answers yes to simultaneous recognition with the page's own gesture runs beside it: the page
    // gets its touchend and click.
    struct Together : GestureRecognizerDelegate {
        // Returning yes lets both recognisers have the touch. The class name is recorded to show
        // which gesture the question was about.
        std::optional<bool> shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer& other) override {
            asked.push_back(other.className());
            return true;
        }
        std::vector<std::string> asked;
    };
    auto together = std::make_shared<Together>();
    recogniser->setDelegate(together);
    loadTallPage(1000);
    tapAt(*window, {30, 90});
    // The counter goes on from the tap before, so 2 means that this tap was recognised once.
    EXPECT_EQ(recognised, 2);
    EXPECT_EQ(heard(), "touchstart 30,50 30,50 | touchend 30,50 30,50 | mousedown 30,50 30,50 | "
                       "mouseup 30,50 30,50 | click 30,50 30,50");
    EXPECT_EQ(together->asked, std::vector<std::string>{"WebViewPageGesture"});
    // Taken off again so that the last part depends on the interaction setting alone.
    webView->removeGestureRecognizer(recogniser.get());

    // With user interaction off the web view takes no touch: it goes to the view beneath, the page hears nothing.
    loadTallPage(1000);
    webView->setUserInteractionEnabled(false);
    TapResult passed = tapAt(*window, {30, 90});
    EXPECT_EQ(passed.hitView, window);
    EXPECT_FALSE(passed.delivered());
    EXPECT_EQ(heard(), "");
}

TEST_F(WebViewTouchTest, AFingerThatMovesScrollsThePageWithinItsEnds) {
    // With bouncing off the offset must stop exactly at the ends, which lets the checks below
    // compare whole numbers.
    webView->scrollView()->setBounces(false);
    loadTallPage(1000);
    EXPECT_EQ(webView->scrollView()->contentSize(), (Size{320, 1000}));

    // Up by 100 points in a third of a second: the content follows the finger, then runs on a quarter second at the
    // finger's speed (300 points per second) and rests. No click: the finger moved.
    TapResult moved = drag({100, 250}, {100, 150});
    EXPECT_EQ(moved.follower, webView);
    // 100 points followed the finger and 300 * 0.25 = 75 more came from the glide.
    EXPECT_EQ(offsetY(), 175);
    EXPECT_EQ(eval("window.scrollY + ',' + window.pageYOffset"), "175,175");
    std::string events = heard();
    EXPECT_EQ(events.rfind("touchstart 100,210 100,210 | touchmove", 0), 0u) << events;
    // The content has moved by 100 when the finger lifts, so viewport 110 is page point 210, where
    // the touch began. The glide starts after this event.
    EXPECT_NE(events.find("touchend 100,210 100,110"), std::string::npos) << events;  // the finger kept its page point
    EXPECT_EQ(events.find("click"), std::string::npos) << events;

    // Far past the bottom and then the top: with bouncing off the content never moves past either end.
    eval("scrolls = []");
    // 220 points in a tenth of a second throw the content 550 points further, so one drag already
    // reaches the end and the others push against it. The finger stays between 10 and 230 within
    // the view, so every drag begins on the page.
    for (int i = 0; i < 4; ++i) drag({100, 270}, {100, 50}, 3);
    // 760 is the content's 1000 points less the view's 240.
    EXPECT_EQ(offsetY(), 760);
    drag({100, 50}, {100, 270}, 3);
    drag({100, 50}, {100, 270}, 3);
    drag({100, 50}, {100, 270}, 3);
    drag({100, 50}, {100, 270}, 3);
    EXPECT_EQ(offsetY(), 0);
    // Looks at every position the page was told of since the list was emptied, so a brief
    // overshoot would show even though the content came to rest in the right place.
    EXPECT_EQ(eval("Math.min.apply(null, scrolls) + ',' + Math.max.apply(null, scrolls)"), "0,760");

    // A swipe (the scroll view's own gesture) moves the page the same way, within its ends.
    webView->scrollView()->simulateSwipe({0, -80});
    clock->advance(ScrollView::kAnimationDuration);
    EXPECT_EQ(offsetY(), 330);
    EXPECT_EQ(eval("scrolls[scrolls.length - 1]"), "330");
    webView->scrollView()->simulateSwipe({0, 500});
    clock->advance(ScrollView::kAnimationDuration);
    EXPECT_EQ(offsetY(), 0);

    // A tap after scrolling finds the page's point under the finger.
    webView->scrollView()->setContentOffset({0, 400});
    eval("heard = []");
    tapAt(*window, {10, 60});
    // The tap is at 60 - 40 = 20 in the view, and the offset of 400 makes that page point 420.
    EXPECT_EQ(eval("heard[heard.length - 1]"), "click 10,420 10,20");
}

TEST_F(WebViewTouchTest, APageThatCancelsTheStartOrTheFirstMoveKeepsTheFinger) {
    for (const char* type : {"touchstart", "touchmove"}) {
        SCOPED_TRACE(type);
        // The touchmove handler cancels each move, but the first decides: once the page has kept
        // the finger, the scroll view does not take it over later.
        loadTallPage(1000, std::string("if (type === '") + type + "') e.preventDefault();");
        drag({100, 250}, {100, 100});
        EXPECT_EQ(offsetY(), 0);
        // The page hears the finger up to its end, at window 100 - 40 = 60. Page and viewport
        // points are equal because nothing scrolled.
        EXPECT_NE(heard().find("touchend 100,60 100,60"), std::string::npos);
    }
}

TEST_F(WebViewTouchTest, TheContentSizeFollowsThePagesLayout) {
    loadTallPage(1000);
    webView->scrollView()->setContentOffset({0, 700});
    EXPECT_EQ(eval("window.scrollY"), "700");
    // A page that gets shorter brings the offset back within it, and tells its page.
    eval("document.body.style.height = '500px'");
    EXPECT_EQ(webView->scrollView()->contentSize(), (Size{320, 500}));
    // A page of 500 points in a view of 240 can scroll to 260 at most, so the offset of 700 is
    // pulled back to that.
    EXPECT_EQ(offsetY(), 260);
    // The page hears of both changes, the offset set from outside and the correction after its own
    // change of height.
    EXPECT_EQ(eval("window.scrollY + ' ' + scrolls.join(',')"), "260 700,260");
    // Never less than the view; a timer's change counts like any other.
    eval("setTimeout(function () { document.body.style.height = '100px'; }, 10)");
    clock->advance(0.01);
    // The body is only 100 points tall, but the content is at least as large as the view, which
    // leaves no room to scroll and brings the offset to 0.
    EXPECT_EQ(webView->scrollView()->contentSize(), (Size{320, 240}));
    EXPECT_EQ(offsetY(), 0);
    // A wider view makes a wider content.
    eval("document.body.style.height = '900px'");
    webView->setFrame({0, 40, 320, 300});
    // Only the view's height changed, from 240 to 300, so the content keeps its size, while the
    // page sees the new height as innerHeight.
    EXPECT_EQ(webView->scrollView()->contentSize(), (Size{320, 900}));
    EXPECT_EQ(eval("innerHeight"), "300");
    // A new page starts at its top, as tall as the view until its layout says more.
    webView->scrollView()->setContentOffset({0, 300});
    loadFile("short.html", "<script>var y = window.scrollY;</script>");
    EXPECT_EQ(offsetY(), 0);
    EXPECT_EQ(webView->scrollView()->contentSize(), (Size{320, 300}));
    // Read by the new page's own script during the load, so the offset of 300 must be gone before
    // that script runs, not just once the load is over.
    EXPECT_EQ(eval("y"), "0");
}

TEST(URLRequest, KeepsItsURLAsGivenAndHeaderFieldsWithoutRegardToCase) {
    URLRequest request("iosapp:readapp:7x", URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 30);
    EXPECT_EQ(request.url, "iosapp:readapp:7x");
    // The number is fixed here because it is the value the platform's own request type uses for
    // this policy.
    EXPECT_EQ(static_cast<int>(request.cachePolicy), 1);
    EXPECT_EQ(request.timeoutInterval, 30);
    EXPECT_EQ(request.httpMethod, "GET");
    EXPECT_EQ(URLRequest("x").timeoutInterval, 60);
    request.setValueForHTTPHeaderField("text/html", "Accept");
    // Adding joins the new value to the old one with a comma, although the name is spelled in
    // another case. Setting would have replaced it.
    request.addValueForHTTPHeaderField("*/*", "accept");
    request.setValueForHTTPHeaderField("gzip", "Accept-Encoding");
    EXPECT_EQ(request.valueForHTTPHeaderField("ACCEPT"), "text/html, */*");
    // An empty value removes the field, so asking for it gives nothing at all, not empty text.
    // That leaves one field, as both spellings of Accept share an entry.
    request.setValueForHTTPHeaderField("", "accept-encoding");
    EXPECT_EQ(request.valueForHTTPHeaderField("Accept-Encoding"), std::nullopt);
    EXPECT_EQ(request.httpHeaderFields.size(), 1u);
}

}  // namespace

// ---- Documents from the network ----

TEST_F(WebViewTest, AnHttpPageRunsItsScriptsLikeAFilePage) {
    testsupport::LoopbackServer server;
    // All handlers are registered before the server starts. The title holds the byte E9 and only
    // the charset in the response's header says how to read it.
    server.server().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<title>caf\xE9</title><script src=\"js/lib.js\"></script>"
                        "<script>var answer = twice(21);</script>",
                        "text/html; charset=ISO-8859-1");
    });
    server.server().Get("/js/lib.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("function twice(x) { return 2 * x; }", "application/javascript");
    });
    server.server().Get("/gone.html", [](const httplib::Request&, httplib::Response& res) {
        // The status alone must not turn the load into a failure: the load finishes and the page's
        // script runs, as the last two checks show.
        res.status = 404;
        res.set_content("<script>var notFound = true;</script>", "text/html");
    });
    server.start();

    const std::string url = server.baseURL() + "/page.html";
    webView->loadRequest(URLRequest(url));
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    EXPECT_EQ(delegate->events, (Events{"should " + url, "start", "finish"}));
    EXPECT_EQ(eval("answer"), "42");
    EXPECT_EQ(eval("document.title"), "caf\xC3\xA9");
    EXPECT_EQ(eval("location.href"), url);

    // A server's error page is still a document.
    delegate->events.clear();
    webView->loadRequest(URLRequest(server.baseURL() + "/gone.html"));
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    EXPECT_EQ(delegate->events.back(), "finish");
    EXPECT_EQ(eval("notFound"), "true");
}

TEST_F(WebViewTest, StoppingAnHttpLoadInFlightCancelsItAndNothingElseArrives) {
    // This server gives no answer, so the load stays in flight until the test ends it.
    testsupport::SilentListener silent;
    loadFile("shown.html", "<title>shown</title>");
    delegate->events.clear();
    delegate->onStart = [&](WebView&) {
        delegate->onStart = nullptr;
        // The load is on the network now: let the connection get under way, then stop.
        RunLoop::main().post([&] { webView->stopLoading(); });
    };
    webView->loadRequest(URLRequest(silent.url()));
    // Also checks that a cancelled request no longer counts as network activity. If it did, the
    // loop would not become idle.
    EXPECT_TRUE(runMainLoopUntilNetworkIdle(10));
    EXPECT_EQ(delegate->events, (Events{"should " + silent.url(), "start", "fail NSURLErrorDomain -999 " + silent.url()}));
    EXPECT_EQ(eval("document.title"), "shown");

    // A new load replaces one in flight the same way.
    delegate->events.clear();
    std::string next = writePage("next.html", "<title>next</title>");
    delegate->onStart = [&](WebView&) {
        delegate->onStart = nullptr;
        RunLoop::main().post([&] { webView->loadRequest(URLRequest(next)); });
    };
    webView->loadRequest(URLRequest(silent.url()));
    EXPECT_TRUE(runMainLoopUntilNetworkIdle(10));
    // The same order as for file loads: the cancel of the old load is heard before the question
    // about the new one.
    EXPECT_EQ(delegate->events, (Events{"should " + silent.url(), "start", "fail NSURLErrorDomain -999 " + silent.url(),
                                        "should " + next, "start", "finish"}));
}

TEST_F(WebViewTest, AnHttpsPageWithAnUntrustedCertificateFails) {
    // The certificate is made for this test and the web view is not told to accept it, so the
    // connection fails before the page's title can be read.
    auto certificates = testsupport::makeTestCertificates();
    testsupport::LoopbackServer server(certificates->serverCertificate, certificates->serverKey);
    server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<title>secure</title>", "text/html");
    });
    server.start();
    const std::string url = server.baseURL() + "/";
    webView->loadRequest(URLRequest(url));
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    EXPECT_EQ(delegate->events, (Events{"should " + url, "start", "fail NSURLErrorDomain -1202 " + url}));
}

TEST_F(WebViewTest, EachRedirectHopIsOfferedToTheDelegateAndARefusedHopFailsWith102) {
    testsupport::LoopbackServer server;
    // Atomic because the server answers on a thread of its own while the test reads the count on
    // the main thread.
    std::atomic<int> callbacks{0};
    server.server().Get("/signin", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        // The target is given without a host, so the delegate can hear the full URL only if it is
        // resolved against the address that redirected.
        res.set_header("Location", "/sina2/main?ud_get=abc");
    });
    server.server().Get("/sina2/main", [&](const httplib::Request&, httplib::Response& res) {
        ++callbacks;
        res.set_content("<title>callback</title>", "text/html");
    });
    server.start();
    const std::string start = server.baseURL() + "/signin";
    const std::string hop = server.baseURL() + "/sina2/main?ud_get=abc";

    // Allowed: the hop is asked about, then the document it leads to shows.
    webView->loadRequest(URLRequest(start));
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    // A redirect continues the same load: there is a second "should" but no second "start", and
    // one "finish" closes it.
    EXPECT_EQ(delegate->events, (Events{"should " + start, "start", "should " + hop, "finish"}));
    EXPECT_EQ(eval("document.title"), "callback");
    EXPECT_EQ(callbacks.load(), 1);

    // Refused: nothing more is loaded and the load fails with WebKitErrorDomain 102 for the refused URL.
    loadFile("before.html", "<title>before</title>");
    delegate->events.clear();
    // Set after before.html has loaded. It lets /signin pass and refuses only the address it
    // redirects to, so the refusal falls in the middle of a load.
    delegate->onShould = [](WebView&, const URLRequest& request) -> std::optional<bool> {
        return request.url.find("/sina2/main") == std::string::npos;
    };
    webView->loadRequest(URLRequest(start));
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    // The failure names the refused hop, not the URL the load began with.
    EXPECT_EQ(delegate->events, (Events{"should " + start, "start", "should " + hop, "fail WebKitErrorDomain 102 " + hop}));
    EXPECT_EQ(eval("document.title"), "before");
    // Still 1, from the allowed round: the delegate is asked before the request is sent, so a
    // refused hop does not reach the server.
    EXPECT_EQ(callbacks.load(), 1);
    EXPECT_EQ(messages("navigation").back(), hop + " refused");
}
