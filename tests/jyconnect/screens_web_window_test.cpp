// The SDK web window: the page bridge, the slide of the other windows, load errors, the local page, bar buttons.

#include "platform/foundation/bundle.h"
#include "tests/jyconnect/screens_fixture.h"

#include "JYApi/jy_api_datastore.h"
#include "jyconnect/jy_web_view_kit.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/net/url_error.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"
#include "tests/support/keep_png.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

using jytest::ScreensTest;

// Turns each load or close callback into one short text, in the order received. Tests compare the
// whole vector, so a missing, repeated or reordered callback fails as clearly as a wrong code.
class Owner : public KSWebViewKitDelegate {
public:
    std::vector<std::string> heard;
    void webViewKitDidFinishedWithError(KSWebViewKit&, const std::optional<platform::Error>& e) override {
        // A close without an error is kept as "finished -" and one with error code 5 as "finished
        // 5", so the two ends can be told apart.
        heard.push_back("finished " + (e ? std::to_string(e->code) : std::string("-")));
    }
    void webViewKitDidLoadWithContentError(KSWebViewKit&, const platform::Error& e) override {
        heard.push_back("content " + std::to_string(e.code));
    }
    void webViewKitDidLoadWithNetworkError(KSWebViewKit&, const platform::Error& e) override {
        heard.push_back("network " + std::to_string(e.code));
    }
};

// Fixture for tests of KSWebViewKit against a loopback server that gives content for "/page"
// alone. The kit takes its delegate as a weak pointer, so the fixture's owner_ is what keeps the
// recorder alive for the whole test.
class WebWindow : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        startServer([](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/page") {
                res.set_content("<html><head><title>Page</title></head><body><script>var clicked = 0;</script>"
                                "</body></html>",
                                "text/html");
            }
        });
        owner_ = std::make_shared<Owner>();
    }
    // Opens a new kit on "/page" with an empty title, then settles so the load is over when the
    // caller gets it. The caller must hold the returned pointer. The check inside is an EXPECT
    // because gtest's ASSERT macros need a function that returns void.
    std::shared_ptr<KSWebViewKit> openPage() {
        auto kit = std::make_shared<KSWebViewKit>(server_->baseURL() + "/page", "", owner_);
        EXPECT_TRUE(kit->open());
        settle();
        return kit;
    }
    // Runs the script in the kit's page and gives its result as text, so a number compares as
    // "42". The kit must be open, since its view controller is null once the window has closed.
    std::string evaluate(KSWebViewKit& kit, const std::string& script) {
        return kit.webViewController()->webview()->stringByEvaluatingJavaScriptFromString(script);
    }
    std::shared_ptr<Owner> owner_;
};

// Bridge operations arrive as navigations to the KSWebViewKit scheme: the operation's name stands
// where a host would, its arguments are the path components. The test sends some from the page's
// own script and puts the rest straight to the kit, where the answer false means the navigation
// was stopped.
TEST_F(WebWindow, PageBridgeRunsOnlyTheTextOperationsAndNeverLoads) {
    auto kit = openPage();
    auto& screen = *kit->webViewController();
    EXPECT_EQ(screen.navigationItem().title, "Page");  // the page's title when the opener gave none
    const std::string pageURL = screen.webview()->page()->url();

    // The title is checked without settling, so the operation must take effect while the script is
    // still being evaluated. The argument is unescaped on the way, from "Hello%20World" to "Hello
    // World".
    evaluate(*kit, "location.href = 'KSWebViewKit://setNavigationTitle-/Hello%20World'");
    EXPECT_EQ(screen.navigationItem().title, "Hello World");
    // The scheme also matches in lower case, and components beyond the one argument this operation
    // takes are ignored: "/Lower/extra/parts" sets "Lower".
    evaluate(*kit, "location.href = 'kswebviewkit://setNavigationTitle-/Lower/extra/parts'");
    EXPECT_EQ(screen.navigationItem().title, "Lower");
    // Settling first gives a wrongly started load the time to replace the page. After that the URL
    // must be unchanged, and the page's own variable must still be a number, not "undefined".
    settle();
    EXPECT_EQ(screen.webview()->page()->url(), pageURL);  // no bridge URL was loaded
    EXPECT_EQ(evaluate(*kit, "typeof clicked"), "number");

    // Too few components leave the arguments empty; operations that are not text operations are refused.
    auto ask = [&](const std::string& url) {
        return kit->webViewControllerShouldStartLoad(screen, platform::URLRequest(url),
                                                     platform::WebViewNavigationType::Other);
    };
    EXPECT_EQ(ask("KSWebViewKit://setNavigationTitle-"), false);
    EXPECT_EQ(screen.navigationItem().title, "");
    for (const char* forged : {"KSWebViewKit://openWithUrl-webTitle-delegate-/http%3A%2F%2Fevil/x",
                               "KSWebViewKit://loadURL-webTitle-delegate-/http%3A%2F%2Fevil/x",
                               "KSWebViewKit://open", "KSWebViewKit://onClickBarButton-/x", "KSWebViewKit://dealloc"}) {
        EXPECT_EQ(ask(forged), false) << forged;
    }
    // A refusal alone would not show that the operation stayed unrun, so the window must still be
    // there and the requested address must still be the first page's.
    EXPECT_NE(kit->window(), nullptr);
    EXPECT_EQ(screen.requestURLStr(), server_->baseURL() + "/page");

    // A bar button runs its script in the page when tapped.
    EXPECT_EQ(ask("KSWebViewKit://setRightNavigationBarButton-bindingJS-/Go/clicked%20%3D%2042"), false);
    auto right = screen.navigationItem().rightBarButtonItem;
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->title, "Go");
    // The page starts with clicked at 0 and the bound script unescapes to "clicked = 42", so
    // reading 42 afterwards shows that the tap ran it in this page.
    right->trigger();
    EXPECT_EQ(evaluate(*kit, "clicked"), "42");
    EXPECT_EQ(ask("KSWebViewKit://setLeftNavigationBarButton-bindingJS-/%E5%8F%96%E6%B6%88/x"), false);
    // With this title the left button becomes the system's Cancel item, so the check is on the
    // item's kind and not on its title.
    EXPECT_EQ(screen.navigationItem().leftBarButtonItem->systemItem, platform::BarButtonSystemItem::Cancel);
    // Switches travel as the words YES and NO, in the order of the operation's name: the first
    // hides the bar, the second is for the animation.
    EXPECT_EQ(ask("KSWebViewKit://setNavigationBarHidden-animated-/YES/NO"), false);
    EXPECT_TRUE(screen.navigationController()->isNavigationBarHidden());

    // Other navigations go to the owner's question (yes without an answer).
    EXPECT_EQ(ask(server_->baseURL() + "/other"), true);
}

// The bar as a person sees it: "关闭" drawn in the system blue on the bar's picture, and the picture light enough
// everywhere for that blue to read (about 4:1, as much as white gives). The bar's first and last points above its
// rule hold nothing but the picture.
TEST_F(WebWindow, TheCloseButtonsTitleReadsOnTheBar) {
    auto kit = openPage();
    auto& bar = kit->webViewController()->navigationController()->navigationBar();
    ASSERT_NE(bar.backgroundImage(), nullptr);
    auto picture = platform::captureScreen();
    ASSERT_TRUE(picture);
    // Relative luminance as WCAG defines it: each sRGB channel, from 0 to 1, is made linear and
    // then weighted, so black gives 0 and white gives 1. The blue 0, 122, 255 comes to about 0.21,
    // and its contrast with white is 1.05 / 0.26, about 4.0.
    auto luminance = [](double r, double g, double b) {
        auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    const platform::Color blue = platform::Color::systemBlue();
    const double title = luminance(blue.red, blue.green, blue.blue);
    const double scale = platform::Screen::main().scale();
    // Both rectangles are taken out of their views' own coordinates, because pixel() reads the
    // captured screen and needs positions measured from its corner.
    const platform::Rect barFrame = bar.convertRectTo(bar.bounds(), nullptr);
    const platform::Rect close = bar.buttonViews().front()->convertRectTo(bar.buttonViews().front()->bounds(), nullptr);
    const auto& rgba = picture->rgba();
    // Takes a position in points and finds its pixel in rows of four bytes each. At scale 2 on a
    // picture 640 pixels wide, the point (10, 5) is pixel (20, 10), at byte (10 * 640 + 20) * 4 =
    // 25680. The point must lie inside the picture.
    auto pixel = [&](double x, double y) {
        const std::size_t at =
            (static_cast<std::size_t>(y * scale) * picture->pixelWidth() + static_cast<std::size_t>(x * scale)) * 4;
        return std::array<int, 3>{rgba[at], rgba[at + 1], rgba[at + 2]};
    };
    std::size_t blueDots = 0;
    // Half-point steps visit each pixel at scale 2; at scale 1 a pixel is counted more than once.
    // Only the exact blue counts, so softened edges of the glyphs add nothing.
    for (double y = close.minY(); y < close.maxY(); y += 0.5) {
        for (double x = close.minX(); x < close.maxX(); x += 0.5) {
            if (pixel(x, y) == std::array<int, 3>{0, 122, 255}) ++blueDots;
        }
    }
    EXPECT_GT(blueDots, 20u);  // the title is drawn, in the blue
    // Starts above 21, the highest contrast the formula can give, so the first pixel read always
    // replaces it. The picture's luminance is the numerator: a pixel darker than the blue gives
    // less than 1 and fails too.
    double lowest = 100;
    // Two rows at the top and one just above the rule at the bottom are read, because the title
    // and button would spoil the measure in the rows between.
    for (double y : {barFrame.minY(), barFrame.minY() + 1, barFrame.maxY() - 2}) {
        for (double x = barFrame.minX(); x < barFrame.maxX(); x += 0.5) {
            const auto [r, g, b] = pixel(x, y);
            lowest = std::min(lowest, (luminance(r / 255.0, g / 255.0, b / 255.0) + 0.05) / (title + 0.05));
        }
    }
    // White itself gives only about 4.02 against this blue, so the limit leaves the picture very
    // little room to be darker than white.
    EXPECT_GE(lowest, 4.0);
}

// Covers the full close: the slide, the return of the other windows, the key window and the one
// report to the owner. The kit must put back just the windows it moved when it opened.
TEST_F(WebWindow, ClosingSlidesOnceAndBringsBackExactlyTheWindowsItMoved) {
    auto kit = openPage();
    const double width = platform::Screen::main().bounds().width();
    EXPECT_EQ(appWindow_->frame().origin.x, width);  // slid off while the kit is shown
    EXPECT_EQ(kit->window()->frame().origin.x, 0);
    EXPECT_TRUE(kit->window()->isKeyWindow());

    // A window opened while the kit is shown is not the kit's to move.
    auto later = platform::Window::make(platform::Screen::main().bounds());
    later->makeKeyAndVisible();
    // Showing the later window made it key, so the kit's window takes that back before closing.
    // The check after the slide then shows that the kit hands key status to the application's
    // window and not to the newest one.
    kit->window()->makeKeyWindow();

    // The second call comes while the first slide is still running. It must neither start another
    // slide nor report again, which the single "finished -" below proves.
    kit->doClose();
    kit->doClose();
    EXPECT_TRUE(kit->isClosing());
    pass();
    EXPECT_EQ(kit->window(), nullptr);
    EXPECT_FALSE(kit->isClosing());
    EXPECT_EQ(appWindow_->frame().origin.x, 0);
    // The later window started at 0 and was never slid off, so moving it back along with the
    // application's window would leave it away from 0.
    EXPECT_EQ(later->frame().origin.x, 0);
    EXPECT_TRUE(appWindow_->isKeyWindow());
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"finished -"});
    kit->doClose();  // nothing without a window
    pass();
    EXPECT_EQ(appWindow_->frame().origin.x, 0);
}

// The system's own windows are never slid: an alert up when the window opens stays where it is, over the screen, and
// takes its button where it is drawn; so does one shown meanwhile, and the keyboard stays where it rests.
TEST_F(WebWindow, AnAlertUpWhenTheWindowOpensStaysWhereItWas) {
    platform::Keyboard::show();
    // Lets the keyboard finish rising, so the frame kept next is where it rests and not a point of
    // its animation.
    clock_->advance(platform::Keyboard::kAnimationDuration);
    const platform::Rect keyboard = platform::Keyboard::drawnFrame();
    // Starts at -1 because 0 is a real answer, the index of the alert's only button.
    int clicked = -1;
    // Writes the tapped index through a reference to the test's local variable, so that variable
    // must outlive the delegate.
    class Delegate : public platform::AlertViewDelegate {
    public:
        explicit Delegate(int& clicked) : clicked_(clicked) {}
        void alertViewClickedButtonAtIndex(platform::AlertView&, int index) override { clicked_ = index; }
        int& clicked_;
    };
    auto delegate = std::make_shared<Delegate>(clicked);
    auto alert = platform::AlertView::make("Up", "before the window", delegate, "OK");
    alert->show();
    ASSERT_NE(alert->window(), nullptr);
    // Kept here: the alert's window goes once its button is tapped.
    auto alertWindow = std::static_pointer_cast<platform::Window>(alert->window()->shared_from_this());
    const platform::Rect alertFrame = alertWindow->frame();

    auto kit = openPage();
    const double width = platform::Screen::main().bounds().width();
    // Shows that the slide really took place; without it the unmoved alert and keyboard below
    // would prove nothing.
    EXPECT_EQ(appWindow_->frame().origin.x, width);  // the application's window slid off
    EXPECT_EQ(alertWindow->frame(), alertFrame) << "the alert stays where it was";
    EXPECT_EQ(platform::Keyboard::drawnFrame(), keyboard);
    // Set SLIDE_PNG_DIR to keep the screen: the alert over the JY-connect window, the keyboard beneath it.
    testsupport::keepPng("SLIDE_PNG_DIR", platform::captureScreen(), "jy_window_under_an_alert.png");
    auto later = platform::AlertView::make("Later", "while the window is up", nullptr, "OK");
    later->show();
    ASSERT_NE(later->window(), nullptr);
    auto laterWindow = std::static_pointer_cast<platform::Window>(later->window()->shared_from_this());
    const platform::Rect laterFrame = laterWindow->frame();

    // The alert still takes its button where a person sees it.
    later->clickButtonAtIndex(0);
    // The later alert lies over the first one. Time must pass for it to go before the first alert
    // is on top again and can take a touch.
    clock_->advance(1);
    ASSERT_EQ(platform::AlertView::topAlert(), alert);
    auto button = platform::findViewNamed(*alertWindow, "OK");
    ASSERT_NE(button, nullptr);
    // A touch is sent to the button as drawn instead of calling the alert's click method, so an
    // alert window that had been moved or covered would fail here.
    EXPECT_TRUE(platform::tap(*button).delivered());
    EXPECT_EQ(clicked, 0);

    kit->doClose();
    pass();
    EXPECT_EQ(appWindow_->frame().origin.x, 0);
    EXPECT_EQ(alertWindow->frame(), alertFrame);
    // The later alert is already dismissed by now; the shared pointer taken above keeps its window
    // alive so that its frame can still be read.
    EXPECT_EQ(laterWindow->frame(), laterFrame);
    EXPECT_EQ(platform::Keyboard::drawnFrame(), keyboard);
    // The keyboard's state is static and outlives the test, so it is put away, with time for its
    // animation, before the next test begins.
    platform::Keyboard::hide();
    clock_->advance(1);
}

// The window goes only at the finished end of the slide named "moveOutOfFrame".
TEST_F(WebWindow, OnlyTheFinishedSlideOutClosesTheWindow) {
    auto kit = openPage();
    // Two ends that must not close: the slide in, though finished, and the slide out when it was
    // cut short. The finished slide out then removes window and controller at once, with no time
    // passing.
    kit->animationFinished("moveIntoFrame", true);
    kit->animationFinished("moveOutOfFrame", false);
    ASSERT_NE(kit->window(), nullptr);
    EXPECT_NE(kit->webViewController(), nullptr);
    kit->animationFinished("moveOutOfFrame", true);
    EXPECT_EQ(kit->window(), nullptr);
    EXPECT_EQ(kit->webViewController(), nullptr);
    EXPECT_TRUE(appWindow_->isKeyWindow());
}

// The second opening finds the application's window already one screen width to the right. If it
// were slid again from there, to two widths, one width back would leave it off the screen, so
// closing must end at exactly 0.
TEST_F(WebWindow, ReopeningWhileShownStillBringsTheApplicationBack) {
    auto kit = openPage();
    kit->openWithUrl(server_->baseURL() + "/page", "Again", owner_);
    settle();
    EXPECT_EQ(kit->webViewController()->navigationItem().title, "Again");
    // This close has no slide, so its results are checked without letting time pass.
    kit->doCloseWithNotAnimation();
    EXPECT_EQ(kit->window(), nullptr);
    EXPECT_EQ(appWindow_->frame().origin.x, 0);
}

// The rotation answers (nothing here turns a screen): the page screen passes on its kit's answer, which is the owner's
// (yes where there is no owner, or the owner has no answer); the screen and its navigation controller turn and
// support all four orientations (mask 30).
TEST_F(WebWindow, ThePageScreenTurnsOnlyWhereItsOwnerAllows) {
    // An owner that allows upright portrait, refuses both landscape ways and gives no answer for
    // upside down. It records each question, so the test can also tell that the kit asked it and
    // did not decide alone.
    class PortraitOwner : public Owner {
    public:
        std::vector<platform::InterfaceOrientation> asked;
        std::optional<bool> webViewKitShouldAutorotate(KSWebViewKit&, platform::InterfaceOrientation o) override {
            asked.push_back(o);
            if (o == platform::InterfaceOrientation::PortraitUpsideDown) return std::nullopt;  // no answer: yes
            return o == platform::InterfaceOrientation::Portrait;
        }
    };
    using O = platform::InterfaceOrientation;
    auto portraitOwner = std::make_shared<PortraitOwner>();
    auto ownersKit = std::make_shared<KSWebViewKit>(server_->baseURL() + "/page", "", portraitOwner);
    ASSERT_TRUE(ownersKit->open());
    auto silentKit = openPage();  // its owner has no rotation answer
    // An empty weak pointer stands for a kit without an owner; the screen made below has no kit
    // behind it either. Both must still answer yes.
    auto ownerlessKit = std::make_shared<KSWebViewKit>(server_->baseURL() + "/page", "",
                                                       std::weak_ptr<KSWebViewKitDelegate>());
    ASSERT_TRUE(ownerlessKit->open());
    auto lone = std::make_shared<KSWebViewController>(server_->baseURL() + "/page", "",
                                                      std::weak_ptr<KSWebViewControllerDelegate>());
    KSLoginViewKit signIn;

    // One question: the name picks the object to ask, either a kit in the map below or one of the
    // two special cases handled in the loop.
    struct Case {
        const char* screen;
        O orientation;
        bool answer;
    };
    const Case cases[] = {
        {"owner", O::Portrait, true},         {"owner", O::LandscapeLeft, false},
        {"owner", O::LandscapeRight, false},  {"owner", O::PortraitUpsideDown, true},
        {"silent", O::LandscapeLeft, true},   {"silent", O::PortraitUpsideDown, true},
        {"ownerless", O::LandscapeRight, true}, {"lone", O::LandscapeLeft, true},
        {"sign-in", O::LandscapeLeft, true},  {"sign-in", O::PortraitUpsideDown, true},
    };
    const std::map<std::string, std::shared_ptr<KSWebViewKit>> kits{
        {"owner", ownersKit}, {"silent", silentKit}, {"ownerless", ownerlessKit}};
    for (const auto& c : cases) {
        const std::string which = c.screen;
        // Starts as no, so a name that matches no object fails wherever the table expects yes.
        bool answer = false;
        if (auto kit = kits.find(which); kit != kits.end()) {
            answer = kit->second->webViewController()->shouldAutorotateToInterfaceOrientation(c.orientation);
        }
        if (which == "lone") answer = lone->shouldAutorotateToInterfaceOrientation(c.orientation);
        // The sign-in kit is its own delegate and is asked directly. An absent answer counts as no
        // here, so the kit has to say yes itself.
        if (which == "sign-in") answer = signIn.webViewKitShouldAutorotate(signIn, c.orientation).value_or(false);
        EXPECT_EQ(answer, c.answer) << which << " " << int(c.orientation);
    }
    // The owner's four cases must reach it once each and in the table's order; questions to the
    // other screens must not turn up here.
    EXPECT_EQ(portraitOwner->asked, (std::vector<O>{O::Portrait, O::LandscapeLeft, O::LandscapeRight,
                                                    O::PortraitUpsideDown}));

    for (const auto& kit : {ownersKit, silentKit}) {
        auto& screen = *kit->webViewController();
        EXPECT_TRUE(screen.shouldAutorotate());
        // The mask has one bit for each orientation, as in UIKit: 2 + 4 + 8 + 16 = 30 is all four.
        EXPECT_EQ(screen.supportedInterfaceOrientations(), 30);
        // The cast gives null for any other navigation controller, so this also checks that the
        // page screen sits in the kit's own class.
        const auto* navigation = dynamic_cast<KSWebNavigationController*>(screen.navigationController());
        ASSERT_NE(navigation, nullptr);
        EXPECT_TRUE(navigation->shouldAutorotate());
        EXPECT_EQ(navigation->supportedInterfaceOrientations(), 30);
    }
}

// The watcher opens the kit it was handed and looks at each navigation for the end of a share. The
// datastore and the watcher are shared by the whole process, so the test sets them up first and
// clears them at its end.
TEST_F(WebWindow, TheJYSharePageWindowClosesOnItsOwnResult) {
    auto& datastore = JYApiDatastore::instance();
    datastore.setAppId("101947263");
    datastore.setScheme("JY0613977F");
    const auto& watcher = JYWebViewKit::instance();
    auto kit = std::make_shared<KSWebViewKit>(server_->baseURL() + "/page", "", watcher);
    watcher->setWebViewKit(kit);
    watcher->setTimer(platform::RunLoop::main().addTimer(60, [](platform::Timer&) {}));
    // A second hold on the timer, so its validity can still be checked after the watcher has
    // dropped its own pointer.
    const auto timer = watcher->timer();
    watcher->openWebKit();
    settle();
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(watcher->timer(), nullptr);
    ASSERT_NE(kit->window(), nullptr);
    EXPECT_EQ(watcher->shareToFriend(nullptr), 1);

    const std::string host = JYShareWebPage::signInPageHost();
    auto& screen = *kit->webViewController();
    struct Case {
        std::string url;
        bool closes;
    };
    // All cases run against one window, and a close that has begun lasts until pass() below, so
    // the only closing address must come last. It closes because its host is the page server, its
    // action is shareToJY and its "from" equals the scheme set above.
    const Case cases[] = {
        {"", false},
        {"kestrel101947263://" + host + "/share?#action=share&result=complete", false},  // not the share's own end
        {"kestrel555://" + host + "/share?#action=shareToJY", false},                    // names no app of ours
        {"https://elsewhere.invalid/kestrel101947263?#action=shareToJY", false},          // not the page server
        {"https://" + host + "/r?#action=shareToJY&from=JY0613977F", true},               // the JY scheme names it
    };
    for (const auto& c : cases) {
        // Every navigation loads; the share's end closes the window first.
        EXPECT_EQ(kit->webViewControllerShouldStartLoad(screen, platform::URLRequest(c.url),
                                                        platform::WebViewNavigationType::Other),
                  true)
            << c.url;
        EXPECT_EQ(kit->isClosing(), c.closes) << c.url;
    }
    pass();
    EXPECT_EQ(kit->window(), nullptr);
    EXPECT_EQ(appWindow_->frame().origin.x, 0);
    // The watcher outlives this test, so it must let go of the kit here.
    watcher->setWebViewKit(nullptr);
    datastore.setAppId("");
    datastore.setScheme("");
}

// The kit sorts failures by code: -999 is reported as content and -1004 as network, while code 102
// in WebKit's domain reaches the owner not at all, which is why three calls leave two entries.
TEST_F(WebWindow, LoadErrorsReachTheOwnerByKind) {
    auto kit = openPage();
    auto& screen = *kit->webViewController();
    kit->webViewControllerDidFailLoadWithError(screen, platform::makeURLError(-999, "x").error);
    kit->webViewControllerDidFailLoadWithError(screen, platform::Error{platform::kWebKitErrorDomain, 102, ""});
    kit->webViewControllerDidFailLoadWithError(screen, platform::makeURLError(-1004, "x").error);
    EXPECT_EQ(owner_->heard, (std::vector<std::string>{"content -999", "network -1004"}));

    // A real failed load: nothing listens on port 1.
    auto failing = std::make_shared<KSWebViewKit>("http://127.0.0.1:1/none", "T", owner_);
    failing->open();
    settle();
    // The count is asserted before the third entry is read. Only the "network " prefix is
    // compared, so the exact code of a refused connection is left open.
    ASSERT_EQ(owner_->heard.size(), 3u);
    EXPECT_EQ(owner_->heard[2].rfind("network ", 0), 0u);
    EXPECT_TRUE(failing->webViewController()->error());
}

// The query has to be cut from the file's path before reading and then put on the plaza address,
// which becomes the page's base. The page notes its own location as it loads, so the result shows
// both that the file was read and which address it was given.
TEST_F(WebWindow, LocalPageLoadsFromItsFileWithThePlazaBaseAndNoBar) {
    const auto file = dir_.path() / "local.html";
    ASSERT_TRUE(platform::writeFileAtomically(file, std::string_view("<html><script>var here = location.href;"
                                                                     "</script></html>"))
                    .ok());
    platform::setEndpointOverride("plazaStaticServer", "http://plaza.test");
    auto kit = std::make_shared<KSWebViewKit>("file://" + file.string() + "?iface=AppInvitation", "应用邀请", owner_);
    kit->open();
    settle();
    auto& screen = *kit->webViewController();
    EXPECT_TRUE(screen.navigationController()->isNavigationBarHidden());
    EXPECT_EQ(screen.webview()->stringByEvaluatingJavaScriptFromString("here"), "http://plaza.test/?iface=AppInvitation");
}

TEST_F(WebWindow, TheShippedLocalPageOpensWithoutTheBarAndReadsItsRequest) {
    const auto file = platform::Bundle::main().path() / "KestrelOpenApi_IOS_Bundle.bundle" / "local.html";
    // Stops here if the resource is not in the bundle, so that a missing file is not taken for a
    // page that failed to load.
    ASSERT_TRUE(std::filesystem::exists(file));
    platform::setEndpointOverride("plazaStaticServer", "http://plaza.test");
    auto kit = std::make_shared<KSWebViewKit>("file://" + file.string() + "?iface=AppInvitation&desc=hello",
                                              "应用邀请", owner_);
    kit->open();
    settle();
    auto& screen = *kit->webViewController();
    EXPECT_TRUE(screen.navigationController()->isNavigationBarHidden());
    // The shipped page's own script fills "request" from the query of its address, so these values
    // show that the query survived the loading from a file.
    EXPECT_EQ(screen.webview()->stringByEvaluatingJavaScriptFromString("request.iface"), "AppInvitation");
    EXPECT_EQ(screen.webview()->stringByEvaluatingJavaScriptFromString("request.desc"), "hello");
}

TEST_F(WebWindow, SessionHolderKeepsOneKitAcrossPages) {
    KSUiKit holder("101947263");
    EXPECT_TRUE(holder.popWebViewWnd(server_->baseURL() + "/page", "A", owner_));
    const auto kit = holder.webViewKit();
    // The second page goes into the kit already on show: the pointer stays the same and, once
    // settled, the title is the second page's.
    EXPECT_TRUE(holder.popWebViewWnd(server_->baseURL() + "/page", "B", owner_));
    EXPECT_EQ(holder.webViewKit(), kit);
    settle();
    EXPECT_EQ(kit->webViewController()->navigationItem().title, "B");
    holder.doClose();
    pass();
    EXPECT_EQ(kit->window(), nullptr);
    EXPECT_EQ(appWindow_->frame().origin.x, 0);
}

// A page screen for the caller to present: the holder drops its window kit (closed at once) for a new one without a
// window; the screen's spinner runs while its page loads, and its close tells the owner once and lets go of the kit.
TEST_F(WebWindow, APageScreenForTheCallerToPresent) {
    KSUiKit holder("101947263");
    ASSERT_TRUE(holder.popWebViewWnd(server_->baseURL() + "/page", "A", owner_));
    // Kept so the old kit can still be examined after the holder has replaced it.
    const auto shown = holder.webViewKit();
    auto screen = holder.getWebViewController(server_->baseURL() + "/page", "T", owner_);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(shown->window(), nullptr);  // closed without a slide
    EXPECT_EQ(appWindow_->frame().origin.x, 0);
    ASSERT_NE(holder.webViewKit(), shown);
    EXPECT_EQ(holder.webViewKit()->window(), nullptr);
    EXPECT_EQ(holder.webViewKit()->webViewController(), screen);
    EXPECT_EQ(screen->delegate(), holder.webViewKit());
    EXPECT_EQ(screen->webTitle(), std::optional<std::string>("T"));
    // Both kits report to the same owner, so entries from closing the first are dropped; the last
    // check then counts only what the page screen reports.
    owner_->heard.clear();

    // Making the screen the window's root stands for the caller presenting it, and its page loads
    // from here.
    appWindow_->setRootViewController(screen);
    settle();
    ASSERT_NE(screen->activityIndicatorView(), nullptr);
    EXPECT_FALSE(screen->activityIndicatorView()->isAnimating());
    EXPECT_EQ(screen->webTitle(), std::optional<std::string>("T"));  // the opener's title stays
    EXPECT_EQ(screen->webview()->frame(), screen->view()->bounds());
    // The real load is already over, so the load callbacks are called by hand to see the spinner
    // start and stop.
    screen->didStartLoad(*screen->webview());
    EXPECT_TRUE(screen->activityIndicatorView()->isAnimating());
    screen->didFinishLoad(*screen->webview());
    EXPECT_FALSE(screen->activityIndicatorView()->isAnimating());

    screen->doClose();
    EXPECT_TRUE(screen->finished());
    EXPECT_EQ(screen->nloadCount(), 0);
    // Closing clears the delegate, and that is what keeps the disappearance below from sending the
    // owner a second "finished".
    EXPECT_EQ(screen->delegate(), nullptr);
    appWindow_->setRootViewController(std::make_shared<platform::ViewController>());  // its disappearance tells no one
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"finished -"});
}

// A dictionary or an array is returned, while broken text and absent input give an empty result
// instead of an error. Callers must therefore test the result before using it, as the ASSERT does
// here before reading "ret".
TEST(CommonSDKTest, JSONValueGivesContainersOnly) {
    const auto reply = CommonSDK::JSONValue(std::string(R"({"ret":7})"));
    ASSERT_TRUE(reply && reply->isDictionary());
    EXPECT_EQ(reply->dictionaryIf()->get("ret").toInt64(), 7);
    EXPECT_TRUE(CommonSDK::JSONValue(std::string("[1]")));
    EXPECT_FALSE(CommonSDK::JSONValue(std::string("{")));
    EXPECT_FALSE(CommonSDK::JSONValue(std::nullopt));
}

}  // namespace
