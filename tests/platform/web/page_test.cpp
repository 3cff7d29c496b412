/*
 * Exercises a web page object from the outside: HTML parsing, script running, DOM events, layout,
 * navigation, timers and localStorage. A typical test loads markup, acts on the page through
 * evaluate, dispatchPointerEvent or setScrollPosition, then reads script state back as text with a
 * further evaluate. What the page tells its surroundings is checked in two places: the recording
 * host that the fixture passes to its pages, and the messages logged under "console" and "alert".
 * Work that the page puts off, such as timers and frame load events, happens when the test calls
 * runTurn or advances the virtual clock, so such results must be read after that call.
 */
#include "platform/web/page.h"

#include "platform/plist/property_list.h"
#include "tests/support/loopback_server.h"
#include "web_fixture.h"

#include <gtest/gtest.h>

#include <optional>

using namespace platform;
using namespace webtest;

namespace {

// A host that records every navigation and alert, and lets a test react to navigations.
class RecordingHost : public PageHost {
public:
    struct Navigation {
        std::string url;
        NavigationSource source;
    };
    // The navigation is stored before the callback runs. A callback may evaluate script in the
    // same page, and a navigation set off from there must land behind the one that caused it.
    void pageNavigates(Page& page, const std::string& url, NavigationSource source) override {
        navigations.push_back({url, source});
        if (onNavigate) onNavigate(page, url);
    }
    void pageAlerts(Page&, const std::string& message) override { alerts.push_back(message); }
    void pageLayoutChanged(Page&) override { ++layoutChanges; }

    // Drops the sources so that one vector comparison checks the text, the order and the number of
    // navigations together. Tests that care about the source loop over the navigations themselves.
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (auto& n : navigations) out.push_back(n.url);
        return out;
    }

    std::vector<Navigation> navigations;
    std::vector<std::string> alerts;
    // A running total, never reset. A test takes its value first and compares against that, so
    // that notices from loading the page do not disturb the count.
    int layoutChanges = 0;
    // Empty unless a test sets it. It is called synchronously, while the page's script is still
    // inside the statement that navigated.
    std::function<void(Page&, const std::string&)> onNavigate;
};

// All pages of one test that are given this host share its records, so navigations and alerts from
// several pages pile up in one list. The pages get the host's address; test bodies hold them in
// local pointers, which are released before the fixture's member is destroyed.
class PageTest : public WebTest {
protected:
    // The scripts, DOMContentLoaded and the load handlers have run by the time load returns, so
    // callers evaluate at once without runTurn. The URL sets the page's location and the base for
    // relative script sources; the HTML comes from the argument, not from a file at that URL.
    std::shared_ptr<Page> loadPage(const std::string& html, const std::string& url = "file:///pages/index.html") {
        auto page = Page::create(url, &host);
        page->load(html);
        return page;
    }
    RecordingHost host;
};

// ---- Reading HTML ----

TEST(ParseHtml, FindsTitleScriptsAndBodyOnloadInDocumentOrder) {
    // The markup holds nine script openings but five count. The ones in the comment and in the
    // style text are not elements, and the types text/template and application/json are not code.
    // The "</div>" inside a script string must not end the script.
    HtmlDocument document = parseHtml(R"JS(<!DOCTYPE html>
<HTML><head>
  <Title>  Tom &amp; Jerry&#39;s
     page &#x4E2D; </Title>
  <title>second title is ignored</title>
  <script src="js/lib.js"></script>
  <!-- <script>commented()</script> -->
  <script type="text/template"><p>not code</p></script>
  <style>.x { content: "<script>no()</script>"; }</style>
</head>
<body onload="start(&quot;a&quot;)">
<SCRIPT type='text/javascript; charset=utf-8'>
  var s = "</div>" + (1 < 2);
</SCRIPT>
<script language="JavaScript1.2">b()</script>
<script type="application/json">{}</script>
<script>tail()
)JS");
    // Runs of white space, line breaks included, shrink to one space and the ends are trimmed.
    // Named, decimal and hexadecimal references are decoded, the last one, 4E2D, into the three
    // UTF-8 bytes E4 B8 AD.
    EXPECT_EQ(document.title, "Tom & Jerry's page \xE4\xB8\xAD");
    ASSERT_EQ(document.scripts.size(), 5u);
    EXPECT_EQ(document.scripts[0].kind, HtmlScript::Kind::Linked);
    EXPECT_EQ(document.scripts[0].src, "js/lib.js");
    // The body's onload stands where its tag stands, between the linked script and the first
    // inline one. The list gives document order, not running order: the handler itself runs after
    // all the scripts.
    EXPECT_EQ(document.scripts[1].kind, HtmlScript::Kind::BodyOnload);
    EXPECT_EQ(document.scripts[1].code, "start(\"a\")");
    EXPECT_EQ(document.scripts[2].kind, HtmlScript::Kind::Inline);
    EXPECT_EQ(document.scripts[2].code, "\n  var s = \"</div>\" + (1 < 2);\n");
    EXPECT_EQ(document.scripts[2].line, 12u);
    EXPECT_EQ(document.scripts[3].code, "b()");
    EXPECT_EQ(document.scripts[4].code, "tail()\n");  // an unclosed script runs to the end
}

TEST(ParseHtml, ToleratesBrokenMarkup) {
    // Each string breaks off or goes wrong at a different point: in a tag name, an attribute, a
    // title, a comment. The check on the scripts is an upper bound, so whether a cut-off script
    // tag yields an entry is left open here.
    for (const char* html : {"", "<", "<<>>", "<script", "<script src=", "<title>open", "<!-- never closed <script>x()",
                             "< script>x()</script>", "<1>", "<body onload>"}) {
        HtmlDocument document = parseHtml(html);
        EXPECT_TRUE(document.title.empty() || std::string(html) == "<title>open") << html;
        EXPECT_LE(document.scripts.size(), 1u) << html;
    }
    EXPECT_EQ(parseHtml("<title>open").title, "open");
    // A space after the angle bracket makes it plain text, so nothing in this string is a script.
    EXPECT_TRUE(parseHtml("< script>x()</script>").scripts.empty());
}

// ---- Running documents ----

TEST_F(PageTest, RunsScriptsInOrderWithLinkedFilesRelativeToThePage) {
    // The file is written empty and used for its URL. The HTML that runs is the string handed to
    // loadPage below, with its relative sources resolved against this address.
    std::string url = writePage("site/index.html", "");
    // The file starts with a UTF-8 byte order mark, which must not reach the script engine as
    // code. This script also creates the array; if it failed, every later push would fail with it.
    writePage("site/js/first.js", "\xEF\xBB\xBFvar order = ['first'];");
    writePage("shared.js", "order.push('shared');");
    // A port on which nothing listens gives a prompt connection failure without leaving the
    // machine.
    const std::string remote = "http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/remote.js";
    auto page = loadPage(R"JS(<title>Order</title>
<script src="js/first.js"></script>
<script>order.push('inline');</script>
<script src="../shared.js"></script>
<script src="js/missing.js"></script>
<script src=")JS" + remote + R"JS("></script>
<script>order.push('last');</script>)JS",
                         url);
    // The missing file and the unreachable server add nothing to the array, and neither keeps the
    // scripts behind them from running.
    EXPECT_EQ(page->evaluate("order.join(',')").text, "first,inline,shared,last");
    EXPECT_EQ(page->title(), "Order");
    auto console = messages("console");
    ASSERT_EQ(console.size(), 2u);
    EXPECT_NE(console[0].find("Failed to load resource: " + platform::web::resolveURL(url, "js/missing.js")),
              std::string::npos)
        << console[0];
    EXPECT_NE(console[1].find(remote + " (Could not connect to the server.)"), std::string::npos)
        << console[1];
}

TEST_F(PageTest, AFailingScriptIsLoggedWithItsLineAndTheOthersStillRun) {
    auto page = loadPage("<html>\n<script>var a = 1;</script>\n<script>\n\nnotDefined();\n</script>\n"
                         "<script>var b = a + 1;</script>");
    EXPECT_EQ(page->evaluate("b").text, "2");
    auto console = messages("console");
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("script error: ReferenceError"), std::string::npos) << console[0];
    EXPECT_NE(console[0].find("index.html:5)"), std::string::npos) << console[0];
}

TEST_F(PageTest, LoadEventsFollowTheScripts) {
    // The state moves from loading through interactive to complete. The body's onload runs ahead
    // of the first load listener although that listener was added by an earlier script; listeners
    // then follow in the order they were added, so the one from the last script comes at the end.
    auto page = loadPage(R"JS(<script>
var seen = [document.readyState];
document.addEventListener('DOMContentLoaded', function () { seen.push('dom:' + document.readyState); });
window.addEventListener('load', function (e) { seen.push('listener:' + e.type); });
function start(x) { seen.push('body:' + x + ':' + document.readyState); }
</script>
<body onload="start('go')">
<script>window.addEventListener('load', function () { seen.push('late'); });</script>
)JS");
    EXPECT_EQ(page->evaluate("seen.join(' ')").text,
              "loading dom:interactive body:go:complete listener:load late");
    EXPECT_EQ(page->evaluate("document.readyState").text, "complete");
}

TEST_F(PageTest, AnErrorInOneHandlerDoesNotStopTheOthers) {
    auto page = loadPage(R"JS(<script>
var ran = [];
window.onload = function () { ran.push('onload'); throw new Error('first handler failed'); };
window.addEventListener('load', function () { ran.push('listener'); });
</script>)JS");
    // The on-handler runs first and throws, so the listener's entry proves that the dispatch went
    // on after the error.
    EXPECT_EQ(page->evaluate("ran.join(',')").text, "onload,listener");
    ASSERT_EQ(messages("console").size(), 1u);
    EXPECT_NE(messages("console")[0].find("first handler failed"), std::string::npos);
}

// A page keeps what kept its document from loading whole: the first error of its scripts (inline, linked, a
// DOMContentLoaded or load handler) or a linked script that could not be read. An error thrown later (a script the
// host evaluates, a timer) is logged as before and is no error of the load; a page that loaded whole keeps none.
TEST_F(PageTest, ThePagesLoadErrorIsTheFirstOfItsScriptsWhileItLoaded) {
    writePage("site/throws.js", "var before = 1;\nthrow new Error('linked script broken');");
    writePage("site/sound.js", "var sound = 1;");
    const struct {
        const char* name;
        const char* html;
        std::optional<std::string> error;  // a part of the kept error; nothing: none kept
    } cases[] = {
        {"sound", "<script src=\"sound.js\"></script><script>var a = sound + 1;</script>", std::nullopt},
        {"an inline script throws", "<script>var a = 1;</script><script>throw new Error('inline broken');</script>"
                                    "<script>notDefined();</script>",
         "Error: inline broken"},
        {"a linked script throws", "<script src=\"throws.js\"></script><script>notDefined();</script>",
         "Error: linked script broken"},
        {"a linked script is missing", "<script src=\"missing.js\"></script>",
         "its script missing.js could not be read: "},
        {"a load handler throws", "<script>window.onload = function () { throw new Error('handler broken'); };</script>",
         "Error: handler broken"},
        {"a DOMContentLoaded handler throws",
         "<script>document.addEventListener('DOMContentLoaded', function () { null.x; });</script>", "TypeError"},
    };
    const std::string url = writePage("site/index.html", "");
    // Every case loads a new page at the same URL, so sound.js and throws.js are found beside it
    // and missing.js is not. Where a case holds a second failing script, its ReferenceError must
    // not replace the error kept first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = loadPage(c.html, url);
        if (!c.error) {
            EXPECT_FALSE(page->loadError()) << *page->loadError();
        } else {
            ASSERT_TRUE(page->loadError());
            EXPECT_NE(page->loadError()->find(*c.error), std::string::npos) << *page->loadError();
        }
        // Errors after the load are the page's own trouble at that moment, not its load's.
        EXPECT_FALSE(page->evaluate("throw new Error('later')").ok);
        // Setting the timer succeeds; its function throws during runTurn. Both late errors must
        // therefore have happened before the checks below.
        ASSERT_TRUE(page->evaluate("setTimeout(function () { throw new Error('timer'); }, 0)").ok);
        runTurn();
        // For a page that loaded whole, this shows that neither late error was kept. For the
        // others, the presence alone would not tell an old error from a new one, hence the search
        // for "later" in the text.
        EXPECT_EQ(page->loadError().has_value(), c.error.has_value());
        if (c.error) EXPECT_EQ(page->loadError()->find("later"), std::string::npos);
    }
}

TEST_F(PageTest, AnEmptyPageIsReadyForScriptsWithoutLoading) {
    auto page = Page::create("about:blank", &host);
    // Creating a page is enough to evaluate in it: the script context is there, and the document
    // counts as complete although load was never called.
    EXPECT_EQ(page->evaluate("document.readyState + ' ' + location.href + ' ' + (window === this)").text,
              "complete about:blank true");
    // typeof answers "undefined" for a name that does not exist instead of throwing. The two
    // answers joined show that neither helper name is visible to the page's scripts.
    EXPECT_EQ(page->evaluate("typeof __page_navigate + typeof __page_keep").text, "undefinedundefined");
    EXPECT_EQ(page->title(), "");
}

// ---- Events and a finger ----

// A page with a div holding a canvas (page box 10,10 to 60,60) in its body, and `listen(node, capture, action)`,
// which adds a listener for `TYPE` that writes down the node and the phase (^ capturing, = at the target, v bubbling)
// and then does the action: 'stop', 'stopNow' or 'prevent'.
constexpr const char* kEventPage = R"JS(<script>
var seen = [], TYPE = 'click';
var outer = document.createElement('div');
var canvas = document.createElement('canvas');
canvas.width = 50; canvas.height = 50; canvas.style.left = '10px'; canvas.style.top = '10px';
outer.appendChild(canvas);
document.body.appendChild(outer);
canvas.getContext('2d');
function nameOf(node) { return node === window ? 'window' : node === document ? 'document' : node.tagName.toLowerCase(); }
function listen(node, capture, action) {
    node.addEventListener(TYPE, function (e) {
        seen.push(nameOf(e.currentTarget) + ['', '^', '=', 'v'][e.eventPhase]);
        if (action === 'stop') e.stopPropagation();
        if (action === 'stopNow') e.stopImmediatePropagation();
        if (action === 'prevent') e.preventDefault();
    }, capture);
}
function everywhere() {
    [window, document, document.documentElement, document.body, outer, canvas].forEach(function (node) {
        listen(node, true); listen(node, false);
    });
}
</script>)JS";

// The canvas covers 10 to 60 in both directions, so 20,20 hits it and 100,100 falls through to the
// body. At the target, capturing and bubbling listeners both report phase "=", which gives
// "canvas= canvas=". stopPropagation lets the remaining listeners of the same node finish, hence
// "divv divv" without a body entry, while stopImmediatePropagation ends those too.
TEST_F(PageTest, OneDispatchCapturesBubblesStopsAndCancelsAsABrowserDoes) {
    struct Case {
        const char* what;
        const char* type;
        Point at;  // in the viewport (the page is not scrolled)
        // Script run after the page has loaded and before the event is sent. It may add listeners
        // or change the tree, as the case that removes the body does.
        const char* setup;
        const char* seen;
        // What dispatchPointerEvent must return: true when a handler cancelled the event's default
        // action.
        bool cancelled;
    } cases[] = {
        {"every node in both phases, a click on the canvas", "click", {20, 20}, "everywhere()",
         "window^ document^ html^ body^ div^ canvas= canvas= divv bodyv htmlv documentv windowv", false},
        {"a click beside the canvas goes to the body", "click", {100, 100}, "everywhere()",
         "window^ document^ html^ body= body= htmlv documentv windowv", false},
        {"stopPropagation while bubbling", "click", {20, 20},
         "listen(canvas, false); listen(outer, false, 'stop'); listen(document.body, false); listen(outer, false)",
         "canvas= divv divv", false},
        {"stopPropagation while capturing", "click", {20, 20},
         "listen(document, true, 'stop'); listen(canvas, false); listen(window, false)", "document^", false},
        {"stopImmediatePropagation at the target", "mousedown", {20, 20},
         "listen(canvas, false, 'stopNow'); listen(canvas, false); listen(outer, false)", "canvas=", false},
        {"preventDefault at the window cancels", "touchstart", {20, 20}, "listen(window, false, 'prevent')",
         "windowv", true},
        {"a touchcancel cannot be cancelled", "touchcancel", {20, 20}, "listen(canvas, false, 'prevent')", "canvas=",
         false},
        {"an on-handler that returns false cancels, before the listeners", "click", {20, 20},
         "listen(canvas, false); canvas.onclick = function () { seen.push('onclick'); return false; }",
         "onclick canvas=", true},
        {"a listener added twice runs once; a removed one not at all", "mouseup", {20, 20},
         "var f = function () { seen.push('f'); }; canvas.addEventListener(TYPE, f); canvas.addEventListener(TYPE, f);"
         "canvas.addEventListener(TYPE, f, {capture: true}); canvas.removeEventListener(TYPE, f, true);"
         "var g = function () { seen.push('g'); }; canvas.addEventListener(TYPE, g); canvas.removeEventListener(TYPE, g)",
         "f", false},
        {"without an attached body the document's element takes the event", "click", {20, 20},
         "document.documentElement.removeChild(document.body); listen(canvas, false); "
         "listen(document.documentElement, false); listen(document, false)",
         "html= documentv", false},
        {"a listener that throws is logged and the others run", "touchend", {20, 20},
         "canvas.addEventListener(TYPE, function () { throw new Error('broken listener'); }); listen(window, false)",
         "windowv", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = loadPage(kEventPage);
        // TYPE has to be set ahead of the setup, since listen reads it when it adds the listener.
        // In the reverse order the listeners would all wait for a click.
        ASSERT_TRUE(page->evaluate(std::string("TYPE = '") + c.type + "'; " + c.setup).ok);
        EXPECT_EQ(page->dispatchPointerEvent(c.type, 1, c.at), c.cancelled);
        EXPECT_EQ(page->evaluate("seen.join(' ')").text, c.seen);
    }
    auto console = messages("console");
    // The log spans all the cases, and one of them has a throwing listener. A second message would
    // mean that another case failed in its script.
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("broken listener"), std::string::npos) << console[0];
}

// Three canvases, each 100 by 50: two scroll with the page at the same place, 100 from its top,
// and one is fixed at the top of the viewport. The listeners sit on the document, so the log shows
// the target that each event was given.
TEST_F(PageTest, AFingersEventsCarryViewportAndPageCoordinates) {
    auto page = loadPage(R"JS(<script>
var log = [];
function canvasAt(top, fixed) {
    var c = document.createElement('canvas');
    c.width = 100; c.height = 50; c.style.top = top + 'px';
    if (fixed) c.style.position = 'fixed';
    document.body.appendChild(c);
    c.getContext('2d');
    return c;
}
var low = canvasAt(100, false), bar = canvasAt(0, true), under = canvasAt(100, false);
function nameOf(node) { return node === low ? 'low' : node === bar ? 'bar' : node === under ? 'under' : node.tagName; }
function describeTouch(t) {
    return t.identifier + '@' + nameOf(t.target) + ' client ' + t.clientX + ',' + t.clientY + ' page ' + t.pageX + ',' +
           t.pageY;
}
['touchstart', 'touchmove', 'touchend', 'mousedown', 'click'].forEach(function (type) {
    document.addEventListener(type, function (e) {
        var text = type + ' ' + nameOf(e.target);
        if (e.changedTouches) {
            text += ' [' + e.touches.length + ' down; ' + describeTouch(e.changedTouches.item(0)) + ']';
        } else {
            text += ' client ' + e.clientX + ',' + e.clientY + ' page ' + e.pageX + ',' + e.pageY + ' button ' + e.button;
        }
        log.push(text);
    });
});
</script>)JS");
    // With 80 scrolled, the touch at 15,30 is at 15,110 on the page, inside both scrolling
    // canvases, which reach from 100 to 150. The fixed one covers viewport 0 to 50 and so holds
    // the point as well. The canvas added last wins. At 15,5 the page point is 15,85, above the
    // scrolling canvases, and the fixed one alone is hit.
    page->setScrollPosition({0, 80});
    // The page's point is the viewport's plus the scroll position; the topmost canvas there takes the touch, and a
    // touch's events keep going to the element it started on.
    EXPECT_FALSE(page->dispatchPointerEvent("touchstart", 7, {15, 30}));
    EXPECT_FALSE(page->dispatchPointerEvent("touchmove", 7, {15, 5}));
    // The lifted finger is gone from touches, so the log says 0 down, but it is still the entry in
    // changedTouches.
    EXPECT_FALSE(page->dispatchPointerEvent("touchend", 7, {15, 5}));
    // A mouse event goes to what lies under its own point: the fixed canvas at the viewport's top.
    EXPECT_FALSE(page->dispatchPointerEvent("mousedown", 7, {15, 5}));
    EXPECT_FALSE(page->dispatchPointerEvent("click", 7, {15, 5}));
    EXPECT_EQ(page->evaluate("log.join(' | ')").text,
              "touchstart under [1 down; 7@under client 15,30 page 15,110] | "
              "touchmove under [1 down; 7@under client 15,5 page 15,85] | "
              "touchend under [0 down; 7@under client 15,5 page 15,85] | "
              "mousedown bar client 15,5 page 15,85 button 0 | "
              "click bar client 15,5 page 15,85 button 0");
    // Beside every canvas: the body.
    page->evaluate("log = []");
    // x = 150 lies to the right of all three canvases, which end at 100. The page's y is 300 + 80
    // = 380.
    page->dispatchPointerEvent("click", 8, {150, 300});
    EXPECT_EQ(page->evaluate("log[0]").text, "click BODY client 150,300 page 150,380 button 0");
}

TEST_F(PageTest, LayoutGivesTheContentSizeAndScrollingMovesThePage) {
    auto page = loadPage(R"JS(<script>
var scrolls = [];
window.addEventListener('scroll', function (e) {
    scrolls.push((e.target === document ? 'document' : 'other') + ' ' + window.scrollX + ',' + window.scrollY + ' ' +
                 window.pageXOffset + ',' + window.pageYOffset);
});
</script>)JS");
    EXPECT_EQ(page->contentSize(), (Size{0, 0}));
    const int before = host.layoutChanges;
    // Two style changes in one evaluation must lead to a single notice. Telling the host on each
    // assignment would count two.
    page->evaluate("document.body.style.height = '900px'; document.body.style.width = '200px'");
    EXPECT_EQ(host.layoutChanges, before + 1) << "told once, after the script";
    EXPECT_EQ(page->contentSize(), (Size{200, 900}));
    page->evaluate("document.body.style.height = '900px'; var x = 1");
    EXPECT_EQ(host.layoutChanges, before + 1) << "the same value is no change";

    // Canvases that scroll with the page count with their boxes; fixed or hidden ones do not.
    page->evaluate("var c = document.createElement('canvas'); c.width = 300; c.height = 100; c.style.left = '10px';"
                   "c.style.top = '950px'; document.body.appendChild(c); c.getContext('2d');"
                   "var f = document.createElement('canvas'); f.width = 2000; f.height = 2000;"
                   "f.style.position = 'fixed'; document.body.appendChild(f); f.getContext('2d');");
    // The scrolling canvas ends at 10 + 300 = 310 across and 950 + 100 = 1050 down, past the
    // body's 200 by 900 on both sides. The fixed canvas of 2000 by 2000 would dominate the size if
    // it counted.
    EXPECT_EQ(page->contentSize(), (Size{310, 1050}));
    EXPECT_EQ(host.layoutChanges, before + 2);
    // Without the canvas the size falls back to the body's own, which shows that the content size
    // can shrink and that shrinking is reported too.
    page->evaluate("c.style.display = 'none'");
    EXPECT_EQ(page->contentSize(), (Size{200, 900}));
    EXPECT_EQ(host.layoutChanges, before + 3);

    page->setScrollPosition({0, 250});
    page->setScrollPosition({0, 250});  // no move, no event
    page->setScrollPosition({5, 0});
    EXPECT_EQ(page->scrollPosition(), (Point{5, 0}));
    // Read without a turn of the run loop, so the scroll event is sent from within
    // setScrollPosition, after the new position is visible to script. Both pairs of script
    // properties must agree.
    EXPECT_EQ(page->evaluate("scrolls.join(' / ')").text, "document 0,250 0,250 / document 5,0 5,0");
}

// ---- Navigation ----

TEST_F(PageTest, EveryWayOfNavigatingReachesTheHostWithTheTextAsWritten) {
    auto page = loadPage("<title>t</title>", "file:///app/pages/history.html?x=1#top");
    // These addresses are messages to the host as much as links. Upper and lower case, percent
    // escapes, a trailing "&" and even a raw space must arrive unchanged, because the host may
    // parse the text itself.
    page->evaluate("window.location = 'iosapp:readapp:7x'");
    page->evaluate("document.location = 'iosapp:next:right'");
    page->evaluate("location.href = 'IOSAPP:Next:Left'");
    page->evaluate("location = 'kestreljsbridge://oauth/login?p0=a%20b&'");
    page->evaluate("location.assign('http://example.com/a b')");
    page->evaluate("location.replace('other.html')");  // relative: resolved against the page
    // A bare fragment replaces the page's own fragment and keeps its query: "?x=1#top" becomes
    // "?x=1#frag". The reload after it reports "#top" again, since the navigation before it did
    // not move the page.
    page->evaluate("document.location.href = '#frag'");
    page->evaluate("location.reload()");
    EXPECT_EQ(host.urls(), (std::vector<std::string>{"iosapp:readapp:7x", "iosapp:next:right", "IOSAPP:Next:Left",
                                                     "kestreljsbridge://oauth/login?p0=a%20b&",
                                                     "http://example.com/a b", "file:///app/pages/other.html",
                                                     "file:///app/pages/history.html?x=1#frag",
                                                     "file:///app/pages/history.html?x=1#top"}));
    for (auto& n : host.navigations) EXPECT_EQ(n.source, PageHost::NavigationSource::Location);
    // The page itself stays where it is; the host decides what a navigation does.
    EXPECT_EQ(page->evaluate("location.href").text, "file:///app/pages/history.html?x=1#top");
    // A file URL has no host, which leaves the empty part between the first two bars.
    EXPECT_EQ(page->evaluate("[location.protocol, location.host, location.pathname, location.search, "
                             "location.hash, String(location), document.URL === location.href].join('|')")
                  .text,
              "file:||/app/pages/history.html|?x=1|#top|file:///app/pages/history.html?x=1#top|true");
}

TEST_F(PageTest, LocationPartsOfAnHttpPage) {
    // The user name is left out of host and hostname, the port belongs to host but not to
    // hostname, and the capital letter in the name is kept as written.
    auto page = Page::create("https://user@Example.com:8443/a/b.html?q=1#h", &host);
    EXPECT_EQ(page->evaluate("[location.protocol, location.host, location.hostname, location.port, "
                             "location.pathname, location.search, location.hash, document.domain].join('|')")
                  .text,
              "https:|Example.com:8443|Example.com|8443|/a/b.html|?q=1|#h|Example.com");
}

TEST_F(PageTest, AFrameNavigatesWhenAttachedWithASourceAndThenGetsALoadEvent) {
    auto page = loadPage("<title>t</title>");
    // A frame navigates once it is both in the document and has a source, whichever comes second.
    // The script goes through the combinations: never attached, source first, attached first, and
    // attached along with a parent.
    page->evaluate(R"JS(
var loads = [];
var detached = document.createElement('iframe');
detached.src = 'never:attached';           // not in the document: no navigation
var first = document.createElement('IFRAME');
first.style.display = 'none';
first.src = 'kestreljsbridge://log/d?p0=1&';
first.onload = function () { loads.push('first'); this.parentNode.removeChild(this); };
document.body.appendChild(first);          // navigates now
var second = document.createElement('iframe');
document.documentElement.appendChild(second);  // attached without a source: nothing yet
second.setAttribute('src', 'sendhttpurl://x/y?');  // navigates now
second.addEventListener('load', function () { loads.push('second'); });
var holder = document.createElement('div');
var inner = document.createElement('iframe');
inner.src = 'iosapp:inner';
holder.appendChild(inner);                 // holder is not attached: nothing yet
document.body.appendChild(holder);         // attaching the holder attaches the frame
)JS");
    EXPECT_EQ(host.urls(), (std::vector<std::string>{"kestreljsbridge://log/d?p0=1&", "sendhttpurl://x/y?", "iosapp:inner"}));
    for (auto& n : host.navigations) EXPECT_EQ(n.source, PageHost::NavigationSource::Frame);
    // The navigations have already reached the host, but no load event has. The body holds two
    // children, the first frame and the holder; the second frame hangs on the document's root
    // element instead.
    EXPECT_EQ(page->evaluate("loads.length + ' ' + document.body.childNodes.length").text, "0 2");
    runTurn();  // the frames' load events come from the run loop
    // The first frame removes itself in its own load handler, which leaves the holder. Removing a
    // frame there must not disturb the load event of the next one.
    EXPECT_EQ(page->evaluate("loads.join(',') + ' ' + document.body.childNodes.length").text, "first,second 1");
}

TEST_F(PageTest, TheHostMayEvaluateInThePageWhileItsScriptNavigates) {
    // The bridge pattern: the page's call navigates, the host answers by evaluating a setter in the page, and the
    // page's call reads the answer before it returns.
    auto page = loadPage(R"JS(<script>
var SendCmd = { value: undefined, setReturnValue: function (v) { this.value = v; } };
function callNative(name) {
  var frame = document.createElement('iframe');
  frame.src = 'kestreljsbridge://native/' + name + '?';
  document.body.appendChild(frame);
  var answer = SendCmd.value;
  SendCmd.value = undefined;
  return answer;
}
</script>)JS");
    // Runs inside the page's appendChild call, so evaluate is entered again while the outer
    // evaluation is still active. If the host were told later, callNative would read an undefined
    // value.
    host.onNavigate = [](Page& target, const std::string& url) {
        // Takes everything behind the last slash, the question mark included, which is why the
        // answers below read "one?" and "two?".
        std::string name = url.substr(url.rfind('/') + 1);
        target.evaluate("SendCmd.setReturnValue('answer for " + name + "')");
    };
    EXPECT_EQ(page->evaluate("callNative('one') + ' / ' + callNative('two')").text,
              "answer for one? / answer for two?");
}

TEST_F(PageTest, AClosedPageReachesNothingOutside) {
    auto page = loadPage("<title>t</title>");
    // The timer is set before the page closes and is due after 10 ms. The clock then moves by a
    // whole second, so an uncancelled timer would certainly have fired.
    page->evaluate("setTimeout(function () { location = 'late:timer'; }, 10)");
    page->close();
    page->evaluate("location = 'after:close'");
    clock->advance(1);
    EXPECT_TRUE(host.navigations.empty());
    EXPECT_EQ(page->evaluate("1 + 1").text, "2");  // evaluation still works
    EXPECT_EQ(page->pendingTimers(), 0u);
}

// ---- Console, alert, document ----

TEST_F(PageTest, ConsoleAndAlertAreLoggedAndAlertsRecorded) {
    // console.log joins its arguments with spaces, and console.error goes to the same log. An
    // alert without an argument gives an empty message, whereas an explicit undefined is turned
    // into the word.
    auto page = loadPage("<script>console.log('a', 1, null, {}); console.error('bad'); alert('hello'); alert();"
                         "alert(undefined);</script>");
    EXPECT_EQ(messages("console"), (std::vector<std::string>{"a 1 null [object Object]", "bad"}));
    EXPECT_EQ(messages("alert"), (std::vector<std::string>{"hello", "", "undefined"}));
    EXPECT_EQ(page->alerts(), (std::vector<std::string>{"hello", "", "undefined"}));
    EXPECT_EQ(host.alerts, page->alerts());
}

TEST_F(PageTest, DocumentTitleElementsAndCookies) {
    auto page = loadPage("<title>First</title>");
    EXPECT_EQ(page->evaluate("document.title").text, "First");
    page->evaluate("document.title = 'Changed'");
    EXPECT_EQ(page->title(), "Changed");
    // An element is found by its id once it is attached, whether the id was set as a property or
    // as an attribute. Attribute values come back as text, and an absent one as null. The two
    // failures are putting a node inside itself and removing a grandchild through the body, which
    // is not its parent.
    EXPECT_EQ(page->evaluate(R"JS(
var d = document.createElement('div');
d.id = 'box';
var found = [document.getElementById('box') === null];
document.body.appendChild(d);
var span = document.createElement('span');
span.setAttribute('id', 'inner');
span.setAttribute('data-x', 5);
d.appendChild(span);
found.push(document.getElementById('box') === d, document.getElementById('inner') === span,
           span.getAttribute('data-x'), String(span.getAttribute('none')), span.parentNode === d, d.tagName);
try { d.appendChild(d); } catch (e) { found.push(e.message.split(':')[0]); }
try { document.body.removeChild(span); } catch (e) { found.push(e.message.split(':')[0]); }
found.join(' ')
)JS")
                  .text,
              "true true true 5 null true DIV HierarchyRequestError NotFoundError");
    // Assigning a cookie adds to the store instead of replacing it. Setting a again changes the
    // value and keeps its place ahead of b, spaces around name and value are trimmed, and the path
    // is not read back.
    EXPECT_EQ(page->evaluate("document.cookie = 'a=1; path=/'; document.cookie = 'b = two'; "
                             "document.cookie = 'a=3'; document.cookie")
                  .text,
              "a=3; b=two");
    EXPECT_EQ(page->evaluate("document.cookie = 'a=; max-age=0'; document.cookie").text, "b=two");
}

// ---- Timers ----

TEST_F(PageTest, TimersRunOnTheVirtualClockOnly) {
    auto page = loadPage(R"JS(<script>
var fired = [];
setTimeout(function (a, b) { fired.push('t100:' + a + b); }, 100, 'x', 'y');
var cancelled = setTimeout(function () { fired.push('cancelled'); }, 50);
clearTimeout(cancelled);
setTimeout("fired.push('string')", 200);
var ticks = 0;
var interval = setInterval(function () { ticks++; if (ticks === 3) clearInterval(interval); }, 30);
setTimeout(function () { throw new Error('timer failed'); }, 10);
</script>)JS");
    // A turn of the run loop does not move the clock, so a timer with a real delay stays pending.
    runTurn();
    EXPECT_EQ(page->evaluate("fired.length + ' ' + ticks").text, "0 0");
    // The clock counts in seconds and the script's delays in milliseconds. At 99 ms the interval
    // has fired at 30, 60 and 90 and stopped itself, and the 100 ms timer is still one step away.
    // The expected text starts with a space because nothing has been pushed yet.
    clock->advance(0.099);
    EXPECT_EQ(page->evaluate("fired.join(',') + ' ' + ticks").text, " 3");
    clock->advance(0.001);
    EXPECT_EQ(page->evaluate("fired.join(',')").text, "t100:xy");
    clock->advance(1);
    EXPECT_EQ(page->evaluate("fired.join(',') + ' ' + ticks").text, "t100:xy,string 3");
    // Timers that fired, threw or were cleared must all leave the count, or it would not return to
    // zero.
    EXPECT_EQ(page->pendingTimers(), 0u);
    ASSERT_EQ(messages("console").size(), 1u);
    EXPECT_NE(messages("console")[0].find("timer failed"), std::string::npos);
}

TEST_F(PageTest, ZeroDelayTimersWaitForTheRunLoopAndIntervalsHaveAFloor) {
    auto page = loadPage("<title>t</title>");
    page->evaluate("var n = 0; setTimeout(function () { n += 100; }, 0); setTimeout(function () { n += 1; }, -5);"
                   "var i = setInterval(function () { n += 1000; }, 0);");
    EXPECT_EQ(page->evaluate("n").text, "0");
    runTurn();
    // The zero and the negative delay both fire in this turn, 100 + 1. The interval of 0 does not,
    // since its delay is raised to the floor.
    EXPECT_EQ(page->evaluate("n").text, "101");
    clock->advance(0.01);  // the interval fires every 4 ms at most
    // Within 10 ms the interval fires at 4 and at 8, which adds 2 x 1000 to 101.
    EXPECT_EQ(page->evaluate("n").text, "2101");
    page->evaluate("clearInterval(i)");
    clock->advance(1);
    EXPECT_EQ(page->evaluate("n").text, "2101");
}

// ---- localStorage ----

TEST_F(PageTest, LocalStoragePersistsPerOrigin) {
    // Creating the page is enough to reach its storage, so no document is loaded in this test.
    auto a = Page::create("http://plaza.example.com/", &host);
    EXPECT_EQ(a->evaluate("localStorage.getItem('token') === null").text, "true");
    a->evaluate("localStorage.setItem('token', 'abc'); localStorage.other = 42; localStorage.setItem('gone', 1);"
                "localStorage.removeItem('gone');");
    // Another page of the same origin (a later load, or another web view) sees the items, in the order set.
    auto b = Page::create("http://PLAZA.example.com:80/other/page.html", &host);
    // The host's case and the default port 80 make no difference to the origin. Assigning a
    // property is the same as setItem, and the number comes back as text. key(2) is null and the
    // missing item undefined, and join turns both into empty parts.
    EXPECT_EQ(b->evaluate("[localStorage.getItem('token'), localStorage.other, localStorage.length, "
                          "localStorage.key(0), localStorage.key(1), localStorage.key(2), 'token' in localStorage, "
                          "localStorage.missing].join('|')")
                  .text,
              "abc|42|2|token|other||true|");
    // Other origins do not.
    for (const char* url : {"https://plaza.example.com/", "http://plaza.example.com:8080/", "file:///pages/a.html"}) {
        // One differs from the first page by scheme, one by port and one is a file page.
        auto other = Page::create(url, &host);
        EXPECT_EQ(other->evaluate("localStorage.length").text, "0") << url;
    }
    // The items are in the home's Library folder.
    auto file = home.path() / "Library/WebKit/LocalStorage/http_plaza.example.com_0.localstorage";
    auto stored = readPropertyList(testsupport::readFile(file));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(*stored, Value(Dictionary{{"token", "abc"}, {"other", "42"}}));

    b->evaluate("delete localStorage.other; localStorage.clear === undefined");
    // The first page was created before the change and sees it at once, so the two pages work on
    // shared items and not on copies of their own.
    EXPECT_EQ(a->evaluate("localStorage.length").text, "1");
    b->evaluate("localStorage.clear()");
    EXPECT_EQ(a->evaluate("localStorage.length").text, "0");
}

TEST_F(PageTest, AnOpaqueOriginKeepsItsStorageInMemoryOnly) {
    auto blank = Page::create("about:blank", &host);
    blank->evaluate("localStorage.setItem('k', 'v')");
    EXPECT_EQ(blank->evaluate("localStorage.getItem('k')").text, "v");
    auto other = Page::create("about:blank", &host);
    // Two pages with the same about:blank address do not share items, unlike two pages of one http
    // origin.
    EXPECT_EQ(other->evaluate("localStorage.length").text, "0");
    EXPECT_FALSE(fileExists(home.path() / "Library/WebKit"));
}

TEST_F(PageTest, ADamagedStorageFileIsAnErrorAndIsLeftAlone) {
    auto file = home.path() / "Library/WebKit/LocalStorage/file__0.localstorage";
    testsupport::writeFile(file, "not a property list");
    // The damaged file does not keep the page from loading. The error shows up when script uses
    // the storage, as an exception that it can catch.
    auto page = loadPage("<title>t</title>");
    // The first 30 characters are the fixed beginning of the message, up to and including the
    // space; what follows is not compared.
    EXPECT_EQ(page->evaluate("try { localStorage.setItem('a', 'b'); 'stored' } catch (e) { e.message }").text.substr(0, 30),
              "localStorage: damaged storage ");
    EXPECT_EQ(page->evaluate("localStorage.getItem('a')").text, "");  // an error answers ""
    // Replacing the file with a fresh one would destroy whatever could still be recovered from it,
    // so the failed write must leave every byte in place.
    EXPECT_EQ(testsupport::readFile(file), "not a property list");
}

TEST_F(PageTest, LocalStorageWithoutAHomeFolderIsAnError) {
    // The home is cleared before the page exists, so no storage can have been opened from it
    // earlier. Even a read must then fail with a message, not answer as if the storage were empty.
    Home::clear();
    auto page = loadPage("<title>t</title>");
    EXPECT_EQ(page->evaluate("try { localStorage.getItem('a'); 'read' } catch (e) { e.message }").text,
              "localStorage: local storage needs a home folder, and none is set");
}

}  // namespace
