// The fixed environment of every page (the script the web view runs before the page's own) is the platform's own code:
// the time budget set for page scripts does not bind it, and when it cannot be set up the reason is said as it is
// (time is time; only a failure to allocate is the process's own trouble).

#include "platform/web/page.h"
#include "platform/web/web_view.h"

#include "web_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace platform;
using namespace webtest;

namespace {

// Hears how each load ends: "finish", or "fail <domain> <code> <url>".
class LoadEnds : public WebViewDelegate {
public:
    void didFinishLoad(WebView&) override { ends.push_back("finish"); }
    void didFailLoad(WebView&, const WebLoadError& error) override {
        ends.push_back("fail " + error.error.domain + " " + std::to_string(error.error.code) + " " + error.failingURL);
    }
    std::vector<std::string> ends;
};

class PageEnvironmentTest : public WebTest {
protected:
    void TearDown() override {
        ScriptEngine::setTimeLimit(ScriptEngine::kDefaultTimeLimit);
        ScriptEngine::setEnvironmentTimeLimit(-1);
        WebTest::TearDown();
    }

    // Makes the web view (its first page among it) and hears its loads.
    void makeWebView() {
        webView = WebView::make({0, 0, 320, 240});
        webView->setDelegate(ends);
    }
    std::string load(const std::string& name, const std::string& html) {
        const std::string url = writePage(name, html);
        webView->loadRequest(URLRequest(url));
        runTurn();
        return url;
    }
    std::string eval(const std::string& script) { return webView->stringByEvaluatingJavaScriptFromString(script); }
    bool logged(const std::string& category, const std::string& line) const {
        const auto lines = messages(category);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::shared_ptr<LoadEnds> ends = std::make_shared<LoadEnds>();
    std::shared_ptr<WebView> webView;
};

// A web view and its pages are made, their environment whole, under a page-script budget far below what setting that
// environment up costs (it stopped the first page's environment, and the program ended as "out of memory"); the page's
// own script is still held to the budget, and the page goes on.
TEST_F(PageEnvironmentTest, ThePageScriptBudgetDoesNotBindIt) {
    ScriptEngine::setTimeLimit(1e-6);
    ASSERT_NO_THROW(makeWebView());
    // (Under a budget this short the page's script may be stopped before its first statement, so it sets nothing.)
    load("spin.html", "<script>for (;;) {}</script>");
    EXPECT_EQ(ends->ends, std::vector<std::string>{"finish"});
    const auto console = messages("console");
    EXPECT_TRUE(std::any_of(console.begin(), console.end(), [](const std::string& line) {
        return line.rfind("script error: RangeError: execution timeout", 0) == 0;
    }));
    for (const auto& line : console) EXPECT_EQ(line.find("environment failed"), std::string::npos) << line;
    ScriptEngine::setTimeLimit(ScriptEngine::kDefaultTimeLimit);
    EXPECT_EQ(eval("'goes on ' + (6 * 7)"), "goes on 42");
    EXPECT_EQ(eval("typeof document.createElement + ' ' + typeof requestAnimationFrame"), "function function");
}

// An environment that runs past its own budget (here spent at once) is no trouble of the process's: the load fails for
// time (NSURLErrorDomain -1001, naming the time), never as out of memory, and the page shown before stays; a web view,
// whose first page cannot be made so, is refused with the same words.
TEST_F(PageEnvironmentTest, OneThatRanOutOfTimeFailsTheLoadForTime) {
    makeWebView();
    load("ok.html", "<script>var survivor = 'yes';</script>");
    ScriptEngine::setEnvironmentTimeLimit(0);
    const std::string url = load("next.html", "<script>var survivor = 'no';</script>");
    EXPECT_EQ(ends->ends, (std::vector<std::string>{"finish", "fail NSURLErrorDomain -1001 " + url}));
    EXPECT_TRUE(logged("console", "script error: the page environment failed: RangeError: execution timeout"));
    EXPECT_TRUE(logged("console", "load failed: " + url +
                                      " (NSURLErrorDomain -1001: the page's environment ran past its time budget of "
                                      "0 s)"));
    try {
        (void)WebView::make({0, 0, 320, 240});
        ADD_FAILURE() << "a web view was made without its page's environment";
    } catch (const PageEnvironmentTimedOut& e) {
        EXPECT_STREQ(e.what(), "the page's environment ran past its time budget of 0 s");
    }
    ScriptEngine::setEnvironmentTimeLimit(-1);
    EXPECT_EQ(ScriptEngine::environmentTimeLimit(), ScriptEngine::kEnvironmentTimeLimit);
    EXPECT_EQ(eval("survivor"), "yes");
    load("next.html", "<script>var survivor = 'no';</script>");
    EXPECT_EQ(eval("survivor"), "no");
}

}  // namespace
