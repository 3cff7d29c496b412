// The OAuth sign-in screen against the fake share service: the sign-in page's address, the callback reached by a
// redirect that the screen refuses, the stored account and the result, the callback without a user id, the back
// button, load failures and their alert, and Renren's cookie step.

#include "oauth_screen_fixture.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/endpoints.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"
#include "platform/foundation/user_defaults.h"
#include "share/client/user_manager.h"
#include "share/platforms/share_config.h"
#include "tests/support/keep_png.h"
#include "tests/support/loopback_server.h"
#include "tests/support/settle.h"

#include <cmath>

namespace {

using oauthtest::OauthFixture;
using platform::Dictionary;
using platform::Value;

constexpr const char* kSinaCallback = "/sina2/main?ud_get=gUwDs7aDT8lOX2lzWyzYMDwLVE3NSXJPJIqCqmd0zi3x3waMPDWUgWv6sSMtucFS";
constexpr const char* kBase64Callback =
    "/sina2/main?ud_get=l40vcdokJ0Ku45sEftvwlfYLjm/QQXhc32SBPyoVqOP3hGVmSYZpqVKUqvgcMpRt";

std::string localized(const std::string& key) {
    return platform::Bundle::main().localizedString(key, "", "RAVazivuLocalizable");
}

class OauthScreenTest : public OauthFixture {
protected:
    void SetUp() override {
        OauthFixture::SetUp();
        fake->setAccounts(Dictionary{{"accounts", Dictionary{{"sina", Dictionary{{"username", "S"}, {"usid", "42"}}}}}});
    }

    // Every "share" log line, joined, to check that no token is written.
    std::string shareLog() const {
        std::string all;
        for (const auto& line : log.messages("share")) all += line + "\n";
        return all;
    }

    std::vector<testsupport::FakeShareRequest> signInPageRequests() const {
        std::vector<testsupport::FakeShareRequest> out;
        for (const auto& request : fake->requests())
            if (request.action == 9) out.push_back(request);
        return out;
    }
};

TEST_F(OauthScreenTest, ARedirectToTheCallbackIsRefusedTheAccountStoredAndTheResultReported) {
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{302, kSinaCallback, ""});
    const double now = std::trunc(platform::Date{clock->now()}.unix());
    auto screen = presentSignIn("sina");
    ASSERT_TRUE(screen);
    settle(0.5);

    // The page: the service's base address and the sign-in path, its query enciphered.
    auto pages = signInPageRequests();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].method, "GET");
    EXPECT_EQ(pages[0].path.rfind("/share/auth/9c41e07b2d6a58f3e1b0c7d4/", 0), 0u) << pages[0].path;
    EXPECT_EQ(pages[0].queryValue("via"), "sina");
    EXPECT_EQ(pages[0].queryValue("opid"), "10");
    // The callback was never requested: the hop was refused.
    for (const auto& request : fake->requests()) EXPECT_NE(request.path, "/sina2/main");
    EXPECT_EQ(log.messages("navigation").back(), fake->baseURL() + std::string(kSinaCallback).substr(1) + " refused");

    auto account = ZAZUserManager::shareInstance().account("sina");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->accessToken, std::optional<std::string>("2.00abcDEF"));
    EXPECT_EQ(account->usid, std::optional<std::string>("42"));
    ASSERT_TRUE(account->expirationDate);
    EXPECT_EQ(account->expirationDate->unix(), now + 3600);

    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0].responseCode(), 200);
    EXPECT_EQ(delegate->results[0].viewControllerType(), 7);
    EXPECT_EQ(delegate->results[0].data(),
              (Dictionary{{"sina", Dictionary{{"username", "S"}, {"usid", "42"}}}}));
    EXPECT_EQ(fake->actions().back(), 10);  // the account data was fetched after the callback
    EXPECT_EQ(platform::AlertView::topAlert(), nullptr);  // the refused hop (102) shows no alert

    // The screen closed: the delegate heard of it, and nothing is presented any more.
    settle(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(delegate->closed, std::vector<int>{7});
    EXPECT_TRUE(service->currentViewControllerArray().empty());

    EXPECT_NE(shareLog().find("sign-in sina: callback handled"), std::string::npos);
    EXPECT_NE(shareLog().find("sign-in sina: result 200"), std::string::npos);
    EXPECT_EQ(shareLog().find("2.00abcDEF"), std::string::npos);
}

TEST_F(OauthScreenTest, ABase64TokenKeepsItsEqualsSignsAndTheUserIdHasNoZeroFill) {
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{302, kBase64Callback, ""});
    ASSERT_TRUE(presentSignIn("sina"));
    settle(0.5);
    auto account = ZAZUserManager::shareInstance().account("sina");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->accessToken, std::optional<std::string>("dG9rZW4="));
    EXPECT_EQ(account->usid, std::optional<std::string>("42"));
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(shareLog().find("dG9rZW4="), std::string::npos);
}

TEST_F(OauthScreenTest, ACallbackWithoutAUserIdLoadsAsAPageAndChangesNothing) {
    auto before = RAVazivuAccountEntity::initWithPlatformName("sina");
    before->accessToken = "old";
    before->usid = "7";
    RAVazivuAccountManager::setSnsAccount(before);
    // A page that navigates to the callback by script, with a plain query.
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{
        200, "", "<script>window.location = '/sina2/main?access_key=other&expires_in=5';</script>"});
    auto screen = presentSignIn("sina");
    ASSERT_TRUE(screen);
    settle(0.5);

    bool callbackLoaded = false;
    for (const auto& request : fake->requests()) callbackLoaded = callbackLoaded || request.path == "/sina2/main";
    EXPECT_TRUE(callbackLoaded);
    auto account = ZAZUserManager::shareInstance().account("sina");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->accessToken, std::optional<std::string>("old"));
    EXPECT_EQ(account->usid, std::optional<std::string>("7"));
    EXPECT_TRUE(delegate->results.empty());
    EXPECT_FALSE(screen->haveOauth());
    EXPECT_EQ(root->presentedViewController(), screen->navigationController()->shared_from_this());
    // The page finished: the mask goes a second later.
    EXPECT_FALSE(screen->maskView()->isActivity());
}

TEST_F(OauthScreenTest, BackOnAPushedScreenReportsACancel) {
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{200, "", "<title>sign in</title>"});
    auto first = std::make_shared<platform::ViewController>();
    auto navigation = std::make_shared<RAVazivuNavigationController>(first);
    root->presentViewController(navigation, false);
    settle(0.1);
    auto screen = std::dynamic_pointer_cast<ZAZOauthViewController>(service->getSocialViewController(7, "sina"));
    ASSERT_TRUE(screen);
    navigation->pushViewController(screen, true);
    settle(0.1);

    auto back = std::dynamic_pointer_cast<platform::Button>(screen->navigationItem().leftBarButtonItem->customView);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->currentTitle(), localized("button_back"));
    back->sendActions(platform::ControlEventTouchUpInside);
    settle(0.5);

    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0].responseCode(), 5052);
    EXPECT_EQ(delegate->results[0].message(), "user cancel the operation");
    EXPECT_EQ(delegate->results[0].viewControllerType(), 7);
    EXPECT_EQ(delegate->results[0].data(), (Dictionary{{"sina", ""}}));
}

TEST_F(OauthScreenTest, LoadFailuresOtherThanCancelAndRefusalAlertAndTheAlertClosesTheScreen) {
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{200, "", "<title>sign in</title>"});
    auto screen = presentSignIn("sina");
    ASSERT_TRUE(screen);
    settle(0.5);
    ASSERT_EQ(root->presentedViewController(), screen->navigationController()->shared_from_this());

    struct Case {
        const char* domain;
        int code;
        const char* url;
        bool alerts;
    };
    for (const Case& c : {Case{"NSURLErrorDomain", -999, "http://127.0.0.1/x", false},
                          Case{"WebKitErrorDomain", 102, "http://127.0.0.1/sina2/main?x", false},
                          Case{"NSURLErrorDomain", -1004, "https://mutelogout.example.invalid/", false},
                          Case{"NSURLErrorDomain", -1004, "http://127.0.0.1/sms:123", true}}) {
        SCOPED_TRACE(c.code);
        platform::AlertView::reset();
        screen->didFailLoad(*screen->webView(),
                            platform::WebLoadError{platform::Error{c.domain, c.code, "failed"}, c.url});
        EXPECT_EQ(platform::AlertView::topAlert() != nullptr, c.alerts);
        EXPECT_FALSE(screen->maskView()->isActivity());
    }
    auto alert = platform::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), localized("network_fail_title"));
    EXPECT_EQ(alert->message(), localized("network_fail_message"));
    ASSERT_TRUE(platform::AlertView::clickTopAlertButton(0).ok());
    settle(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(delegate->results.empty());  // closed without a result
    EXPECT_EQ(delegate->closed, std::vector<int>{7});
}

TEST_F(OauthScreenTest, AnUnreachableSignInPageShowsTheNetworkAlert) {
    platform::setEndpointOverride("share", "http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/");
    ZAZProtocol::sharedInstance().reset();
    RAVazivuHttpClient::resetSharedInstanceForTesting();
    ZAZUserManager::shareInstance().setUid("u42");  // the page loads at once
    ASSERT_TRUE(presentSignIn("sina"));
    settle(0.5);
    auto alert = platform::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), localized("network_fail_title"));
}

TEST_F(OauthScreenTest, ASmsAddressIsOpenedOnlyWhenItsSchemeIsSms) {
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{200, "", "<title>sign in</title>"});
    auto screen = presentSignIn("sina");
    ASSERT_TRUE(screen);
    settle(0.5);
    struct Opener : platform::UrlOpener {
        bool canOpenURL(const std::string&) override { return true; }
        bool openURL(const std::string& url) override {
            opened.push_back(url);
            return true;
        }
        std::vector<std::string> opened;
    };
    auto opener = std::make_shared<Opener>();
    platform::Application::shared().setUrlOpener(opener);
    screen->didFailLoad(*screen->webView(),
                        platform::WebLoadError{platform::Error{"NSURLErrorDomain", -1002, "unsupported"}, "sms:10086"});
    EXPECT_EQ(platform::AlertView::topAlert(), nullptr);
    settle(2);
    EXPECT_TRUE(opener->opened.empty());  // 2.5 s later
    settle(1);
    EXPECT_EQ(opener->opened, std::vector<std::string>{"sms:10086"});
}

TEST_F(OauthScreenTest, RenrenSignInClearsRenrensCookiesOnly) {
    platform::setEndpointOverride("renren-cookie-domains", "127.0.0.1, renren.invalid");
    testsupport::LoopbackServer cookies;
    cookies.server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "t=1; Path=/");
        res.set_content("ok", "text/plain");
    });
    cookies.start();
    ASSERT_TRUE(platform::sendSynchronousRequest(platform::URLRequest(cookies.baseURL() + "/set")).ok());
    ASSERT_TRUE(platform::sendSynchronousRequest(platform::URLRequest("http://localhost:" +
                                                                      std::to_string(cookies.port()) + "/set"))
                    .ok());
    ASSERT_EQ(platform::HTTPCookieStorage::shared().cookies().size(), 2u);
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{200, "", "<title>sign in</title>"});
    ASSERT_TRUE(presentSignIn("renren"));
    auto left = platform::HTTPCookieStorage::shared().cookies();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].domain, "localhost");
    settle(0.5);
}

TEST_F(OauthScreenTest, TheSettingsComeFromTheConfigurationFile) {
    EXPECT_EQ(ZAZOauthViewController::sinaMobileHost(), "m.sina.invalid");
    EXPECT_EQ(ZAZOauthViewController::renrenCookieDomains(),
              (std::vector<std::string>{"renren.invalid", ".renren.invalid", "graph.renren.invalid"}));
    platform::setEndpointOverride("sina-mobile-host", "M.Example.invalid");
    EXPECT_EQ(ZAZOauthViewController::sinaMobileHost(), "m.example.invalid");
}

TEST_F(OauthScreenTest, TheFollowBarSendsTheFollowRequestUnlessTurnedOff) {
    RAVazivuConfigInternal::shareInstance().followSnsUids = Dictionary{{"sina", "999"}};
    for (bool turnedOff : {false, true}) {
        SCOPED_TRACE(turnedOff ? "turned off" : "on");
        platform::UserDefaults::standard()->removeObject("RAVazivu_Follow_sina");
        fake->clearRequests();
        delegate->results.clear();
        fake->setSignInPage(testsupport::FakeShareService::SignInPage{302, kSinaCallback, ""});
        service = RAVazivuControllerService::initWithRAVazivuData(RAVazivuData::defaultData());
        service->setSocialUIDelegate(delegate);
        auto navigation = service->getSocialOauthControllerInternal("sina", "4");
        auto screen = std::dynamic_pointer_cast<ZAZOauthViewController>(navigation->viewControllers().front());
        if (turnedOff) {
            // Hold the page back until the check box is off.
            fake->setSignInPage(testsupport::FakeShareService::SignInPage{200, "", "<title>wait</title>"});
        }
        root->presentViewController(navigation, false);
        settle(0.1);
        ASSERT_TRUE(screen->followView());
        EXPECT_EQ(screen->followUsid(), std::optional<std::string>("999"));
        EXPECT_EQ(screen->followView()->frame().height(), 40);
        EXPECT_EQ(screen->followView()->frame().minY(), screen->webView()->frame().height());
        // 568 - 20 (status bar) - 44 (bar) - 40 (follow bar)
        EXPECT_EQ(screen->webView()->frame().height(), 464);
        if (turnedOff) {
            screen->addFollowCheckButton()->sendActions(platform::ControlEventTouchUpInside);
            EXPECT_FALSE(screen->isAddFollow());
            EXPECT_FALSE(screen->shouldStartLoad(*screen->webView(),
                                                 platform::URLRequest(fake->baseURL() + std::string(kSinaCallback).substr(1)),
                                                 platform::WebViewNavigationType::Other)
                             .value());
        }
        settle(1);
        bool followed = false;
        for (const auto& request : fake->requests()) {
            if (request.action != 13) continue;
            followed = true;
            EXPECT_EQ(request.body.get("fusid"), Value("999"));
        }
        EXPECT_EQ(followed, !turnedOff);
        EXPECT_EQ(platform::UserDefaults::standard()->boolForKey("RAVazivu_Follow_sina"), !turnedOff);
        EXPECT_EQ(delegate->results.size(), 1u);
    }
}

// While the sign-in page loads, the cover says so in one line; the follow bar below asks to follow us.
TEST_F(OauthScreenTest, TheCoverSaysThePageIsLoadingAndTheFollowBarAsksToFollow) {
    RAVazivuConfigInternal::shareInstance().followSnsUids = Dictionary{{"sina", "999"}};
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{200, "", "<title>Sign in</title>"});
    auto screen = presentSignIn("sina", false);
    ASSERT_TRUE(screen);
    settle(0.1);  // the cover goes a second after the page has finished
    const auto& mask = *screen->maskView();
    ASSERT_TRUE(mask.isActivity());
    EXPECT_FALSE(mask.isHidden());
    const std::string cover = mask.statusLabel()->text();
    EXPECT_EQ(cover, localized("oauth_text"));
    EXPECT_EQ(cover, "Loading the sign-in page...");
    EXPECT_LE(platform::measureText(cover, mask.statusLabel()->font()).width, mask.statusLabel()->frame().width());
    ASSERT_TRUE(screen->followView());
    std::string follow;
    for (const auto& view : screen->followView()->subviews())
        if (auto* label = dynamic_cast<platform::Label*>(view.get())) follow = label->text();
    EXPECT_EQ(follow, localized("oauth_follow"));
    EXPECT_EQ(follow, "Follow us");
    testsupport::keepPng("OAUTH_PNG_DIR", platform::captureScreen(), "oauth_cover.png");
}

// The follow bar as a person sees it: the bundle's light bar along the bottom, and a check box that shows it is
// ticked and, after a tap where it is drawn (through the window's hit-testing), that it is empty; another tap ticks it
// again. Set OAUTH_PNG_DIR to keep the screenshots.
TEST_F(OauthScreenTest, TheFollowBoxShowsItsStateAndATapWhereItIsDrawnTogglesIt) {
    RAVazivuConfigInternal::shareInstance().followSnsUids = Dictionary{{"sina", "999"}};
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{200, "", "<title>Sign in</title>"});
    auto screen = presentSignIn("sina", false);
    ASSERT_TRUE(screen);
    settle(2);  // the page has loaded and the cover gone
    auto bar = screen->followView();
    auto box = screen->addFollowCheckButton();
    ASSERT_TRUE(bar && box);
    ASSERT_TRUE(bar->image());  // the bundle's picture, laid out at its own size
    EXPECT_EQ(bar->image()->size(), (platform::Size{320, 40}));
    EXPECT_EQ(rectInWindow(*bar), platform::Rect(0, 528, 320, 40));
    ASSERT_TRUE(box->currentImage());
    EXPECT_EQ(box->currentImage()->size(), (platform::Size{40, 38}));

    auto shot = platform::captureScreen();
    testsupport::keepPng("OAUTH_PNG_DIR", shot, "oauth_follow_ticked.png");
    EXPECT_EQ(followBoxAsDrawn(*shot, *box), Box::Ticked);
    // The bar: light, under a darker rule along its top.
    const double scale = platform::Screen::main().scale();
    const platform::Rgba ground = shot->pixel(int(300 * scale), int(560 * scale));
    const platform::Rgba rule = shot->pixel(int(300 * scale), int(528 * scale));
    EXPECT_GT(ground.r, 235);
    EXPECT_LT(rule.r + 20, ground.r);

    for (bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "tapped twice" : "tapped once");
        const platform::TapResult tap = platform::tapAt(*window, rectInWindow(*box).center());
        EXPECT_EQ(tap.control, box);
        EXPECT_EQ(screen->isAddFollow(), ticked);
        shot = platform::captureScreen();
        if (!ticked) testsupport::keepPng("OAUTH_PNG_DIR", shot, "oauth_follow_empty.png");
        EXPECT_EQ(followBoxAsDrawn(*shot, *box), ticked ? Box::Ticked : Box::Empty);
    }
}

TEST_F(OauthScreenTest, ADelegateThatTakesOverKeepsTheScreenAndAWantedNextScreenThatIsAbsentIsNeverPushed) {
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{302, kSinaCallback, ""});
    delegate->takeOver = true;
    auto screen = presentSignIn("sina", false);
    ASSERT_TRUE(screen);
    settle(0.5);
    EXPECT_EQ(delegate->closeAsked, 1);
    EXPECT_TRUE(delegate->results.empty());
    auto navigation = screen->navigationController();
    ASSERT_TRUE(navigation);
    EXPECT_EQ(root->presentedViewController(), navigation->shared_from_this());

    // A share screen was to follow the sign-in: the factory has none, so nothing is pushed and the result goes out.
    delegate->takeOver.reset();
    fake->clearRequests();
    service->setNextViewController(3);
    screen->handleOauth(true);
    settle(0.6);
    EXPECT_TRUE(delegate->results.empty());  // 0.7 s after the account data
    settle(0.3);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0].responseCode(), 200);
    EXPECT_EQ(delegate->results[0].viewControllerType(), 7);
    bool logged = false;
    for (const auto& line : log.messages("share")) logged = logged || line == "sign-in sina: no next screen";
    EXPECT_TRUE(logged);
}

// The sign-in page's redirect can reach the main loop before the screen has appeared (a presentation without
// animation appears at the present instant): on a loaded machine the main thread may be held up right after starting
// the page's load, while the share service answers at once. The screen still appears first, so the redirect's result
// goes to the delegate, which keeps the screen, as when the reply comes late.
TEST_F(OauthScreenTest, ARedirectThatArrivesBeforeTheScreenHasAppearedStillReachesTheDelegate) {
    settle();
    ZAZUserManager::shareInstance().setUid("u42");  // the page loads at once, with no bar request before it
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{302, kSinaCallback, ""});
    delegate->takeOver = true;
    auto screen = presentSignIn("sina", false);
    ASSERT_TRUE(screen);
    // Runs right after the web view's load has started: holds the main thread until the redirect has arrived.
    platform::RunLoop::main().post([] { ASSERT_TRUE(testsupport::holdMainThreadUntilATaskArrives()); });
    settle(0.5);
    EXPECT_EQ(delegate->closeAsked, 1);
    auto navigation = screen->navigationController();
    ASSERT_TRUE(navigation);
    EXPECT_EQ(root->presentedViewController(), navigation->shared_from_this());
}

TEST_F(OauthScreenTest, TheMaskComesOnForEveryNavigationAndGoesForTappedLinksAndSinasMobilePages) {
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{200, "", "<title>sign in</title>"});
    auto screen = presentSignIn("sina");
    ASSERT_TRUE(screen);
    settle(1.5);
    auto& mask = *screen->maskView();
    EXPECT_FALSE(mask.isActivity());  // a second after the page finished
    struct Case {
        const char* url;
        platform::WebViewNavigationType type;
        bool maskOn;
    };
    for (const Case& c : {Case{"http://127.0.0.1/next", platform::WebViewNavigationType::Other, true},
                          Case{"http://127.0.0.1/next", platform::WebViewNavigationType::LinkClicked, false},
                          Case{"https://m.sina.invalid/login", platform::WebViewNavigationType::Other, false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_TRUE(screen->shouldStartLoad(*screen->webView(), platform::URLRequest(c.url), c.type).value());
        EXPECT_EQ(mask.isActivity(), c.maskOn);
        EXPECT_EQ(mask.isHidden(), !c.maskOn);
    }
    EXPECT_EQ(mask.frame(), screen->webView()->frame());
}

}  // namespace
